// Delimited files whose header line is not clean, each imported by a flow (Import Data, then Extract
// Data of every predicted field) and compared with the engine's own read of the same file.

#include "../project/project_fixture.h"
#include "importers/csv/csv_engine_columns.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_importer.h"
#include "propagation/field_propagation_manager.h"
#include "runner/flow_runner.h"
#include "support/test_paths.h"
#include "text/sql_text.h"
#include "support/recording_notices.h"

#include <QDir>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using Notices = kto::test::RecordingNotices;

QString fixture(const QString &name) {
    return QDir(kto::test::fixturesDir()).filePath(QStringLiteral("import/csv_headers/") + name);
}

// The brackets make the read usable both after DESCRIBE and after FROM. Reading every column as
// text keeps type detection from changing values such as 1.50 before they are compared.
QString engineRead(const QString &path, const QString &delimiter) {
    return QStringLiteral("(SELECT * FROM read_csv(") + duckDbSqlStringLiteral(path) + QStringLiteral(", delim=") +
           duckDbSqlStringLiteral(delimiter) + QStringLiteral(", header=true, all_varchar=true))");
}

QStringList texts(const ResultRows &rows) {
    QStringList out;
    for (const ResultRow &row : rows) {
        QStringList values;
        // NULL is written out because toString() gives an empty string for it, which would make it
        // look the same as an empty field.
        for (const QVariant &value : row.values())
            values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
        out.append(values.join(QLatin1Char('|')));
    }
    return out;
}

// Used mostly on DESCRIBE, whose first column holds the column names in table order.
QStringList firstColumn(const ResultRows &rows) {
    QStringList out;
    for (const ResultRow &row : rows)
        out.append(row.values().first().toString());
    return out;
}

class CsvHeaderFlowTest : public ProjectFixture {
protected:
    Notices notices;
    QList<RaruzazizTask> tasks;
    QList<TaskConnection> connections{{.sourceTaskId = "i", .targetTaskId = "e"}};

    // The flow as the canvas holds it after loading: the import's fields restored by propagation, the
    // extract picking every field it was handed.
    void buildFlow(const QString &inputData) {
        tasks = {RaruzazizTask({.id = "i",
                                .type = "Import Data",
                                .name = "Import",
                                .icon = {},
                                .position = QPointF(0, 0),
                                .inputData = inputData,
                                .outputTableName = "Imported"}),
                 RaruzazizTask({.id = "e",
                                .type = "Extract Data",
                                .name = "Pick",
                                .icon = {},
                                .position = QPointF(0, 100),
                                .outputTableName = "Extracted"})};
        // The import task is built without output fields, so propagation has to fill them before
        // their names can be picked below.
        FieldPropagationManager::reconcileWorkflowFieldPropagation(tasks, connections, {});
        QStringList picked;
        for (const AclField &field : tasks[0].getOutputFields())
            picked.append(field.name());
        tasks[1].inputData = picked.join(QLatin1Char(','));
    }

    // Runs the tasks as they stand now, so a test can edit fields between buildFlow and this call.
    // Notices add up over several runs; clear them before a second one if the exact list is
    // checked.
    std::optional<TrackedRunResult> run() {
        FlowRunRequest request;
        request.flow.tasks = tasks;
        request.flow.connections = connections;
        request.projectPath = path;
        request.flowId = "F";
        request.tracked = false;
        FlowRunHooks hooks;
        hooks.notices = &notices;
        return runFlow(manager, request, hooks);
    }
};

TEST_F(CsvHeaderFlowTest, EveryUncleanHeaderImportsAsTheEngineReadsIt) {
    const std::pair<const char *, const char *> files[] = {
        {"blank_padded_names.csv", ","},
        {"non_ascii_padded_names.csv", ","},
        {"empty_name.csv", ","},
        {"quoted_empty_name.csv", ","},
        {"empty_first_line.csv", ","},
        {"data_row_first.csv", ","},
        {"header_line_break.csv", ","},
        {"first_row_line_break.csv", ","},
        {"trailing_delimiter_rows.csv", ","},
        {"trailing_delimiter_header.csv", ","},
        {"rows_longer_than_header.csv", ","},
        {"duplicate_names.csv", ","},
        {"semicolon_padded.csv", ";"},
    };
    for (const auto &[name, delimiter] : files) {
        SCOPED_TRACE(name);
        const QString file = fixture(name);
        buildFlow(encodeCsvImportTaskInputData(file, delimiter, 0));
        const QString engine = engineRead(file, delimiter);
        // The expected names come from a separate in-memory database, so nothing in the project
        // can influence them.
        const QStringList engineNames = firstColumn(DuckDbManager::queryEphemeral("DESCRIBE " + engine));
        // Without this, an engine that returned no names would agree with a prediction that is
        // empty too.
        ASSERT_FALSE(engineNames.isEmpty());

        QStringList predicted;
        for (const AclField &field : tasks[1].getOutputFields())
            predicted.append(field.name());
        EXPECT_EQ(predicted, engineNames); // what the tasks downstream are told

        notices.texts.clear();
        run();
        // This has to stop the test: after a failed run, Extracted could still be the table of the
        // previous file, and the checks below would compare the wrong rows.
        ASSERT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
        EXPECT_EQ(firstColumn(manager.query("DESCRIBE Extracted")), engineNames);
        // A table has no fixed row order, so both sides are sorted by all columns. That gives the
        // same order only because the columns were just found to be equal.
        EXPECT_EQ(texts(manager.query("SELECT * FROM Extracted ORDER BY ALL")),
                  texts(DuckDbManager::queryEphemeral("SELECT * FROM " + engine + " ORDER BY ALL")));

        // The wizard's import reads the names on the project's connection, not the flow's private one.
        CsvImporter importer;
        // The import gets the predicted names as its column model, so a wrong prediction would
        // also show up on this path.
        importer.import(manager, {.kind = "CSV",
                                  .tableName = "Direct",
                                  .configuration = encodeCsvImportTaskInputData(file, delimiter, 0),
                                  .columns = ImportColumnModel(predicted)});
        EXPECT_EQ(firstColumn(manager.query("DESCRIBE Direct")), engineNames);
        EXPECT_EQ(texts(manager.query("SELECT * FROM Direct ORDER BY ALL")),
                  texts(manager.query("SELECT * FROM Extracted ORDER BY ALL")));
    }
    // A NUL in a name is refused as one in a value is, where the name was cut at it ("a" for "a\0b").
    const QString nul = fixture("nul_in_header.csv");
    buildFlow(encodeCsvImportTaskInputData(nul, ",", 0));
    notices.texts.clear();
    run();
    // The notice only says that the run stopped; the cause is in the command log, where the
    // highest log_id is the latest error.
    EXPECT_EQ(notices.texts, QStringList{"SQL execution stopped due to an error. Downstream tasks were not run."});
    const QStringList errors = firstColumn(
        manager.query("SELECT error_message FROM kto_meta.command_log WHERE status = 'error' ORDER BY log_id DESC"));
    ASSERT_FALSE(errors.isEmpty());
    // Bytes are counted from 1: the letter a is byte 1 and the NUL after it is byte 2.
    EXPECT_TRUE(errors.first().contains("Line 1 of the CSV file \"" + nul + "\" holds a NUL byte (byte 2 of the file)"))
        << errors.first().toStdString();
}

TEST_F(CsvHeaderFlowTest, TypedFieldsReadTheirOwnColumnWhateverTheHeaderSays) {
    // Repeated names: each field takes its own column, never the first one twice.
    const QString file = dir.filePath("repeats.csv");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Amount,Amount, Amount \n1.5,20,x\n2,30,y\n");
    // Closing flushes the file, which must be complete before buildFlow reads its header.
    out.close();
    buildFlow(encodeCsvImportTaskInputData(file, ",", 0));
    ASSERT_EQ(tasks[0].getOutputFields().size(), 3);
    // As a split of the header line named them.
    tasks[0].setOutputFields({AclField("Amount", "Numeric", 1, 12, 1), AclField("Amount", "Numeric", 2, 12, 0),
                              AclField(" Amount ", "Character", 3, 50)});
    // The names picked by buildFlow belong to the fields that were just replaced. With empty input
    // data the extract takes every field.
    tasks[1].inputData = {};
    run();
    ASSERT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    // The cast to text makes the decimals visible: the first field has one decimal place, so the 2
    // in the file comes back as 2.0, while the second has none and 20 stays 20. An x under the
    // third field shows that it read the third column.
    EXPECT_EQ(texts(manager.query("SELECT COLUMNS(*)::VARCHAR FROM Imported ORDER BY 1")),
              (QStringList{"1.5|20|x", "2.0|30|y"}));
    // The table carries the engine's names, not the fields' own. The padded third name is trimmed
    // to Amount, which makes it a repeat as well, so it gets the suffix _2.
    EXPECT_EQ(firstColumn(manager.query("DESCRIBE Imported")), (QStringList{"Amount", "Amount_1", "Amount_2"}));
}

TEST_F(CsvHeaderFlowTest, FieldsSavedFromAHandSplitHeaderStillFindTheirColumns) {
    // A flow saved before the engine named the columns: padded and empty names, by position.
    const QString file = fixture("empty_name.csv");
    // The header has an empty second name, which the engine calls column1 because it counts from
    // 0.
    buildFlow(encodeCsvImportTaskInputData(file, ",", 0));
    tasks[0].setOutputFields(
        {AclField("a", "Character", 1, 50), AclField("", "Character", 2, 50), AclField("c", "Numeric", 3, 50, 0)});
    tasks[1].inputData = {};
    run();
    ASSERT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    EXPECT_EQ(texts(manager.query("SELECT * FROM Extracted")), QStringList{"1|2|3"});
    // The saved field with the empty name found its column through position 2 and takes the
    // engine's name for it.
    EXPECT_EQ(firstColumn(manager.query("DESCRIBE Extracted")), (QStringList{"a", "column1", "c"}));

    // Neither lookup can work for zz: no column has that name, and position 9 is beyond the three
    // columns. The run must fail and list the names that do exist.
    tasks[0].setOutputFields({AclField("a", "Character", 1, 50), AclField("zz", "Character", 9, 50)});
    notices.texts.clear();
    run();
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts.first().contains("Column \"zz\" is not in the CSV file \"" + file +
                                               "\" (its columns: a, column1, c)."))
        << notices.texts.first().toStdString();
}

TEST_F(CsvHeaderFlowTest, BracesInTheHeaderAreNamesNotVariables) {
    const QString file = dir.filePath("braces.csv");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("{{var}},Amount,\"it's {{a.b}} \\ {x}\"\n1,2,3\n");
    out.close();
    tasks = {RaruzazizTask({.id = "i",
                            .type = "Import Data",
                            .name = "Import",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = encodeCsvImportTaskInputData(file, ",", 0),
                            .outputTableName = "Imported"})};
    FieldPropagationManager::reconcileWorkflowFieldPropagation(tasks, {}, {});
    ASSERT_EQ(tasks[0].getOutputFields().size(), 3);
    // The fixture's connection leads to the extract task, which this flow does not have.
    connections.clear();
    run();
    // Success shows that {{var}} was not looked up as a variable, which is not defined anywhere in
    // this test.
    ASSERT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    EXPECT_EQ(firstColumn(manager.query("DESCRIBE Imported")),
              (QStringList{"{{var}}", "Amount", "it's {{a.b}} \\ {x}"}));
    EXPECT_EQ(texts(manager.query("SELECT * FROM Imported")), QStringList{"1|2|3"});
}

TEST_F(CsvHeaderFlowTest, AFileTheEngineCannotSniffFailsNamingTheFileAndItsRaggedLine) {
    const QString file = fixture("unreadable_ragged.csv");
    // The two overloads read the names on a private connection and on the project's own; both must
    // fail with the same text.
    const std::function<void()> reads[] = {[&] { readCsvEngineColumnNames(file, ",", 0); },
                                           [&] { readCsvEngineColumnNames(manager, file, ",", 0); }};
    for (const auto &read : reads) {
        try {
            read();
            // FAIL records the failure and returns from the test without throwing a
            // std::runtime_error, so the handler below cannot swallow it.
            FAIL() << "the engine read a file it cannot read";
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("Error when sniffing file \"" + file + "\""))
                << error.what();
        }
    }
    tasks = {RaruzazizTask({.id = "i",
                            .type = "Import Data",
                            .name = "Import",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = encodeCsvImportTaskInputData(file, ",", 0),
                            .outputTableName = "Imported"})};
    // The field is set by hand and propagation is not run, because no names can be read from this
    // header. The run thus gets as far as the import itself.
    tasks[0].setOutputFields({AclField("a", "Character", 1, 50)});
    connections.clear();
    // The result is kept here because the notice only starts with a general sentence; the line
    // with the wrong field count is in the run's first error.
    const std::optional<TrackedRunResult> result = run();
    ASSERT_TRUE(result);
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts.first().startsWith("SQL execution stopped")) << notices.texts.first().toStdString();
    // Its ragged line is named in the user's words.
    const QString error = result->run.firstError.value_or(QString());
    EXPECT_TRUE(error.contains("Line 2 of the CSV file \"" + file + "\" has 2 fields where its header line has 3"))
        << error.toStdString();
    // A failed import must not leave an empty or half-filled table behind.
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'Imported'").toInt(), 0);
}

} // namespace
