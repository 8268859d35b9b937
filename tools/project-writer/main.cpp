// Usage: kto_project_writer <project.kto> <committed-table-count> [run]
// Creates committed_0 .. committed_{n-1} through logged statements, printing "committed <i>" after each
// one is done, then prints "writing" and starts a long write that only a kill ends. With "run" all of
// it happens inside one run, as a flow's statements do.
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

int main(int argc, char **argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "run") == 0)) {
        std::fprintf(stderr, "usage: kto_project_writer <project.kto> <committed-table-count> [run]\n");
        return 2;
    }
    try {
        kto::DuckDbManager manager;
        manager.openProject(QString::fromLocal8Bit(argv[1]));
        kto::QuindleSchemaInitializer::createQuindleSchema(manager);
        std::optional<kto::DuckDbManager::RunScope> run;
        if (argc == 4)
            run.emplace(manager);
        const int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            manager.runLoggedCommand(QStringLiteral("Visual Flow"),
                                     QStringLiteral("CREATE TABLE committed_%1 AS SELECT range AS v FROM range(%2)")
                                         .arg(i)
                                         .arg(1000 * (i + 1)),
                                     {.flowId = QStringLiteral("flow-1")});
            std::printf("committed %d\n", i);
            std::fflush(stdout);
        }
        std::printf("writing\n");
        std::fflush(stdout);
        manager.runLoggedCommand(QStringLiteral("Visual Flow"),
                                 QStringLiteral("CREATE TABLE unfinished AS SELECT range AS v, md5(range::VARCHAR) AS h "
                                                "FROM range(10000000000)"));
    } catch (const kto::DuckDbException &error) {
        std::fprintf(stderr, "%s\n", error.toString().toUtf8().constData());
        return 1;
    }
    return 0;
}
