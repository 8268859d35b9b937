#pragma once

#include <QString>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

namespace kto {

// The one progress of an import made of several steps: the step running, named for the page, and the share of
// the whole import done, which never falls back when a step's statement starts again from nothing. The import's
// thread begins the steps; the page's thread reads it with the engine's progress of the statement running.
class ImportProgress {
public:
    // A step that takes the whole import from `from` to `to` percent.
    void begin(const QString &step, double from, double to);
    // A step of which the engine tells no progress (its save of a new table into the project file): its share fills
    // with the time it takes, against the `expectedMs` it may take, never to its end before the next step begins.
    void beginTimed(const QString &step, double from, double to, qint64 expectedMs);
    // The step and the whole import's percent done, given how far the statement running is (0 to 100); none
    // before the first step.
    std::optional<std::pair<QString, int>> shown(std::optional<double> statement);

private:
    std::mutex mutex_;
    QString step_;
    double from_ = 0;
    double to_ = 0;
    double shown_ = 0;
    bool begun_ = false;
    qint64 expectedMs_ = 0; // a timed step's, else 0
    std::chrono::steady_clock::time_point began_;
};

} // namespace kto
