#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class StartupLogger;

// The logged start-up steps of the process entry that do not need a window.
class StartupSequence {
public:
    // Step 4: logs whether each engine library file exists. The files are given as full paths; a missing
    // one only warns, it never stops the start.
    static void checkDuckDbDependencies(StartupLogger &logger, const QString &executablePath,
                                        const QStringList &libraryFiles);
    // Where the engine library was loaded from (the build's RPATH, or beside the executable).
    static QString loadedDuckDbLibrary();

    // The project path of the command line: the first argument that is no option nor an option's value.
    // Stands in for the batch command-line parser until that lands.
    static std::optional<QString> projectPath(const QStringList &arguments);
    static bool isKtoPath(const std::optional<QString> &path);
    // Step 5: what the command line asked to open.
    static void logCommandLine(StartupLogger &logger, const QStringList &arguments, const std::optional<QString> &path);
    // The closing lines that say where the log went.
    static void logLogFileLocation(StartupLogger &logger);
};

} // namespace kto
