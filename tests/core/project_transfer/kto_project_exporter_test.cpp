#include "macros/macro_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/project_file_lock.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer/kto_project_exporter.h"
#include "project_transfer_fixture.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "text/json.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"
#include "visualization/visualization_record.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace kto {
namespace {

// A flow whose one task calls the macro `macroId`.
QString flowCalling(const QString &macroId) {
    return "{\"tasks\":[{\"id\":\"t1\",\"type\":\"Macro\",\"inputData\":" +
           QString::fromStdString(
               Json(QStringLiteral("{\"macroCall\":{\"macroId\":\"%1\"}}").arg(macroId).toStdString()).dump()) +
           "}]}";
}

class KtoProjectExporterTest : public testing::ProjectTransferFixture {
protected:
    void SetUp() override {
        ProjectTransferFixture::SetUp();
        for (const char *table : {"A", "B b", "C"})
            manager.execute(QStringLiteral("CREATE TABLE \"%1\" AS SELECT range AS id FROM range(100)").arg(table));
        manager.execute("CREATE TABLE Task001 AS SELECT 1 AS x");
        manager.execute("INSERT INTO kto_meta.table_metadata (table_name, created_source, creation_sql) VALUES "
                        "('A', 'csv_import', 'IMPORT ...'), ('C', 'x', 'y')");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'One', 'SELECT 1'), "
                        "('s2', 'Two', 'SELECT 2')");
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Main', ?), "
                        "('f2', 'Dup', '{\"old\":1}'), ('f3', 'Dup', '{\"new\":1}')",
                        {flowCalling("m1")});
        MacroStore::ensureSchema(manager);
        manager.execute("INSERT INTO kto_meta.macros (macro_id, name, schema_version, flow_json) VALUES "
                        "('m1', 'Outer', 0, ?), ('m2', 'Inner', 3, '{\"tasks\":[]}'), ('m3', 'Spare', 1, '{}')",
                        {flowCalling("m2")});
        VisualizationRepository::ensureSchema(manager);
        manager.execute("INSERT INTO kto_meta.visualizations (visualization_id, name, viz_json) VALUES "
                        "('v1', 'Pie', '{\"a\":1}')"); // the chart type by default
        manager.execute("INSERT INTO kto_meta.visualizations (visualization_id, name, chart_type, viz_json) VALUES "
                        "('v2', 'Bar', 'bar', '{}')");
    }

    QVariant scalarIn(DuckDbManager &m, const QString &sql) {
        const ResultRows rows = m.query(sql);
        return rows.isEmpty() ? QVariant() : rows.first().values().first();
    }
};

TEST_F(KtoProjectExporterTest, ListsAssetsWithSizesAndEstimatesTheSelection) {
    const KtoExportableAssets assets = KtoProjectExporter::loadExportableAssets(manager, path);
    QStringList tables;
    qint64 tableBytes = 0;
    for (const auto &table : assets.tables) {
        tables.append(table.name);
        tableBytes += table.sizeBytes;
        EXPECT_GT(table.sizeBytes, 1000) << "a share of the file's bytes, not a row count";
    }
    EXPECT_EQ(tables, (QStringList{"A", "B b", "C"}));
    ASSERT_EQ(assets.scripts.size(), 2);
    EXPECT_EQ(assets.scripts.first().sizeBytes, 8);
    ASSERT_EQ(assets.visualizations.size(), 2);
    EXPECT_EQ(assets.visualizations.at(1).chartType, "pie"); // Pie, ordered by name after Bar
    EXPECT_EQ(assets.macros.size(), 3);
    EXPECT_EQ(KtoProjectExporter::estimateExportSizeBytes(assets, {}), 131072);
    KtoExportSelection selection;
    selection.scripts = {"One"};
    selection.visualizationIds = {"v1"};
    EXPECT_EQ(KtoProjectExporter::estimateExportSizeBytes(assets, selection), 131072 + 8 + 7);
    EXPECT_TRUE(manager.isOpen());
    // A file made outside the application, without the scripts and flows tables, still lists its tables.
    manager.execute("DROP TABLE kto_meta.sql_scripts");
    manager.execute("DROP TABLE kto_meta.flows");
    const KtoExportableAssets bare = KtoProjectExporter::loadExportableAssets(manager, path);
    EXPECT_EQ(bare.tables.size(), 3);
    EXPECT_TRUE(bare.scripts.isEmpty() && bare.flows.isEmpty());
}

TEST_F(KtoProjectExporterTest, ExportsTablesFlowsWithTheirMacrosAndChartsIntoAProjectThatOpens) {
    const QString destination = dir.filePath("out/Q3 extract.kto");
    QDir().mkpath(dir.filePath("out"));
    KtoExportSelection selection;
    selection.tables = {"A", "B b", "C"};
    selection.flows = {"Main", "Dup"};
    selection.scripts = {"One", "Two"};
    selection.visualizationIds = {"v1", " "};
    QStringList statuses;
    KtoProjectExporter::exportToNewKto(manager, destination, selection, path,
                                       [&](const QString &text) { statuses.append(text); });
    EXPECT_EQ(manager.projectPath(), path); // the source is open again
    EXPECT_EQ(statuses.first(), "Creating project file...");
    EXPECT_TRUE(statuses.contains("Copying table \"B b\"..."));
    EXPECT_EQ(statuses.last(), "Re-opening project...");
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"Q3 extract.kto"});

    DuckDbManager exported;
    exported.setOpenLog(&openLog);
    exported.openProject(destination);
    EXPECT_EQ(ImportFromKtoHelper::loadTableNames(exported, destination), (QStringList{"A", "B b", "C"}));
    EXPECT_EQ(scalarIn(exported, "SELECT count(*) FROM \"B b\"").toInt(), 100);
    EXPECT_EQ(scalarIn(exported,
                       "SELECT string_agg(table_name || ':' || created_source || ':' || "
                       "coalesce(created_flow_id, '-'), ',' ORDER BY table_name) FROM kto_meta.table_metadata"),
              "A:csv_import:-,C:x:-");
    EXPECT_EQ(
        scalarIn(exported, "SELECT string_agg(flow_json, ',' ORDER BY name) FROM kto_meta.flows WHERE name = 'Dup'"),
        "{\"new\":1}");
    EXPECT_EQ(scalarIn(exported, "SELECT string_agg(flow_id[1:9], ',') FROM kto_meta.flows"), "exp_flow_,exp_flow_");
    // The flow's macro and the macro that one calls come along; the spare one does not.
    EXPECT_EQ(scalarIn(exported, "SELECT string_agg(macro_id || ':' || schema_version, ',' ORDER BY macro_id) "
                                 "FROM kto_meta.macros"),
              "m1:1,m2:3");
    EXPECT_EQ(scalarIn(exported, "SELECT string_agg(visualization_id || ':' || chart_type, ',') FROM "
                                 "kto_meta.visualizations"),
              "v1:pie");
    EXPECT_EQ(scalarIn(exported, "SELECT count(*) FROM kto_meta.command_log").toInt(), 0);
    exported.closeProject();
}

// An exported script made from a model's answer that has not run yet is checked before its first run in
// the new project too.
TEST_F(KtoProjectExporterTest, AnAnswersScriptNotYetRunKeepsItsReviewInTheExport) {
    AiScriptReviewStore::markFromAnswer(manager, "s1", "SELECT 1");
    const QString destination = dir.filePath("answers.kto");
    KtoExportSelection selection;
    selection.scripts = {"One", "Two"};
    KtoProjectExporter::exportToNewKto(manager, destination, selection, path, {});
    DuckDbManager exported;
    exported.setOpenLog(&openLog);
    exported.openProject(destination);
    const auto pending = [&](const QString &name) {
        return AiScriptReviewStore::pendingAnswer(
            exported,
            scalarIn(exported, "SELECT script_id FROM kto_meta.sql_scripts WHERE name = '" + name + "'").toString());
    };
    EXPECT_EQ(pending("One"), "SELECT 1");
    EXPECT_EQ(pending("Two"), std::nullopt);
    exported.closeProject();
}

TEST_F(KtoProjectExporterTest, RefusalsAndFailuresLeaveNoFileAndTheSourceOpen) {
    KtoExportSelection none;
    EXPECT_THROW(KtoProjectExporter::exportToNewKto(manager, dir.filePath("n.kto"), none, path, {}),
                 std::runtime_error);
    KtoExportSelection selection;
    selection.tables = {"A"};
    testing::writeBytes(dir.filePath("taken.kto"), "keep");
    try {
        KtoProjectExporter::exportToNewKto(manager, dir.filePath("taken.kto"), selection, path, {});
        ADD_FAILURE();
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "A file already exists at: " + dir.filePath("taken.kto"));
    }
    EXPECT_EQ(testing::readBytes(dir.filePath("taken.kto")), "keep");
    // The second table does not exist: the half-written file is removed.
    selection.tables = {"A", "Missing"};
    EXPECT_ANY_THROW(KtoProjectExporter::exportToNewKto(manager, dir.filePath("half.kto"), selection, path, {}));
    // A cancel ends it the same way.
    AclImportCancelToken token;
    token.requestCancel();
    selection.tables = {"A"};
    EXPECT_THROW(KtoProjectExporter::exportToNewKto(manager, dir.filePath("c.kto"), selection, path, {}, false, &token),
                 AclImportCanceledException);
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    // Nothing of the exports; the lock file, the command-log journal and the log its session marked are the open
    // source project's.
    EXPECT_EQ(files,
              (QStringList{".project.kto.lock", "project.kto", "project.kto.cmdlog", "project.kto.wal", "taken.kto"}));
    EXPECT_EQ(manager.projectPath(), path);
    EXPECT_EQ(scalar("SELECT count(*) FROM A").toInt(), 100);
}

// An export killed before its end leaves its hidden copy with the engine's log, the command-log journal and the lock
// of the process that died; the next open of the project beside it, or the next export into that folder, whatever
// it is named, removes them and says so.
TEST_F(KtoProjectExporterTest, WhatAKilledExportLeftIsRemovedAndSaidByTheNextOpenOrExport) {
    const QString part = dir.filePath(".Quarter.kto.part");
    const QStringList left{".Quarter.kto.part", ".Quarter.kto.part.cmdlog", ".Quarter.kto.part.wal",
                           ProjectFileLock::lockFilePath(part).section('/', -1)};
    const auto killExport = [&] {
        QProcess writer; // a process writing the export's copy, killed while it writes
        writer.start(test::toolsDir() + "/project-writer/kto_project_writer", {part, "script", "after:1"});
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &each : left)
            ASSERT_TRUE(files.contains(each)) << each.toStdString() << " in " << files.join(' ').toStdString();
    };
    const auto expectRemovedAndSaid = [&](const QStringList &notes) {
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &each : left)
            EXPECT_FALSE(files.contains(each)) << each.toStdString();
        ASSERT_EQ(notes.size(), 1) << notes.join('\n').toStdString();
        EXPECT_TRUE(notes.first().startsWith(
            "An earlier export to Quarter.kto was cut short and left its unfinished copy (.Quarter.kto.part, "
            ".Quarter.kto.part.wal, .Quarter.kto.part.cmdlog, "))
            << notes.first().toStdString();
        EXPECT_TRUE(notes.first().endsWith(" MB); it was removed.")) << notes.first().toStdString();
    };

    killExport();
    manager.closeProject();
    manager.openProject(path);
    QStringList said = manager.takeOpenWarnings();
    expectRemovedAndSaid(said);

    killExport();
    KtoExportSelection selection;
    selection.tables = {"A"};
    expectRemovedAndSaid(KtoProjectExporter::exportToNewKto(manager, dir.filePath("Year.kto"), selection, path, {}));
    EXPECT_EQ(KtoProjectExporter::exportToNewKto(manager, dir.filePath("Quarter.kto"), selection, path, {}),
              QStringList())
        << "said once";
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Quarter.kto")));
    EXPECT_EQ(manager.projectPath(), path);
}

TEST_F(KtoProjectExporterTest, SecretsGoOnlyWhenChosenAndOnlyThoseTheExportUses) {
    DpapiSecretEncryption &mine = DpapiSecretEncryption::instance();
    SecretsRepository(mine).addSecret(manager, "Api", KtoSecretType::password, "p", {}, {});
    SecretsRepository(mine).addSecret(manager, "Unused", KtoSecretType::password, "u", {}, {});
    manager.execute("UPDATE kto_meta.macros SET flow_json = '{\"tasks\":[],\"x\":\"{{SECRET.Api.Password}}\"}' "
                    "WHERE macro_id = 'm2'");
    KtoExportSelection selection;
    selection.flows = {"Main"};
    for (const bool choose : {false, true}) {
        const QString destination = dir.filePath(choose ? "with.kto" : "without.kto");
        KtoProjectExporter::exportToNewKto(manager, destination, selection, path, {}, choose);
        DuckDbManager exported;
        exported.setOpenLog(&openLog);
        exported.openProject(destination);
        QStringList names;
        for (const KtoSecret &secret : SecretsRepository(mine).listSecrets(exported))
            names.append(secret.secretName);
        EXPECT_EQ(names, choose ? QStringList{"Api"} : QStringList{});
        exported.closeProject();
    }
}

TEST(KtoProjectExporterTextTest, SizesAndOutputPaths) {
    const std::pair<qint64, QString> sizes[] = {{-5, "0 B"},          {1023, "1023 B"},     {1536, "1.5 KB"},
                                                {131072, "128.0 KB"}, {1048576, "1.00 MB"}, {3221225472, "3.00 GB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(KtoProjectExporter::formatBytes(bytes), text);
    EXPECT_EQ(KtoProjectExporter::resolveOutputPath("/out", " Q3 extract ", "P_Extract.kto"), "/out/Q3 extract.kto");
    EXPECT_EQ(KtoProjectExporter::resolveOutputPath("/out", "Q3.KTO", "P_Extract.kto"), "/out/Q3.KTO");
    EXPECT_EQ(KtoProjectExporter::resolveOutputPath("/out", "  ", "P_Extract.kto"), "/out/P_Extract.kto");
}

TEST(KtoProjectExporterMacrosTest, FollowsMacroCallsOnceEach) {
    const QHash<QString, QString> macros = {{"m1", flowCalling("m2")}, {"m2", flowCalling("m1")}, {"m3", "{}"}};
    EXPECT_EQ(KtoProjectExporter::macrosCalledBy({flowCalling("m1"), "not json", "{\"tasks\":[{}]}"},
                                                 [&](const QString &id) { return macros.value(id); }),
              (QStringList{"m1", "m2"}));
}

} // namespace
} // namespace kto
