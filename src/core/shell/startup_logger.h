#pragma once

#include "project/project_open_log.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace kto {

// The start-up log: one text file per process start under "logs" in the application-support folder (or
// beside the executable when that folder cannot be used). Entries logged before initialize() are kept in
// memory and written after the header. Never throws; a failed write is printed and dropped. It is also
// where the project database writes its open steps, possibly from a worker thread.
class StartupLogger : public ProjectOpenLog {
public:
    static StartupLogger &instance();

    // Tests make loggers of their own; fallbackFolder replaces the executable's folder.
    explicit StartupLogger(const QString &fallbackFolder = {});

    void initialize();
    void log(const QString &message) override;
    std::optional<QString> logFilePath() const { return logFile_; }
    bool isInitialized() const { return initialized_; }
    const QStringList &pendingLines() const { return pendingLines_; }

    // "startup_2026-03-04T09-15-02.log" for the given local time.
    static QString fileNameFor(const QDateTime &localTime);
    // ISO-8601 local time with milliseconds, and three more digits when the microseconds are not zero.
    static QString isoStamp(qint64 microsSinceEpoch);
    static QString headerStamp(qint64 microsSinceEpoch);

private:
    std::optional<QString> chooseFile(const QString &folder);
    bool writeToFile(const QString &line);
    QString fallbackFolder_;
    std::optional<QString> logFile_;
    QStringList pendingLines_;
    bool initialized_ = false;
    std::recursive_mutex mutex_; // initialize() logs through log()
};

} // namespace kto
