#include "shell/startup_sequence.h"

#include "platform/console.h"
#include "shell/startup_logger.h"

#include <QFileInfo>
#include <QSet>
#include <dlfcn.h>
#include <duckdb.h>
#include <exception>

namespace kto {

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

void StartupSequence::checkDuckDbDependencies(StartupLogger &logger, const QString &executablePath,
                                              const QStringList &libraryFiles) {
    logger.log(QStringLiteral("Step 4: Checking for DuckDB dependencies..."));
    try {
        const QFileInfo exe(executablePath);
        logger.log(QStringLiteral("  Executable path: ") + executablePath);
        logger.log(QStringLiteral("  Executable directory: ") + exe.absolutePath());
        QStringList missing;
        for (const QString &file : libraryFiles) {
            const QString name = QFileInfo(file).fileName();
            const bool exists = QFileInfo::exists(file);
            logger.log(QStringLiteral("  Checking for %1 at: %2").arg(name, file));
            logger.log(QStringLiteral("  %1 exists: %2").arg(name, boolText(exists)));
            if (!exists)
                missing.append(name);
        }
        if (missing.isEmpty()) {
            logger.log(QStringLiteral("  ✓ All DuckDB DLL files found"));
        } else {
            logger.log(QStringLiteral("  ⚠ WARNING: Some DuckDB DLL files are missing. The app may hang when "
                                      "trying to use DuckDB."));
            logger.log(QStringLiteral("  Required files:"));
            for (const QString &name : std::as_const(missing))
                logger.log(QStringLiteral("    - ") + name);
            logger.log(QStringLiteral("  These files should be in the same directory as the executable."));
        }
    } catch (const std::exception &e) {
        logger.logError(QStringLiteral("Step 4: WARNING - Could not check for DuckDB DLL files"),
                        QString::fromUtf8(e.what()));
    }
    logger.log(QStringLiteral("Step 4: ✓ DuckDB dependency check completed"));
}

QString StartupSequence::loadedDuckDbLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&duckdb_library_version), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    return QStringLiteral("libduckdb.so");
}

std::optional<QString> StartupSequence::projectPath(const QStringList &arguments) {
    static const QSet<QString> takesValue = {
        QStringLiteral("--run-script"), QStringLiteral("/s"),        QStringLiteral("--run-flow"), QStringLiteral("/f"),
        QStringLiteral("--script-id"),  QStringLiteral("--flow-id"), QStringLiteral("--log")};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (takesValue.contains(arg.toLower())) {
            ++i;
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        return arg;
    }
    return std::nullopt;
}

bool StartupSequence::isKtoPath(const std::optional<QString> &path) {
    return path && path->toLower().endsWith(QStringLiteral(".kto"));
}

void StartupSequence::logCommandLine(StartupLogger &logger, const QStringList &arguments,
                                     const std::optional<QString> &path) {
    if (!path) {
        logger.log(arguments.isEmpty()
                       ? QStringLiteral("Step 5: No command line arguments")
                       : QStringLiteral("Step 5: Command line arguments present but no project path recognized"));
        return;
    }
    logger.log(QStringLiteral("Step 5: Opening file from command line: ") + *path);
    if (isKtoPath(path))
        logger.log(QStringLiteral("Step 5: Detected .kto file - will open as Korvel project"));
}

void StartupSequence::logLogFileLocation(StartupLogger &logger) {
    const std::optional<QString> path = logger.logFilePath();
    if (!path) {
        logger.log(QStringLiteral("WARNING: Log file path is null - logging may not be working"));
        printLine(QStringLiteral("WARNING: Startup logger file path is null"));
        return;
    }
    const QFileInfo info(*path);
    logger.log(QStringLiteral("Log file location: ") + *path);
    logger.log(QStringLiteral("Log file exists: ") + boolText(info.exists()));
    if (info.exists())
        logger.log(QStringLiteral("Log file size: %1 bytes").arg(info.size()));
    printLine(QStringLiteral("=== STARTUP LOG FILE LOCATION ==="));
    printLine(QStringLiteral("Log file: ") + *path);
    printLine(QStringLiteral("File exists: ") + boolText(info.exists()));
    if (info.exists())
        printLine(QStringLiteral("File size: %1 bytes").arg(info.size()));
    printLine(QStringLiteral("=================================="));
}

} // namespace kto
