// Damaged or odd sources in unattended runs of the real program: each is refused fast, saying plainly why, with
// the refusal in the project's log, and no table is made; or what can be read comes in, and the run says what
// could not.

#include "../xlsx/hand_zipped_workbook.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/excel/excel_import_config.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "text/json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace kto;

namespace {

class DamagedSourcesBatchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project = dir.filePath("Damaged.kto");

    QString write(const QString &name, const QByteArray &bytes) {
        return kto::testing::writeBytes(dir.filePath(name), bytes);
    }

    // Saves a flow "Nightly" of the one Import Data task `task`.
    void saveFlow(const RaruzazizTask &task) {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("DELETE FROM kto_meta.flows");
        const Json flow = FlowDocument::build({.tasks = {task}}, FlowSaveMode::quindle);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', ?)",
                        {dumpJson(flow)});
        manager.closeProject();
    }

    static RaruzazizTask importTask(const QString &inputData) {
        return RaruzazizTask({.id = "i",
                              .type = "Import Data",
                              .name = "Import",
                              .icon = {},
                              .position = QPointF(0, 0),
                              .inputData = inputData,
                              .outputTableName = "Imported"});
    }

    struct Run {
        int exitCode = -1;
        QString output;
        qint64 ms = 0;
    };
    // Saves a script "Nightly" of `body`.
    void saveScript(const QString &body) {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, engine, body, created_at, updated_at) "
                        "VALUES ('s', 'Nightly', 'duckdb', ?, now(), now())",
                        {body});
        manager.closeProject();
    }

    // Runs the flow "Nightly", or with "--run-script" the script.
    Run runBatch(const QString &what = "--run-flow") {
        QProcess process;
        process.setProcessEnvironment(test::batchEnvironment(dir.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(test::korvelBinary(), {project, what, "Nightly", "--batch"});
        EXPECT_TRUE(process.waitForFinished(test::slowBuildMs(120000)));
        return {process.exitCode(), QString::fromUtf8(process.readAll()), clock.elapsed()};
    }

    // The log rows of the run and whether it left the table.
    QStringList logRows(bool *tableMade) {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList rows;
        for (const ResultRow &row :
             manager.query("SELECT status || ': ' || coalesce(error_message, '') FROM kto_meta.command_log ORDER BY 1"))
            rows.append(row.values().first().toString());
        *tableMade = !manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'Imported'").isEmpty();
        manager.closeProject();
        return rows;
    }

    // The run made no table, and the command log holds an error row with the refusal.
    void expectNoTableAndAnErrorRow(const QString &refusal) {
        bool made = true;
        const QStringList rows = logRows(&made);
        EXPECT_FALSE(made);
        EXPECT_TRUE(std::any_of(rows.cbegin(), rows.cend(), [&](const QString &row) {
            return row.startsWith("error") && row.contains(refusal);
        })) << rows.join("\n").toStdString();
    }
};

// Each source is refused within seconds, saying what is wrong with it in words, the run fails and its log keeps the
// refusal. A header followed by 256 MB of NUL bytes held the engine's dialect sniff for 23 s and 600 MB, to fail
// with a text about dialects and no log row; a 100 MB field failed with "Actual Size:0 bytes".
TEST_F(DamagedSourcesBatchTest, ADamagedDelimitedFileIsRefusedFastAndLogged) {
    const struct {
        const char *what;
        QByteArray head;
        qint64 nulTail; // a run of NUL bytes after the head, as a hole in the file
        const char *refusal;
    } cases[] = {
        {"a header, then NUL bytes", "id,name\n", qint64(256) << 20,
         "Line 2 of the CSV file \"%1\" holds only NUL bytes (from byte 9 on)"},
        {"a field of 8 MB", "id,name\n1," + QByteArray(8 << 20, 'x') + "\n2,b\n", 0,
         "Line 2 of the CSV file \"%1\" is 8,388,610 bytes long; a line may hold 1,999,999 bytes at most"},
        {"a field of 3 MB, past what the sniff reads",
         "id,name\n" + QByteArray("1,a\n").repeated(1500000) + "2," + QByteArray(3 << 20, 'x') + "\n", 0,
         "Line 1,500,002 of the CSV file \"%1\" is 3,145,730 bytes long"},
        {"a field of 1 MB of NUL bytes", "id,name\n1,a\n2," + QByteArray(1 << 20, '\0') + "\n", 0,
         "Line 3 of the CSV file \"%1\" holds a NUL byte (byte 15 of the file)"},
        {"one NUL byte among a field's text", "id,name\n1,a\n2,b" + QByteArray(1, '\0') + "c\n", 0,
         "Line 3 of the CSV file \"%1\" holds a NUL byte (byte 16 of the file)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = write("damaged.csv", c.head);
        if (c.nulTail > 0) {
            QFile grow(file);
            ASSERT_TRUE(grow.open(QIODevice::ReadWrite) && grow.resize(grow.size() + c.nulTail));
        }
        saveFlow(importTask(encodeCsvImportTaskInputData(file, ",", 0)));
        const Run run = runBatch();
        EXPECT_NE(run.exitCode, 0);
        EXPECT_LT(run.ms, test::slowBuildMs(10000));
        const QString refusal = QString::fromLatin1(c.refusal).arg(file);
        EXPECT_TRUE(run.output.contains(refusal)) << run.output.right(2000).toStdString();
        expectNoTableAndAnErrorRow(refusal);
    }
}

// A type a hand-written JSON configuration misspells ("Numeric" for "numeric") loaded its column as text without a
// word; it is refused, naming the column and the type, and no table is made.
TEST_F(DamagedSourcesBatchTest, AJsonTypeTheImportDoesNotKnowIsRefusedNamingIt) {
    const QString file = write("amounts.json", R"([{"id": "1", "amount": "12.50"}, {"id": "2", "amount": "7"}])");
    const Json config{{"filePath", toStd(file)},
                      {"tableName", "Imported"},
                      {"columnNames", Json::array({"id", "amount"})},
                      {"columnTypes", Json::array({"string", "Numeric"})}};
    saveScript("IMPORT JSON INTO \"Imported\" FROM CONFIG '" + QString::fromStdString(config.dump()) + "';");
    const Run run = runBatch("--run-script");
    EXPECT_EQ(run.exitCode, 5) << run.output.toStdString();
    const QString refusal = "The column \"amount\" has the type \"Numeric\", which is not one of \"string\", "
                            "\"numeric\", \"date\", \"datetime\" or \"ignore\" (in lower case), so nothing was "
                            "imported.";
    EXPECT_TRUE(run.output.contains(refusal)) << run.output.toStdString();
    expectNoTableAndAnErrorRow(refusal);
}

// A file whose lines end in CRLF and LF mixed (a quoted field holding a CRLF of its own) imports every row exactly,
// where the run failed with the engine's sniffing error and its list of possible fixes.
TEST_F(DamagedSourcesBatchTest, ACsvOfMixedLineEndsImportsEveryRowExactly) {
    const QString file = write("mixed.csv", "id,name,amount\r\n1,a,5\n2,b,6\r\n3,\"c\r\nd\",7\n4,e,8\r\n5,f,9");
    saveFlow(importTask(encodeCsvImportTaskInputData(file, ",", 0)));
    const Run run = runBatch();
    EXPECT_EQ(run.exitCode, 0) << run.output.right(2000).toStdString();
    DuckDbManager manager;
    manager.openProject(project);
    QStringList rows;
    for (const ResultRow &row : manager.query(
             "SELECT id::VARCHAR || '|' || hex(name) || '|' || hex(amount::VARCHAR) FROM Imported ORDER BY id"))
        rows.append(row.values().first().toString());
    manager.closeProject();
    EXPECT_EQ(rows.join(" ").toStdString(), "1|61|35 2|62|36 3|630D0A64|37 4|65|38 5|66|39");
}

// A placeholder whose value holds a NUL character fails its statement naming the placeholder, where the statement
// ran with the value cut at the NUL.
TEST_F(DamagedSourcesBatchTest, APlaceholderValueHoldingANulCharacterIsRefused) {
    saveScript("SET VARIABLE vName = 'ab' || chr(0) || 'cd';\n"
               "CREATE TABLE Named AS SELECT '{{vName}}' AS name;\n");
    const Run done = runBatch("--run-script");
    const QString &output = done.output;
    EXPECT_NE(done.exitCode, 0);
    EXPECT_TRUE(output.contains("The value of {{vName}} holds a NUL character (at position 3)"))
        << output.right(2000).toStdString();
    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'Named'").isEmpty());
    manager.closeProject();
}

// A placeholder of a megabyte is shown by its start in the run's lines, where each statement printed its text before
// and after the placeholders were resolved in full, two megabytes.
TEST_F(DamagedSourcesBatchTest, AHugePlaceholderValueIsShownByItsStart) {
    saveScript("SET VARIABLE vBig = repeat('x', 1000000);\n"
               "CREATE TABLE Big AS SELECT length('{{vBig}}') AS n;\n");
    const Run done = runBatch("--run-script");
    const QString &output = done.output;
    EXPECT_EQ(done.exitCode, 0) << output.right(2000).toStdString();
    EXPECT_LT(output.size(), 20000);
    EXPECT_TRUE(output.contains("more characters)")) << output.right(2000).toStdString();
    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_EQ(manager.query("SELECT n FROM Big").first().values().first().toLongLong(), 1000000); // the value whole
    manager.closeProject();
}

// A Parquet file whose footer is damaged fails the run saying so in words, where the engine's "don't know what
// type:" or "TProtocolException: Invalid data" was the whole message.
TEST_F(DamagedSourcesBatchTest, AParquetFileWithADamagedFooterFailsTheRunInWords) {
    const QString file = dir.filePath("orders.parquet");
    DuckDbManager::queryEphemeral("COPY (SELECT range AS id, 'x' || range AS note FROM range(100)) TO '" + file +
                                  "' (FORMAT PARQUET)");
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    const qint32 footer = qFromLittleEndian<qint32>(bytes.constData() + bytes.size() - 8);
    QRandomGenerator random(7);
    for (qint64 i = bytes.size() - 8 - footer; i < bytes.size() - 8; ++i)
        bytes[i] = char(random.bounded(256));
    damaged.seek(0);
    damaged.write(bytes);
    damaged.close();
    saveFlow(importTask(encodeParquetImportTaskInputData(file)));
    const Run run = runBatch();
    EXPECT_EQ(run.exitCode, 5) << run.output.right(2000).toStdString();
    const QString refusal = "The Parquet file \"" + file +
                            "\" cannot be read: its metadata (the footer at its end, "
                            "which names its columns) is damaged, or it is no Parquet file. Nothing was imported.";
    EXPECT_TRUE(run.output.contains(refusal)) << run.output.right(2000).toStdString();
    EXPECT_FALSE(run.output.contains("don't know what type")) << run.output.right(2000).toStdString();
    expectNoTableAndAnErrorRow(refusal);
}

// A "report" of random bytes fails the run saying it is no text, where it imported as thousands of garbage rows
// under success.
TEST_F(DamagedSourcesBatchTest, AReportOfRandomBytesFailsTheRun) {
    QRandomGenerator random(107);
    QByteArray noise(1 << 20, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QString file = write("noise.txt", noise);
    ReportReaderController controller;
    controller.loadReportFromText("  00101  Hammer   12\n  00102  Saw      13\n", file);
    controller.addFilter({LineType::data, 2, "     ", MatchType::numeric});
    controller.createField("Item", 2, 7, LineType::data, "String");
    controller.createField("Description", 9, 17, LineType::data, "String");
    RaruzazizTask task = importTask("PRINT_REPORT");
    task.printReportJson = generatePrintReportJsonForConfig(controller);
    saveFlow(task);
    const Run run = runBatch();
    EXPECT_NE(run.exitCode, 0);
    const QString refusal = "The report noise.txt is not text: ";
    EXPECT_TRUE(run.output.contains(refusal)) << run.output.right(2000).toStdString();
    expectNoTableAndAnErrorRow(refusal);
}

// A workbook cell naming a shared string the workbook lacks fails the run naming the cell, where the run imported an
// empty cell and said it completed.
TEST_F(DamagedSourcesBatchTest, AWorkbookNamingSharedStringsItLacksFailsTheRun) {
    kto::testing::HandZippedWorkbook book;
    book.sheets = {{"Data", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1e20</v></c></row>"}};
    book.sharedStrings = {"<t>Id</t>"};
    ExcelImportConfig config;
    config.filePath = write("damaged.xlsx", book.bytes());
    config.sheetName = "Data";
    config.tableName = "Imported";
    config.useFirstRowAsHeader = true;
    config.columns = ImportColumnLists::withDefaults({"Id"}, {"string"});
    RaruzazizTask task = importTask("EXCEL");
    task.excelImportJson = config.toJsonString();
    saveFlow(task);
    const Run run = runBatch();
    EXPECT_NE(run.exitCode, 0);
    const QString refusal = "Cell A2 of sheet \"Data\" names shared string \"1e20\", which is no string's number";
    EXPECT_TRUE(run.output.contains(refusal)) << run.output.right(2000).toStdString();
    expectNoTableAndAnErrorRow(refusal);
}

// An ACL data file one byte short of its last record: the script's IMPORT ACL brings in the whole records and the run
// warns of the one cut short, where it completed with 99 rows and not a word.
TEST_F(DamagedSourcesBatchTest, AnAclDataFileCutShortIsImportedWithAWarning) {
    const QString acl = write("Audit.ACL", "^LAYOUT T 10 D.T,\nId ASCII 1 5\nName ASCII 6 5\n"
                                           "^FORMAT T T \"\" \"t.fil\" 0 ASCII\n");
    QByteArray records;
    for (int i = 0; i < 100; ++i)
        records += QStringLiteral("N%1Ann%2").arg(i, 4, 10, QChar('0')).arg(i, 2, 10, QChar('0')).toLatin1();
    write("t.fil", records.chopped(1));
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, engine, body, created_at, updated_at) "
                        "VALUES ('s', 'Nightly', 'duckdb', ?, now(), now())",
                        {"IMPORT ACL INTO Imported FROM PROJECT '" + acl + "' SOURCE \"T\";"});
        manager.closeProject();
    }
    QProcess process;
    process.setProcessEnvironment(test::batchEnvironment(dir.path()));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(test::korvelBinary(), {project, "--run-script", "Nightly", "--batch"});
    ASSERT_TRUE(process.waitForFinished(test::slowBuildMs(60000)));
    const QString output = QString::fromUtf8(process.readAll());
    EXPECT_TRUE(
        output.contains("the data file \"t.fil\" ends in 9 byte(s) that make no whole record of 10 bytes, which "
                        "were not imported (a record cut short); 99 whole record(s) were."))
        << output.right(2000).toStdString();
    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_EQ(manager.query("SELECT count(*) AS c FROM Imported").first().value("c").toInt(), 99);
    // The warning is kept in the command's row of the log too.
    EXPECT_EQ(manager
                  .query("SELECT count(*) AS c FROM kto_meta.command_log WHERE status = 'success' AND "
                         "contains(command_text, 'IMPORT ACL') AND contains(result_summary, 'Warning: KTO IMPORT ACL: "
                         "Table \"Imported\": the data file \"t.fil\" ends in 9 byte(s)') AND "
                         "contains(result_summary, '99 whole record(s) were')")
                  .first()
                  .value("c")
                  .toInt(),
              1);
    manager.closeProject();
}

// A layout of 30-byte records over a data file of 20-byte records is refused naming both lengths, where the run
// imported 66 rows shifted against their fields and called the rest a record cut short.
TEST_F(DamagedSourcesBatchTest, AnAclLayoutLongerThanItsFilesRecordsIsRefused) {
    const QString acl = write("Audit.ACL", "^LAYOUT T 30 D.T,\nId ASCII 1 10\nName ASCII 11 20\n"
                                           "^FORMAT T T \"\" \"t.fil\" 0 ASCII\n");
    QByteArray records;
    for (int i = 0; i < 100; ++i)
        records += QStringLiteral("N%1Name %2").arg(i, 8, 10, QChar('0')).arg(i, 6, 10, QChar('0')).toLatin1();
    ASSERT_EQ(records.size(), 2000);
    write("t.fil", records);
    saveScript("IMPORT ACL INTO Imported FROM PROJECT '" + acl + "' SOURCE \"T\";");
    const Run done = runBatch("--run-script");
    const QString &output = done.output;
    EXPECT_NE(done.exitCode, 0);
    EXPECT_TRUE(output.contains("Table \"T\" was not imported: its data file \"t.fil\" holds records of 20 bytes, not "
                                "of the layout's 30 (its 2,000 bytes are no whole number of 30-byte records)"))
        << output.right(2000).toStdString();
    EXPECT_FALSE(output.contains("a record cut short")) << output.right(2000).toStdString();
    bool made = true;
    const QStringList rows = logRows(&made);
    EXPECT_FALSE(made);
    EXPECT_TRUE(std::any_of(rows.cbegin(), rows.cend(), [](const QString &row) {
        return row.startsWith("error") && row.contains("holds records of 20 bytes, not of the layout's 30");
    })) << rows.join("\n").toStdString();
}

} // namespace
