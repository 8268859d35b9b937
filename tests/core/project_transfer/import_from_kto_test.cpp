#include "commands/kto_application_command_runner.h"
#include "interpreter/sql_executor.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project_transfer/attached_project.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer/import_from_kto_table_helper.h"
#include "project_transfer_fixture.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"

#include <QDir>

namespace kto {
namespace {

class ImportFromKtoTest : public testing::ProjectTransferFixture {
protected:
    // Sales (3 rows), sales_archive (1 row), the step table Task001, two scripts and a flow.
    QString writeSource(const QString &name = "source.kto") {
        return writeProject(name, [](DuckDbManager &m) {
            m.execute("CREATE TABLE \"Sales\" AS SELECT range AS id, 'r' || range AS label FROM range(3)");
            m.execute("CREATE TABLE sales_archive AS SELECT 1 AS id");
            m.execute("CREATE TABLE Task001 AS SELECT 1 AS id");
            m.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, engine, body, is_favorite, tags) VALUES "
                      "('s1', 'Clean', 'duckdb', 'SELECT {{SECRET.Api.Password}}', TRUE, 'a,b'), "
                      "('s2', 'Other', 'duckdb', 'SELECT 2', FALSE, NULL)");
            m.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Nightly', "
                      "'{\"tasks\":[],\"restApiImportJson\":\"{\\\"secretName\\\":\\\"Db\\\"}\"}')");
        });
    }

    StatementOutcome run(const QString &statement) {
        KtoApplicationCommandRunner commands;
        return SqlExecutor::executeCommand(statement, manager,
                                           StatementContext{std::nullopt, std::nullopt, "SQL Script", 1, std::nullopt},
                                           {nullptr, &commands});
    }
};

TEST_F(ImportFromKtoTest, AttachIsReadOnlyNeverCreatesAFileAndIsGoneAfterwards) {
    const QString missing = dir.filePath("missing.kto");
    EXPECT_THROW(AttachedProject(manager, missing, "src_kto"), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(missing));
    const QString source = writeSource();
    {
        AttachedProject attached(manager, source, "src_kto");
        EXPECT_EQ(scalar("SELECT count(*) FROM " + attached.table("Sales")).toInt(), 3);
        EXPECT_ANY_THROW(manager.execute("INSERT INTO " + attached.table("Sales") + " VALUES (9, 'x')"));
    }
    EXPECT_EQ(attachedDatabases(), QStringList{"project"});
}

TEST_F(ImportFromKtoTest, ImportKtoCommandCopiesTheTableThroughTheCommandLog) {
    const QString source = writeSource("it's here.kto"); // an apostrophe in the path
    const QString statement =
        "IMPORT KTO INTO \"Sales 2024\" FROM PROJECT '" + QString(source).replace("'", "''") + "' SOURCE \"Sales\"";
    for (int round = 0; round < 2; ++round) { // the second run replaces the table
        const StatementOutcome outcome = run(statement);
        ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
        EXPECT_EQ(scalar("SELECT count(*) FROM \"Sales 2024\"").toInt(), 3);
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'import_kto_single_table' AND "
                     "status = 'success'")
                  .toInt(),
              2);
    EXPECT_EQ(scalar("SELECT created_source FROM kto_meta.table_metadata WHERE table_name = 'Sales 2024'"),
              "import_kto_single_table");
    EXPECT_EQ(attachedDatabases(), QStringList{"project"});
}

TEST_F(ImportFromKtoTest, ImportKtoCommandRefusesBadSourcesAndLeavesNothingAttached) {
    const QString source = writeSource();
    const struct {
        QString path;
        QString table;
        QString message;
    } cases[] = {
        {dir.filePath("none.kto"), "Sales", "Source Korvel project not found: " + dir.filePath("none.kto")},
        {path, "Sales", "Source and target Korvel project paths are the same."},
        {dir.path() + "/./project.kto", "Sales", "Source and target Korvel project paths are the same."},
        {source, "Nope", "Source table \"Nope\" not found in source Korvel project."},
    };
    for (const auto &c : cases) {
        try {
            ImportFromKtoTableHelper::importSingleKtoTableToKto(manager, "T", c.table, c.path, path);
            ADD_FAILURE() << "no failure for " << c.path.toStdString();
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.message);
        }
        EXPECT_EQ(attachedDatabases(), QStringList{"project"});
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.kto")));
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'T'").toInt(), 0);
}

TEST_F(ImportFromKtoTest, AHostileFileNameImportsItsTableAndNothingElse) {
    manager.execute("CREATE TABLE y AS SELECT 1 AS keep");
    const QString source = writeProject("x'; DROP TABLE y; --.kto",
                                        [](DuckDbManager &m) { m.execute("CREATE TABLE t AS SELECT 42 AS v"); });
    ProjectImportRequest request;
    request.sourcePath = source;
    request.targetPath = path;
    request.tables = {"t"};
    const ProjectImportResult result = ImportFromKtoHelper::importFromKtoToKto(manager, request);
    EXPECT_EQ(result.tables, 1);
    EXPECT_EQ(scalar("SELECT v FROM t").toInt(), 42);
    EXPECT_EQ(scalar("SELECT keep FROM y").toInt(), 1);
    EXPECT_EQ(ImportFromKtoHelper::loadTableNames(manager, source), QStringList{"t"});
    const StatementOutcome outcome =
        run("IMPORT KTO INTO t2 FROM PROJECT '" + QString(source).replace("'", "''") + "' SOURCE t");
    ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    EXPECT_EQ(scalar("SELECT keep FROM y").toInt(), 1);
    EXPECT_EQ(attachedDatabases(), QStringList{"project"});
}

TEST_F(ImportFromKtoTest, ListingsLeaveStepTablesOutAndKeepTheOpenProjectOpen) {
    const QString source = writeProject("list.kto", [](DuckDbManager &m) {
        for (const char *name : {"Task001", "task010", "Task999", "Task000", "Task1000", "Task01", "kto_meta_backup",
                                 "KTO_META_X", "b", "a"})
            m.execute(QStringLiteral("CREATE TABLE \"%1\" (x INT)").arg(name));
        m.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('1', 'Z', '{}'), ('2', '', '{}'), "
                  "('3', 'A', '{}'), ('4', 'A', '{}')");
    });
    EXPECT_EQ(ImportFromKtoHelper::loadTableNames(manager, source),
              (QStringList{"Task000", "Task01", "Task1000", "a", "b"}));
    EXPECT_EQ(ImportFromKtoHelper::loadFlowNames(manager, source), (QStringList{"A", "A", "Z"}));
    EXPECT_TRUE(ImportFromKtoHelper::loadScriptNames(manager, dir.filePath("gone.kto")).isEmpty());
    EXPECT_EQ(manager.projectPath(), path);
    EXPECT_EQ(attachedDatabases(), QStringList{"project"});
}

TEST(ResolveNameConflictTest, NumbersFromTheGivenSuffixComparingExactly) {
    const struct {
        QString name;
        QStringList taken;
        int first;
        QString expected;
    } cases[] = {
        {"Sales", {"Sales", "Sales_2"}, 2, "Sales_3"},
        {"Sales", {"sales"}, 2, "Sales"},
        {"Sales", {"Sales", "Sales_1"}, 1, "Sales_2"},
        {"Sales", {}, 1, "Sales"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolveNameConflict(c.name, c.taken, c.first), c.expected) << c.name.toStdString();
}

TEST_F(ImportFromKtoTest, CopiesTablesScriptsAndFlowsUnderFreeNames) {
    manager.execute("CREATE TABLE \"Sales\" AS SELECT 1 AS id");
    manager.execute("CREATE TABLE SALES_ARCHIVE AS SELECT 7 AS kept");
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('x', 'Clean', 'SELECT 0')");
    const QString source = writeSource();
    ProjectImportRequest request;
    request.sourcePath = source;
    request.targetPath = path;
    request.tables = {"Sales", "sales_archive", "Sales"};
    request.scripts = {"Clean", "Missing"};
    request.flows = {"Nightly"};
    request.presentTables = ImportFromKtoHelper::loadTableNames(manager, path);
    request.presentScripts = ImportFromKtoHelper::loadScriptNames(manager, path);
    const ProjectImportResult result = ImportFromKtoHelper::importFromKtoToKto(manager, request);
    EXPECT_EQ(result.tables, 2); // sales_archive clashes in letter case only: it fails and is not counted
    EXPECT_EQ(result.scripts, 1);
    EXPECT_EQ(result.flows, 1);
    EXPECT_EQ(result.secrets, 0); // not chosen
    EXPECT_EQ(scalar("SELECT count(*) FROM \"Sales_2\"").toInt(), 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM \"Sales_3\"").toInt(), 3);
    EXPECT_EQ(scalar("SELECT kept FROM SALES_ARCHIVE").toInt(), 7);
    ASSERT_EQ(result.problems.size(), 1);
    EXPECT_TRUE(result.problems.first().startsWith("Import table sales_archive failed: "));
    const ResultRows scripts = manager.query("SELECT script_id, engine, is_favorite, tags FROM kto_meta.sql_scripts "
                                             "WHERE name = 'Clean_2'");
    ASSERT_EQ(scripts.size(), 1);
    EXPECT_TRUE(scripts.first().value("script_id").toString().startsWith("imp_script_"));
    EXPECT_TRUE(scripts.first().value("script_id").toString().endsWith("_1"));
    EXPECT_EQ(scripts.first().value("is_favorite"), true);
    EXPECT_EQ(scripts.first().value("tags"), "a,b");
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE status = 'error'").toInt(), 1);
    EXPECT_EQ(
        scalar("SELECT count(*) FROM kto_meta.table_metadata WHERE created_source = 'import_from_kto_project'").toInt(),
        2);
    EXPECT_EQ(attachedDatabases(), QStringList{"project"});
}

// A script made from a model's answer that has not run yet is checked before its first run; its copy in
// another project is checked the same way, also once it has run in its own project (the bounds of the
// other project's folder differ), while one of the user's is not. A proposed flow keeps its review too.
TEST_F(ImportFromKtoTest, WhatAModelMadeKeepsItsReviewInTheCopy) {
    const QString source = writeProject("answers.kto", [](DuckDbManager &m) {
        m.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('a1', 'Made', 'SELECT 1; DROP "
                  "TABLE Sales'), ('a2', 'Ran', 'SELECT 2'), ('a3', 'Withdrawn', 'SELECT 4'), ('u1', 'Mine', "
                  "'SELECT 3')");
        AiScriptReviewStore::markFromAnswer(m, "a1", "SELECT 1; DROP TABLE Sales");
        AiScriptReviewStore::markFromAnswer(m, "a2", "SELECT 2");
        AiScriptReviewStore::approveHere(m, "a2"); // its first run was confirmed
        AiScriptReviewStore::markFromAnswer(m, "a3", "SELECT 4");
        AiScriptReviewStore::approveHere(m, "a3");
        AiScriptReviewStore::withdrawApproval(m, "a3"); // it ran, then its files moved
        m.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Proposed', '{}')");
        AiFlowReviewStore::markFromAnswer(m, "f1", {{"t1", {"Sales", "Amount > 0"}}});
        AiFlowReviewStore::approveHere(m, "f1");
        EXPECT_FALSE(AiScriptReviewStore::pendingAnswer(m, "a2"));
        EXPECT_FALSE(AiFlowReviewStore::pendingAnswer(m, "f1"));
    });
    ProjectImportRequest request;
    request.sourcePath = source;
    request.targetPath = path;
    request.scripts = {"Made", "Ran", "Withdrawn", "Mine"};
    request.flows = {"Proposed"};
    const ProjectImportResult result = ImportFromKtoHelper::importFromKtoToKto(manager, request);
    EXPECT_EQ(result.scripts, 4);
    EXPECT_EQ(result.flows, 1);
    const auto pending = [&](const QString &name) {
        return AiScriptReviewStore::pendingAnswer(
            manager, scalar("SELECT script_id FROM kto_meta.sql_scripts WHERE name = '" + name + "'").toString());
    };
    EXPECT_EQ(pending("Made"), "SELECT 1; DROP TABLE Sales");
    EXPECT_EQ(pending("Ran"), "SELECT 2");
    const auto flow = AiFlowReviewStore::pendingAnswer(
        manager, scalar("SELECT flow_id FROM kto_meta.flows WHERE name = 'Proposed'").toString());
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->value("t1"), (AiFlowReviewStore::ProposedTask{"Sales", "Amount > 0"}));
    EXPECT_EQ(pending("Mine"), std::nullopt);
    // Where each ran is told by its refusal and its first run's question, not "has not run yet".
    const QString ranThere = "has run only in the project file \"" + DuckDbManager::normalizePath(source) + "\"";
    const QString scriptId = scalar("SELECT script_id FROM kto_meta.sql_scripts WHERE name = 'Ran'").toString();
    const QString flowId = scalar("SELECT flow_id FROM kto_meta.flows WHERE name = 'Proposed'").toString();
    const struct {
        QString text;
        bool ranThere;
    } told[] = {
        {AiScriptReviewStore::refusalText(manager, scriptId, "Ran"), true},
        {AiFlowReviewStore::refusalText(manager, flowId, "Proposed"), true},
        {AiScriptReviewStore::refusalText(
             manager, scalar("SELECT script_id FROM kto_meta.sql_scripts WHERE name = 'Withdrawn'").toString(),
             "Withdrawn"),
         true},
        {AiScriptReviewStore::refusalText(
             manager, scalar("SELECT script_id FROM kto_meta.sql_scripts WHERE name = 'Made'").toString(), "Made"),
         false},
    };
    for (const auto &t : told) {
        EXPECT_EQ(t.text.contains(ranThere), t.ranThere) << t.text.toStdString();
        EXPECT_EQ(t.text.contains("has not run yet"), !t.ranThere) << t.text.toStdString();
    }
    EXPECT_EQ(attachedDatabases(), QStringList{"project"});
}

TEST_F(ImportFromKtoTest, SecretsCopyOnlyWhenChosenOnlyThoseUsedAndForeignOnesNeedReentry) {
    DpapiSecretEncryption &mine = DpapiSecretEncryption::instance();
    (void)mine.encryptSecret("makes this user's key");
    QTemporaryDir otherKeys;
    DpapiSecretEncryption theirs(otherKeys.path());
    const QString source = writeProject("secrets.kto", [&](DuckDbManager &m) {
        SecretsRepository(mine).addSecret(m, "Api", KtoSecretType::password, "p", {}, {});
        SecretsRepository(theirs).addSecret(m, "Db", KtoSecretType::password, "q", {}, {});
        SecretsRepository(mine).addSecret(m, "Unused", KtoSecretType::password, "u", {}, {});
        m.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s', 'Clean', "
                  "'SELECT {{SECRET.Api.Password}}')");
        m.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', "
                  "'{\"tasks\":[],\"restApiImportJson\":\"{\\\"secretName\\\":\\\"Db\\\"}\"}')");
    });
    for (const bool choose : {false, true}) {
        manager.execute("DELETE FROM kto_meta.sql_scripts");
        manager.execute("DELETE FROM kto_meta.flows");
        ProjectImportRequest request;
        request.sourcePath = source;
        request.targetPath = path;
        request.scripts = {"Clean"};
        request.flows = {"Nightly"};
        request.copySecrets = choose;
        const ProjectImportResult result = ImportFromKtoHelper::importFromKtoToKto(manager, request);
        EXPECT_EQ(result.secrets, choose ? 2 : 0);
    }
    SecretsRepository repository(mine);
    QStringList names;
    for (const KtoSecret &secret : repository.listSecrets(manager))
        names.append(secret.secretName + (secret.requiresReentry ? "*" : ""));
    names.sort();
    EXPECT_EQ(names, (QStringList{"Api", "Db*"}));
    EXPECT_EQ(mine.decryptSecret(repository.getByName(manager, "Api")->encryptedSecret), "p");
}

} // namespace
} // namespace kto
