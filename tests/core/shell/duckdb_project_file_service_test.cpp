#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/startup_logger.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(DuckDbProjectFileService, OpenStepsAndDiagnosticsGoToTheStartupLog) {
    QTemporaryDir dir;
    StartupLogger logger(dir.path()); // never initialised: its lines stay in memory
    DuckDbManager manager;
    manager.setOpenLog(&logger);
    DuckDbProjectFileService service(manager);
    const QString path = service.createProject(dir.path(), "Logged");
    service.verifyProjectOpenable(path);
    EXPECT_FALSE(service.isOpen()) << "the check leaves the file as it was";

    const auto logged = [&](const QString &text) {
        for (const QString &line : logger.pendingLines())
            if (line.endsWith("] " + text))
                return true;
        return false;
    };
    for (const QString &line : {QString("=== DUCKDB: Opening Project ==="), QString("Step 1: Normalizing path..."),
                                QString("=== KTO PROJECT OPEN (before_open) ==="),
                                QString("=== KTO PROJECT OPEN (open_ok) ==="), QString("dbPath: ") + path})
        EXPECT_TRUE(logged(line)) << line.toStdString();

    const QString missing = dir.filePath("missing/none.kto");
    EXPECT_ANY_THROW(service.verifyProjectOpenable(missing));
    EXPECT_TRUE(logged("=== KTO PROJECT OPEN (open_failed) ==="));
    EXPECT_TRUE(logged("ERROR: KTO open failure"));
}

} // namespace
