// Saved flows of Import Data and Extract Data run unattended by the real binary: the import's fields are
// restored from the file as the engine names its columns, and the rows equal the engine's own read.

#include "importers/csv/csv_import_task_encoding.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/test_paths.h"
#include "text/sql_text.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QStringList texts(const ResultRows &rows) {
    QStringList out;
    for (const ResultRow &row : rows) {
        QStringList values;
        for (const QVariant &value : row.values())
            values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
        out.append(values.join(QLatin1Char('|')));
    }
    return out;
}

TEST(CsvImportBatch, SavedFlowsImportUncleanHeadersAsTheEngineReadsThem) {
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("Import.kto"));
    const QString fixtures = QDir(kto::test::fixturesDir()).filePath(QStringLiteral("import/csv_headers/"));
    // Each flow: the file, and the fields its Extract picks by the names a user sees after the import.
    const QList<std::pair<QString, QString>> flows = {
        {"blank_padded_names.csv", "c,bla,x y"},
        {"duplicate_names.csv", "A_2,a"},
        {"trailing_delimiter_header.csv", "column2,a"},
        {"header_line_break.csv", "b"},
    };
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        for (qsizetype i = 0; i < flows.size(); ++i) {
            const RaruzazizTask import({.id = "i",
                                        .type = "Import Data",
                                        .name = "Import",
                                        .icon = {},
                                        .position = QPointF(0, 0),
                                        .inputData = encodeCsvImportTaskInputData(fixtures + flows[i].first, ",", 0),
                                        .outputTableName = QStringLiteral("In%1").arg(i)});
            const RaruzazizTask extract({.id = "e",
                                         .type = "Extract Data",
                                         .name = "Pick",
                                         .icon = {},
                                         .position = QPointF(0, 100),
                                         .inputData = flows[i].second,
                                         .outputTableName = QStringLiteral("Out%1").arg(i)});
            const Json flow = FlowDocument::build(
                {.tasks = {import, extract}, .connections = {{.sourceTaskId = "i", .targetTaskId = "e"}}},
                FlowSaveMode::quindle);
            manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)",
                            {QStringLiteral("f%1").arg(i), QStringLiteral("Flow %1").arg(i), dumpJson(flow)});
        }
        manager.closeProject();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    for (qsizetype i = 0; i < flows.size(); ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(kto::test::korvelBinary(), {project, "/f", QStringLiteral("Flow %1").arg(i), "--batch"});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << flows[i].first.toStdString() << "\n"
                                         << QString::fromUtf8(process.readAll()).toStdString();
    }
    DuckDbManager manager;
    manager.openProject(project);
    for (qsizetype i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE(flows[i].first.toStdString());
        QStringList picked;
        for (const QString &name : flows[i].second.split(','))
            picked.append(sqlQuoteIdentifier(name));
        const QString engine = "SELECT " + picked.join(", ") + " FROM read_csv(" +
                               duckDbSqlStringLiteral(fixtures + flows[i].first) +
                               ", delim=',', header=true, all_varchar=true) ORDER BY ALL";
        EXPECT_EQ(texts(manager.query(QStringLiteral("SELECT * FROM Out%1 ORDER BY ALL").arg(i))),
                  texts(DuckDbManager::queryEphemeral(engine)));
    }
    manager.closeProject();
}

} // namespace
