#include "shell/startup_logger.h"

#include "platform/console.h"
#include "platform/user_folders.h"
#include "platform/credential_redaction.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <stdexcept>

namespace kto {

namespace {

qint64 nowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Local date and time with milliseconds; the microsecond digits follow only when they are not zero.
QString stampWith(qint64 micros, const QString &pattern) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    QString text = local.toString(pattern);
    const qint64 subMillis = micros % 1000;
    if (subMillis != 0)
        text += QStringLiteral("%1").arg(subMillis, 3, 10, QLatin1Char('0'));
    return text;
}

} // namespace

StartupLogger &StartupLogger::instance() {
    static StartupLogger logger;
    return logger;
}

StartupLogger::StartupLogger(const QString &fallbackFolder) : fallbackFolder_(fallbackFolder) {}

QString StartupLogger::fileNameFor(const QDateTime &localTime) {
    QString stamp = localTime.toString(Qt::ISODateWithMs);
    stamp = stamp.left(stamp.indexOf(QLatin1Char('.'))).replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("startup_") + stamp + QStringLiteral(".log");
}

QString StartupLogger::isoStamp(qint64 micros) { return stampWith(micros, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

QString StartupLogger::headerStamp(qint64 micros) {
    return stampWith(micros, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

std::optional<QString> StartupLogger::chooseFile(const QString &folder) {
    if (folder.isEmpty())
        throw std::runtime_error("no folder");
    const QString logs = QDir(folder).filePath(QStringLiteral("logs"));
    if (!QDir().mkpath(logs) || !QFileInfo(logs).isWritable())
        throw std::runtime_error(("cannot create " + logs).toStdString());
    return QDir(logs).filePath(fileNameFor(QDateTime::currentDateTime()));
}

void StartupLogger::initialize() {
    std::lock_guard lock(mutex_);
    if (initialized_)
        return;
    try {
        try {
            logFile_ = chooseFile(UserFolders::appSupport());
        } catch (const std::exception &e) {
            printLine(QStringLiteral("StartupLogger: Failed to use application support directory: ") +
                      QString::fromUtf8(e.what()));
            printLine(QStringLiteral("StartupLogger: Falling back to executable directory..."));
            const QString exeDir = fallbackFolder_.isEmpty() ? QCoreApplication::applicationDirPath() : fallbackFolder_;
            logFile_ = chooseFile(exeDir);
        }
        printLine(QStringLiteral("StartupLogger: Log file: ") + *logFile_);
        const qint64 now = nowMicros();
        const QStringList header = {
            QStringLiteral("=== APPLICATION STARTUP LOG ==="),
            QStringLiteral("Started at: ") + headerStamp(now),
            QStringLiteral("Log file location: ") + *logFile_,
            QStringLiteral("Full path: ") + QFileInfo(*logFile_).absoluteFilePath(),
            QString(),
        };
        for (const QString &line : header)
            if (!writeToFile(line))
                throw std::runtime_error("cannot write the log header");
        for (const QString &line : std::as_const(pendingLines_))
            writeToFile(line);
        pendingLines_.clear();
        initialized_ = true;
        const QFileInfo info(*logFile_);
        printLine(QStringLiteral("=== STARTUP LOG FILE ==="));
        printLine(QStringLiteral("Location: ") + *logFile_);
        printLine(QStringLiteral("Full path: ") + info.absoluteFilePath());
        printLine(QStringLiteral("Exists: ") + (info.exists() ? QStringLiteral("true") : QStringLiteral("false")));
        printLine(QStringLiteral("Size: %1 bytes").arg(info.size()));
        printLine(QStringLiteral("======================="));
        log(QStringLiteral("Logger initialized successfully"));
    } catch (const std::exception &e) {
        // Without a usable file every entry stays in memory for the life of the process.
        const QString entry = QStringLiteral("ERROR: Could not initialize logger: ") + QString::fromUtf8(e.what()) +
                              QStringLiteral("\nStack trace: (not available)");
        pendingLines_.append(entry);
        printLine(QStringLiteral("StartupLogger: ") + entry);
    }
}

void StartupLogger::log(const QString &message) {
    const QString entry = QLatin1Char('[') + isoStamp(nowMicros()) + QStringLiteral("] ") + redactSecrets(message);
    std::lock_guard lock(mutex_);
    if (!initialized_ || !logFile_) {
        pendingLines_.append(entry);
        return;
    }
    writeToFile(entry);
}

bool StartupLogger::writeToFile(const QString &line) {
    if (!logFile_)
        return false;
    QFile file(*logFile_);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write((line + QLatin1Char('\n')).toUtf8()) >= 0)
        return true;
    printLine(QStringLiteral("StartupLogger: ERROR writing to log file: ") + file.errorString());
    printLine(QStringLiteral("StartupLogger: Log file path: ") + *logFile_);
    printLine(QStringLiteral("StartupLogger: Log file exists: ") +
              (QFileInfo::exists(*logFile_) ? QStringLiteral("true") : QStringLiteral("false")));
    return false;
}

} // namespace kto
