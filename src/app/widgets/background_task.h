#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <thread>

namespace kto {

// Runs `work` on a thread of its own and hands its result, or the text of what it threw, to `done` on
// the UI thread. `done` is skipped when `context` has gone meanwhile (a dialog closed during the work).
// The thread is not waited for: what the work uses must outlive it, so work on a DuckDbManager captures
// the manager's share() handle, not a pointer or reference (and `done` does not: a reply that never
// runs would keep the manager's destructor waiting).
template <typename Result>
void runInBackground(QObject *context, std::function<Result()> work,
                     std::function<void(std::optional<Result>, QString error)> done) {
    QPointer<QObject> guard(context);
    std::thread([guard, work = std::move(work), done = std::move(done)] {
        std::optional<Result> result;
        QString error;
        try {
            result = work();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        } catch (...) {
            error = QStringLiteral("Unexpected failure.");
        }
        QMetaObject::invokeMethod(
            qApp,
            [guard, done, result = std::move(result), error] {
                if (guard)
                    done(result, error);
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace kto
