#include "interpreter/deep_json_refusal.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"

#include "support/slow_build.h"
#include "text/json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The engine reads a JSON file by recursion and ends the process on a stack overflow where the nesting runs
// deep, and a thousand levels held it for a minute: a script that reads such a file, through the engine or
// IMPORT JSON, is refused at that statement under the one limit, naming the file, before the file is read; one of
// ordinary depth reads as before.
TEST(DeepJsonBatchTest, AJsonFileNestedTooDeepIsRefusedBeforeTheEngineReadsIt) {
    QTemporaryDir dir;
    const auto write = [&](const QString &name, int depth) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[" + QByteArray("{\"a\": [").repeated(depth) + QByteArray("]}").repeated(depth) + "]");
        return file.fileName();
    };
    const QString deep = write("deep.json", 50000); // 100,001 levels
    const QString fine = write("fine.json", 50);    // 101 levels
    const auto writeArrays = [&](const QString &name, int levels) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(levels, '[') + QByteArray(levels, ']'));
        return file.fileName();
    };
    const QString thousand = writeArrays("thousand.json", 1000);
    const QString atLimit = writeArrays("limit.json", kMaxJsonNesting);
    const auto importOf = [](const QString &file) {
        const Json config{{"filePath", toStd(file)},
                          {"tableName", "J"},
                          {"columnNames", Json::array({"x"})},
                          {"columnTypes", Json::array({"string"})}};
        return "IMPORT JSON INTO \"J\" FROM CONFIG '" + QString::fromStdString(config.dump()) + "';";
    };
    const QString project = dir.filePath("p.kto");
    const QList<std::pair<QString, QString>> scripts = {
        {"Deep", "CREATE TABLE before AS SELECT 1 AS x;\nSELECT count(*) FROM read_json('" + deep + "');"},
        {"Deep auto", "CREATE TABLE t AS SELECT * FROM read_json_auto(['" + fine + "', '" + deep + "']);"},
        {"Replacement", "SELECT * FROM '" + deep + "';"},
        {"Fine", "CREATE TABLE t AS SELECT * FROM read_json('" + fine + "');"},
        {"Thousand", "SELECT count(*) FROM read_json('" + thousand + "');"},
        {"At the limit", "CREATE TABLE t AS SELECT * FROM read_json('" + atLimit + "');"},
        {"Import thousand", importOf(thousand)},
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
    const auto refusal = [](const QString &file) {
        return "The JSON file \"" + file +
               "\" nests its values more than 128 levels deep, deeper than the program reads JSON, so it was not "
               "read.";
    };
    const QString notRun = " The statement was not run.";
    const struct {
        const char *script;
        int code;
        QString said;
    } cases[] = {
        {"Deep", 5, "Statement 2: " + refusal(deep) + notRun},
        {"Deep auto", 5, "Statement 1: " + refusal(deep) + notRun},
        {"Replacement", 5, "Statement 1: " + refusal(deep) + notRun},
        {"Fine", 0, "Script \"Fine\" completed successfully."},
        {"Thousand", 5, "Statement 1: " + refusal(thousand) + notRun},
        {"At the limit", 0, "Script \"At the limit\" completed successfully."},
        {"Import thousand", 5, "Statement 1: KTO Import JSON failed: " + refusal(thousand)},
    };
    // The runs go on side by side, each on its own copy.
    std::vector<std::unique_ptr<kto::test::KorvelProcess>> runs;
    for (const auto &c : cases) {
        const QString copy = dir.filePath(QString(c.script) + ".kto");
        EXPECT_TRUE(QFile::copy(project, copy));
        runs.push_back(std::make_unique<kto::test::KorvelProcess>(
            dir.path(), kto::test::KorvelProcess::Kind::batch, QStringList{copy, "--run-script", c.script, "--batch"}));
    }
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].script);
        EXPECT_EQ(runs[i]->finish(), cases[i].code) << runs[i]->output().toStdString();
        EXPECT_TRUE(runs[i]->output().contains(cases[i].said)) << runs[i]->output().toStdString();
    }
    // Each is refused before its read, which took a minute over a thousand levels and half a minute over 512.
    EXPECT_LT(clock.elapsed(), kto::test::slowBuildMs(20000));
}

} // namespace
