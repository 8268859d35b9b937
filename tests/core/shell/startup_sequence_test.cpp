#include "shell/startup_logger.h"
#include "shell/startup_sequence.h"
#include "support/temp_app_support.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kto;

namespace {

QStringList messages(const StartupLogger &logger) {
    QStringList out;
    for (const QString &line : logger.pendingLines())
        out.append(line.mid(line.indexOf("] ") + 2));
    return out;
}

TEST(StartupSequence, DependencyCheckListsOnlyTheMissingLibraries) {
    QTemporaryDir dir;
    const QString present = dir.filePath("libduckdb.so"), absent = dir.filePath("libplugin.so");
    QFile f(present);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    StartupLogger ok;
    StartupSequence::checkDuckDbDependencies(ok, dir.filePath("korvel"), {present});
    EXPECT_EQ(messages(ok),
              QStringList({"Step 4: Checking for DuckDB dependencies...",
                           "  Executable path: " + dir.filePath("korvel"), "  Executable directory: " + dir.path(),
                           "  Checking for libduckdb.so at: " + present, "  libduckdb.so exists: true",
                           "  ✓ All DuckDB DLL files found", "Step 4: ✓ DuckDB dependency check completed"}));

    StartupLogger missing;
    StartupSequence::checkDuckDbDependencies(missing, dir.filePath("korvel"), {absent, present});
    const QStringList lines = messages(missing);
    EXPECT_TRUE(lines.contains("  libplugin.so exists: false"));
    const qsizetype warn =
        lines.indexOf("  ⚠ WARNING: Some DuckDB DLL files are missing. The app may hang when trying to use DuckDB.");
    ASSERT_GE(warn, 0);
    EXPECT_EQ(lines.mid(warn + 1), QStringList({"  Required files:", "    - libplugin.so",
                                                "  These files should be in the same directory as the executable.",
                                                "Step 4: ✓ DuckDB dependency check completed"}));
}

TEST(StartupSequence, TheRunningEngineLibraryIsFound) {
    EXPECT_TRUE(QFileInfo::exists(StartupSequence::loadedDuckDbLibrary()));
}

TEST(StartupSequence, ProjectPathAndItsLogLines) {
    struct Case {
        QStringList args;
        std::optional<QString> path;
        bool kto;
        QStringList logged;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, false, {"Step 5: No command line arguments"}},
        {{"--batch", "--log", "run.log"},
         std::nullopt,
         false,
         {"Step 5: Command line arguments present but no project path recognized"}},
        {{"--run-script", "Nightly", "/data/Audit.KTO"},
         "/data/Audit.KTO",
         true,
         {"Step 5: Opening file from command line: /data/Audit.KTO",
          "Step 5: Detected .kto file - will open as Korvel project"}},
        {{"flow.json"}, "flow.json", false, {"Step 5: Opening file from command line: flow.json"}},
    };
    for (const Case &c : cases) {
        const auto path = StartupSequence::projectPath(c.args);
        EXPECT_EQ(path, c.path) << c.args.join(' ').toStdString();
        EXPECT_EQ(StartupSequence::isKtoPath(path), c.kto);
        StartupLogger logger;
        StartupSequence::logCommandLine(logger, c.args, path);
        EXPECT_EQ(messages(logger), c.logged);
    }
}

} // namespace
