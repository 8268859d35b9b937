// Saved scripts whose text a batch run must take whole: a NUL character in it, and commands far longer
// than a hand-written one.
#include "importers/import_kto_commands.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"
#include "text/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::KorvelProcess;

class BatchScriptText : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project;

    void SetUp() override { project = dir.filePath("Scripts.kto"); }

    void saveScript(const QString &name, const QString &body) {
        DuckDbManager manager;
        manager.ensureOpen(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)",
                        {name, name, body});
        manager.closeProject();
    }

    QStringList tables() {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList names;
        for (const ResultRow &row : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' "
                                                  "ORDER BY table_name"))
            names << row.value("table_name").toString();
        manager.closeProject();
        return names;
    }
};

// The engine reads a statement as a C text, which ends at a NUL: a script holding one would run up to it
// and stop there under success.
TEST_F(BatchScriptText, AScriptHoldingANulIsRefusedNamingItsStatement) {
    struct Case {
        std::string name;
        QString body;
        QString where;
    };
    const QList<Case> cases = {
        {"in a comment",
         QString("CREATE TABLE first_ran AS SELECT 1;\n\n-- a note") + QChar(0) +
             "\nCREATE TABLE second_ran AS SELECT 2;",
         "in statement 2 (line 3)"},
        {"in a literal",
         QString("CREATE TABLE first_ran AS SELECT 1;\nCREATE TABLE second_ran AS SELECT 'a") + QChar(0) + "b' AS x;",
         "in statement 2 (line 2)"},
        {"in the file name of a workbook export",
         QString("CREATE TABLE first_ran AS SELECT 1;\nEXPORT TO EXCEL\nFROM first_ran\nOUTPUT:\n  FOLDER = '") +
             dir.path() + "'\n  FILE_NAME = 'nul" + QChar(0) + "x'\n  WORKSHEET_NAME_FROM_TABLE = TRUE;",
         "in statement 2 (line 6)"},
    };
    int at = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString script = QString("Nul%1").arg(++at);
        project = dir.filePath(script + ".kto");
        saveScript(script, each.body);
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", script, "--batch"});
        EXPECT_EQ(run.finish(), 5) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains("\nERROR: Script \"" + script + "\" holds a NUL character " + each.where +
                                          ", which would cut the script short there: none of it was run."))
            << run.output().toStdString();
        EXPECT_FALSE(run.output().contains("completed successfully")) << run.output().toStdString();
        EXPECT_EQ(tables(), QStringList()) << run.output().toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"*.xlsx"}), QStringList());

    // A script that calls one holding a NUL stops at the call, before any of the called one runs.
    project = dir.filePath("Caller.kto");
    saveScript("Inner", cases.first().body);
    saveScript("Caller", "CREATE TABLE caller_ran AS SELECT 1;\nDO SCRIPT Inner\nCREATE TABLE after_call AS SELECT 1;");
    KorvelProcess caller(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Caller", "--batch"});
    EXPECT_EQ(caller.finish(), 5) << caller.output().toStdString();
    EXPECT_TRUE(caller.output().contains("\nERROR: Script \"Inner\" holds a NUL character in statement 2 (line 3)"))
        << caller.output().toStdString();
    EXPECT_EQ(tables(), QStringList{"caller_ran"}) << caller.output().toStdString();
}

// A JSON import of 856 columns is a command of about 22 KB: it runs as a short one does.
TEST_F(BatchScriptText, AnImportCommandOfHundredsOfColumnsRuns) {
    QStringList keys, types;
    Json record = Json::object();
    for (int i = 0; i < 856; ++i) {
        keys << QString("measure_%1").arg(i, 3, 10, QChar('0'));
        types << "string";
        record[toStd(keys.last())] = toStd(QString("v%1").arg(i));
    }
    QFile feed(dir.filePath("wide.json"));
    ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
    feed.write(QByteArray::fromStdString(Json::array({record, record}).dump()));
    feed.close();
    const JsonImportConfig config{.filePath = feed.fileName(),
                                  .tableName = "Wide",
                                  .sourceKeys = keys,
                                  .columns = ImportColumnLists::withDefaults(keys, types)};
    const QString command = buildImportJsonSqlCommand(config);
    ASSERT_GT(command.size(), 22'000);
    saveScript("Wide", command);
    KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Wide", "--batch"});
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM information_schema.columns WHERE table_name = 'Wide'")
                  .first()
                  .value("n")
                  .toLongLong(),
              856);
    EXPECT_EQ(manager.query("SELECT measure_855 FROM Wide").size(), 2);
}

} // namespace
} // namespace kto
