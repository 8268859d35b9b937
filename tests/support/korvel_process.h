#pragma once

#include "support/slow_build.h"
#include "support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <functional>

namespace kto::test {

// The real program started by a test, its per-user folders inside the test's folder: a window on the
// offscreen platform, or a batch run with no display at all. Killed when the test lets go of it.
class KorvelProcess {
public:
    enum class Kind { window, batch };

    KorvelProcess(const QString &home, Kind kind, const QStringList &arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (kind == Kind::window)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(korvelBinary(), arguments);
        process_.waitForStarted(slowBuildMs(10000));
    }
    ~KorvelProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(slowBuildMs(10000));
        }
    }
    KorvelProcess(const KorvelProcess &) = delete;
    KorvelProcess &operator=(const KorvelProcess &) = delete;

    // Waits until the output so far satisfies `done`; false when the process ends or time runs out first.
    bool waitForOutput(const std::function<bool(const QString &output)> &done, int ms = slowBuildMs(30000)) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            output_ += QString::fromUtf8(process_.readAll());
            if (done(output_))
                return true;
            if (process_.state() == QProcess::NotRunning)
                return false;
            process_.waitForReadyRead(50);
        }
        return false;
    }
    bool waitForOutput(const QStringList &anyOf, int ms = slowBuildMs(30000)) {
        return waitForOutput(
            [&](const QString &output) {
                return std::any_of(anyOf.cbegin(), anyOf.cend(),
                                   [&](const QString &text) { return output.contains(text); });
            },
            ms);
    }
    // The exit code once the process has ended; -1 when it did not end in time.
    int finish(int ms = slowBuildMs(60000)) {
        if (!process_.waitForFinished(ms))
            return -1;
        output_ += QString::fromUtf8(process_.readAll());
        return process_.exitCode();
    }
    const QString &output() const { return output_; }
    qint64 pid() const { return process_.processId(); }

private:
    QProcess process_;
    QString output_;
};

} // namespace kto::test
