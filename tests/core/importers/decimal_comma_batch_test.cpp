// Numbers written with a decimal comma, in every source that turns text into a number, through unattended runs of
// the real program: the comma is read as a thousands separator only where it forms groups of three; any other
// text is no number, so its value is left empty and counted, never read as another number (15 for "1,5").

#include "../xlsx/hand_zipped_workbook.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/excel/excel_import_config.h"
#include "importers/import_kto_commands.h"
#include "importers/json/json_import_config.h"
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

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The texts of one Numeric column, in row order, and what each must import as.
const QStringList kTexts = {"1,5", "0,65", "1.234,56", "1,234.50", "abc", "2.5"};
const QStringList kImported = {"NULL", "NULL", "NULL", "1234.50", "NULL", "2.50"};

class DecimalCommaBatchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project = dir.filePath("Commas.kto");

    QString write(const QString &name, const QByteArray &bytes) {
        return kto::testing::writeBytes(dir.filePath(name), bytes);
    }

    // A workbook whose sheet "Data" holds the header "Id", "Amount" and the texts as text cells.
    QString workbook() {
        kto::testing::HandZippedWorkbook book;
        QString rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>";
        book.sharedStrings = {"<t>Id</t>", "<t>Amount</t>"};
        for (int i = 0; i < kTexts.size(); ++i) {
            rows += QString("<row r=\"%1\"><c r=\"A%1\"><v>%2</v></c><c r=\"B%1\" t=\"s\"><v>%3</v></c></row>")
                        .arg(i + 2)
                        .arg(i + 1)
                        .arg(book.sharedStrings.size());
            book.sharedStrings.append("<t>" + kTexts[i] + "</t>");
        }
        book.sheets = {{"Data", rows}};
        return write("amounts.xlsx", book.bytes());
    }

    ExcelImportConfig excelConfig(const QString &table) {
        ExcelImportConfig config;
        config.filePath = workbook();
        config.sheetName = "Data";
        config.tableName = table;
        config.useFirstRowAsHeader = true;
        config.columns = ImportColumnLists::withDefaults({"Id", "Amount"}, {"string", "numeric"});
        return config;
    }

    QString jsonCommand(const QString &table) {
        Json records = Json::array();
        for (int i = 0; i < kTexts.size(); ++i)
            records.push_back({{"Id", QString::number(i + 1).toStdString()}, {"Amount", kTexts[i].toStdString()}});
        JsonImportConfig config;
        config.filePath = write("amounts.json", QByteArray::fromStdString(records.dump()));
        config.tableName = table;
        config.sourceKeys = {"Id", "Amount"};
        config.columns = ImportColumnLists::withDefaults({"Id", "Amount"}, {"string", "numeric"});
        return buildImportJsonSqlCommand(config);
    }

    QString printReportCommand(const QString &table) {
        QString text;
        for (int i = 0; i < kTexts.size(); ++i)
            text += QString("  %1  %2\n").arg(i + 1, 5, 10, QChar('0')).arg(kTexts[i], -12);
        const QString file = write("amounts.txt", text.toUtf8());
        ReportReaderController controller;
        controller.loadReportFromText(text, file);
        controller.addFilter({LineType::data, 2, "     ", MatchType::numeric});
        controller.createField("Id", 2, 7, LineType::data, "String");
        controller.createField("Amount", 9, 21, LineType::data, "Number", std::nullopt, std::nullopt, 2);
        return buildImportPrintReportSqlCommand(generatePrintReportJsonForConfig(controller), table);
    }

    void prepareProject(const QString &script, const std::optional<RaruzazizTask> &task = std::nullopt) {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        if (!script.isEmpty())
            manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, engine, body, created_at, updated_at) "
                            "VALUES ('s', 'Nightly', 'duckdb', ?, now(), now())",
                            {script});
        if (task)
            manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', ?)",
                            {dumpJson(FlowDocument::build({.tasks = {*task}}, FlowSaveMode::quindle))});
        manager.closeProject();
    }

    struct Run {
        int exitCode = -1;
        QString output;
    };
    Run run(const QStringList &what) {
        QProcess process;
        process.setProcessEnvironment(test::batchEnvironment(dir.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(test::korvelBinary(), QStringList{project} + what + QStringList{"--batch"});
        EXPECT_TRUE(process.waitForFinished(test::slowBuildMs(120000)));
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

    // The summaries of the command log's successful rows, in log order.
    QStringList summaries() {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList out;
        for (const ResultRow &row : manager.query("SELECT coalesce(result_summary, '') AS s FROM kto_meta.command_log "
                                                  "WHERE status = 'success' ORDER BY log_id"))
            out.append(row.value("s").toString());
        manager.closeProject();
        return out;
    }
    static bool anyContains(const QStringList &texts, const QString &part) {
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) { return text.contains(part); });
    }

    QStringList amounts(const QString &table) {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList values;
        for (const ResultRow &row :
             manager.query("SELECT Amount::VARCHAR AS a FROM \"" + table + "\" ORDER BY CAST(Id AS INTEGER)"))
            values.append(row.value("a").isNull() ? "NULL" : row.value("a").toString());
        manager.closeProject();
        return values;
    }
};

// IMPORT EXCEL, IMPORT JSON and IMPORT PRINT REPORT of a script: "1,5", "0,65" and "1.234,56" came in as 15, 65
// and 1.23456 in the workbook; only "abc" was counted.
TEST_F(DecimalCommaBatchTest, ScriptImportsLeaveADecimalCommaEmptyAndCountIt) {
    const QString script = buildImportExcelSqlCommand(excelConfig("FromExcel")) + "\n" + jsonCommand("FromJson") +
                           "\n" + printReportCommand("FromReport") + "\n";
    prepareProject(script);
    const Run done = run({"--run-script", "Nightly"});
    for (const QString &table : {"FromExcel", "FromJson", "FromReport"}) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(amounts(table).join(" ").toStdString(), kImported.join(" ").toStdString())
            << done.output.right(3000).toStdString();
        EXPECT_TRUE(done.output.contains("INTO \"" + table + "\": 4 values did not read"))
            << done.output.right(3000).toStdString();
    }
    // What the run said of each import is in its row of the command log too.
    const QStringList logged = summaries();
    for (const QString &table : {"FromExcel", "FromJson", "FromReport"})
        EXPECT_TRUE(anyContains(logged, "Warning: IMPORT") && anyContains(logged, "INTO \"" + table + "\": 4 values"))
            << table.toStdString() << "\n"
            << logged.join("\n").toStdString();
}

// The same workbook read by a flow's Import Data task.
TEST_F(DecimalCommaBatchTest, AFlowsWorkbookImportLeavesADecimalCommaEmptyAndCountsIt) {
    RaruzazizTask task({.id = "i",
                        .type = "Import Data",
                        .name = "Import",
                        .icon = {},
                        .position = QPointF(0, 0),
                        .inputData = "EXCEL",
                        .outputTableName = "Imported"});
    task.excelImportJson = excelConfig("Imported").toJsonString();
    prepareProject({}, task);
    const Run done = run({"--run-flow", "Nightly"});
    EXPECT_EQ(amounts("Imported").join(" ").toStdString(), kImported.join(" ").toStdString())
        << done.output.right(3000).toStdString();
    EXPECT_TRUE(done.output.contains("INTO \"Imported\": 4 values did not read"))
        << done.output.right(3000).toStdString();
    EXPECT_TRUE(anyContains(summaries(), "Warning: IMPORT EXCEL INTO \"Imported\": 4 values did not read"))
        << summaries().join("\n").toStdString();
}

// A flow's delimited-text import and its JSON import, which the application carries out before the flow's SQL: what
// each left empty is kept in the row the import wrote, where only the console and --log said it.
TEST_F(DecimalCommaBatchTest, AFlowsImportsKeepWhatTheyLeftEmptyInTheirLogRows) {
    QString csv = "Id,Amount\n";
    for (int i = 0; i < kTexts.size(); ++i)
        csv += QString::number(i + 1) + ",\"" + kTexts[i] + "\"\n";
    RaruzazizTask fromCsv({.id = "c",
                           .type = "Import Data",
                           .name = "Csv",
                           .icon = {},
                           .position = QPointF(0, 0),
                           .inputData = encodeCsvImportTaskInputData(write("amounts.csv", csv.toUtf8()), ",", 0),
                           .outputTableName = "FromCsv"});
    fromCsv.setOutputFields({AclField("Id", "Character", 1, 10), AclField("Amount", "Numeric", 2, 12, 2)});
    prepareProject({}, fromCsv);
    Run done = run({"--run-flow", "Nightly"});
    EXPECT_EQ(amounts("FromCsv").join(" ").toStdString(), kImported.join(" ").toStdString())
        << done.output.right(3000).toStdString();
    EXPECT_TRUE(anyContains(summaries(), "Warning: Import Data task \"Csv\": 4 values of column Amount"))
        << summaries().join("\n").toStdString() << done.output.right(3000).toStdString();

    const QString command = jsonCommand("FromJson");
    RaruzazizTask fromJson({.id = "j",
                            .type = "Import Data",
                            .name = "Json",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = "JSON",
                            .outputTableName = "FromJson"});
    fromJson.jsonImportJson = tryParseJsonImportConfigFromCommand(command)->toJsonString();
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("DELETE FROM kto_meta.flows");
        manager.closeProject();
    }
    prepareProject({}, fromJson);
    done = run({"--run-flow", "Nightly"});
    EXPECT_EQ(amounts("FromJson").join(" ").toStdString(), kImported.join(" ").toStdString())
        << done.output.right(3000).toStdString();
    EXPECT_TRUE(anyContains(summaries(), "Warning: Import Data task \"Json\": 4 values did not read"))
        << summaries().join("\n").toStdString() << done.output.right(3000).toStdString();
}

} // namespace
