#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The engine reads a JSON file by recursion and ends the process on a stack overflow where the nesting runs
// deep: a script that reads such a file is refused at that statement, naming the file, before the engine opens
// it; one of ordinary depth reads as before.
TEST(DeepJsonBatchTest, AJsonFileNestedTooDeepIsRefusedBeforeTheEngineReadsIt) {
    QTemporaryDir dir;
    const auto write = [&](const QString &name, int depth) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[" + QByteArray("{\"a\": [").repeated(depth) + QByteArray("]}").repeated(depth) + "]");
        return file.fileName();
    };
    const QString deep = write("deep.json", 50000); // 100,001 levels
    const QString fine = write("fine.json", 100);
    const QString project = dir.filePath("p.kto");
    const QList<std::pair<QString, QString>> scripts = {
        {"Deep", "CREATE TABLE before AS SELECT 1 AS x;\nSELECT count(*) FROM read_json('" + deep + "');"},
        {"Deep auto", "CREATE TABLE t AS SELECT * FROM read_json_auto(['" + fine + "', '" + deep + "']);"},
        {"Replacement", "SELECT * FROM '" + deep + "';"},
        {"Fine", "CREATE TABLE t AS SELECT * FROM read_json('" + fine + "');"},
    };
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        for (const auto &[name, body] : scripts)
            manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)",
                            {name, name, body});
        manager.closeProject();
    }
    const QString refusal = "The JSON file \"" + deep +
                            "\" nests its values more than 1,000 levels deep, deeper than the engine can read "
                            "without ending the program, so the statement was not run.";
    const struct {
        const char *script;
        int code;
        QString said;
    } cases[] = {
        {"Deep", 5, "Statement 2: " + refusal},
        {"Deep auto", 5, "Statement 1: " + refusal},
        {"Replacement", 5, "Statement 1: " + refusal},
        {"Fine", 0, "Script \"Fine\" completed successfully."},
    };
    // The runs go on side by side, each on its own copy.
    std::vector<std::unique_ptr<kto::test::KorvelProcess>> runs;
    for (const auto &c : cases) {
        const QString copy = dir.filePath(QString(c.script) + ".kto");
        EXPECT_TRUE(QFile::copy(project, copy));
        runs.push_back(std::make_unique<kto::test::KorvelProcess>(
            dir.path(), kto::test::KorvelProcess::Kind::batch, QStringList{copy, "--run-script", c.script, "--batch"}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].script);
        EXPECT_EQ(runs[i]->finish(), cases[i].code) << runs[i]->output().toStdString();
        EXPECT_TRUE(runs[i]->output().contains(cases[i].said)) << runs[i]->output().toStdString();
    }
}

} // namespace
