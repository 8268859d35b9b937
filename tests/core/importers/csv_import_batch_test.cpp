// Saved flows of Import Data and Extract Data run unattended by the real binary: the import's fields are
// restored from the file as the engine names its columns, and the rows equal the engine's own read.

#include "importers/csv/csv_import_task_encoding.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "text/count_text.h"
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

// A flow "Nightly" of one Import Data task reading `file` into "Imported", run unattended by the real binary.
class CsvFlowBatchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project = dir.filePath(QStringLiteral("Quoting.kto"));

    struct Run {
        int exitCode = -1;
        QString output;
    };
    Run runImportFlow(const QString &file, const QString &keptTable = {}, const FieldList &fields = {}) {
        {
            DuckDbManager manager;
            manager.openProject(project);
            QuindleSchemaInitializer::createQuindleSchema(manager);
            manager.execute("DELETE FROM kto_meta.flows");
            manager.execute("DROP TABLE IF EXISTS Imported");
            if (!keptTable.isEmpty())
                manager.execute(keptTable);
            RaruzazizTask import({.id = "i",
                                  .type = "Import Data",
                                  .name = "Import",
                                  .icon = {},
                                  .position = QPointF(0, 0),
                                  .inputData = encodeCsvImportTaskInputData(file, ",", 0),
                                  .outputTableName = "Imported"});
            if (!fields.isEmpty())
                import.setOutputFields(fields);
            manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', ?)",
                            {dumpJson(FlowDocument::build({.tasks = {import}}, FlowSaveMode::quindle))});
            manager.closeProject();
        }
        QProcess process;
        process.setProcessEnvironment(test::batchEnvironment(dir.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(test::korvelBinary(), {project, "--run-flow", "Nightly", "--batch"});
        EXPECT_TRUE(process.waitForFinished(test::slowBuildMs(120000)));
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }
    QStringList query(const QString &sql) {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList out = texts(manager.query(sql));
        manager.closeProject();
        return out;
    }
};

// Many real files quote a name or an amount only now and then: a quote far past the lines the engine looks at to
// learn the file's dialect reads as a quote, where the run failed with the engine's list of options.
TEST_F(CsvFlowBatchTest, AQuotedFieldPastTheEnginesSampleImports) {
    QByteArray text = "id,name,amount\n";
    for (int i = 1; i < 40000; ++i)
        text += i == 30001 ? QByteArray("30001,\"Smith, John\",\"1,234.50\"\n")
                           : QByteArray::number(i) + ",Name " + QByteArray::number(i) + ",7\n";
    const QString file = kto::testing::writeBytes(dir.filePath("late_quote.csv"), text);
    const Run run = runImportFlow(file);
    EXPECT_EQ(run.exitCode, 0) << run.output.right(3000).toStdString();
    EXPECT_EQ(query("SELECT count(*) FROM Imported"), QStringList{"39999"});
    EXPECT_EQ(query("SELECT name || '|' || amount FROM Imported WHERE id = 30001"),
              QStringList{"Smith, John|1,234.50"});
}

// A line with a field too many or too few, or one whose quote nothing closes, is named in the user's words, near the
// top of the file as far into it, with what it holds and what became of the table, and none of the engine's options
// the import does not have.
TEST_F(CsvFlowBatchTest, ARaggedLineIsNamedWithWhatItHoldsAndTheOldTableKept) {
    const struct {
        const char *what;
        int line;           // the ragged line, counted from the header line as 1
        const char *ragged; // what it holds
        const char *said;
    } cases[] = {
        {"a field too many near the top", 12, "11,Smith, John,5", "has 4 fields where its header line has 3"},
        {"a field too few far into the file", 30002, "30001,Smith", "has 2 fields where its header line has 3"},
        {"a quote opened far into the file and never closed", 30002, "30001,\"Smith,7",
         "opens a quoted field that no later quote closes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray text = "id,name,amount\n";
        for (int i = 1; i < 40000; ++i)
            text += i + 1 == c.line ? QByteArray(c.ragged) + "\n"
                                    : QByteArray::number(i) + ",\"Name " + QByteArray::number(i) + "\",7\n";
        const QString file = kto::testing::writeBytes(dir.filePath("ragged.csv"), text);
        const Run run = runImportFlow(file, "CREATE TABLE Imported AS SELECT 'old' AS kept");
        EXPECT_NE(run.exitCode, 0);
        const QString said = QStringLiteral("Line %1 of the CSV file \"%2\" %3, so nothing was imported: table "
                                            "\"Imported\" is as it was before. Line %1 reads: %4")
                                 .arg(groupedCount(c.line), file, c.said, c.ragged);
        EXPECT_TRUE(run.output.contains(said)) << run.output.right(3000).toStdString();
        EXPECT_FALSE(run.output.contains("Possible fixes")) << run.output.right(3000).toStdString();
        EXPECT_FALSE(run.output.contains("strict_mode")) << run.output.right(3000).toStdString();
        EXPECT_EQ(query("SELECT kept FROM Imported"), QStringList{"old"});
    }
}

// Only the Numeric columns whose amounts need more than 18 digits are stored wide, however many such amounts the file
// holds in them, up to the 2,048 whose lines are looked at; past those, every Numeric column that might hold one is.
TEST_F(CsvFlowBatchTest, OnlyTheColumnsWhoseAmountsNeedItAreStoredWide) {
    const FieldList fields = {AclField("id", "Character", 1, 10), AclField("quantity", "Numeric", 2, 24, 0),
                              AclField("unit_price", "Numeric", 3, 24, 3), AclField("amount", "Numeric", 4, 24, 2)};
    const struct {
        int wideAmounts;
        const char *types; // quantity, unit_price, amount
    } cases[] = {
        {40, "DECIMAL(18,0) DECIMAL(18,3) DECIMAL(38,2)"},
        {2100, "DECIMAL(38,0) DECIMAL(38,3) DECIMAL(38,2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wideAmounts);
        QByteArray text = "id,quantity,unit_price,amount\n";
        for (int i = 1; i <= 3000; ++i)
            text += QByteArray::number(i) + "," + QByteArray::number(i % 50) + ",12.345," +
                    (i <= c.wideAmounts ? "1234567890123456789012" + QByteArray::number(i % 10) + ".45" : "17.50") +
                    "\n";
        const QString file = kto::testing::writeBytes(dir.filePath("wide.csv"), text);
        const Run run = runImportFlow(file, {}, fields);
        EXPECT_EQ(run.exitCode, 0) << run.output.right(3000).toStdString();
        EXPECT_EQ(query("SELECT string_agg(data_type, ' ' ORDER BY ordinal_position) FROM information_schema.columns "
                        "WHERE table_name = 'Imported' AND column_name <> 'id'"),
                  QStringList{c.types});
        EXPECT_EQ(query("SELECT amount::VARCHAR FROM Imported WHERE id = '7'"),
                  QStringList{"12345678901234567890127.45"});
        EXPECT_EQ(query("SELECT count(*) FROM Imported WHERE amount IS NULL OR quantity IS NULL OR unit_price IS NULL"),
                  QStringList{"0"});
    }
}

} // namespace
