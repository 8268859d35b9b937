// A delimited-text import whose typed columns hold text that does not read as their type keeps such values
// empty, and says how many of which column: the wizard's import, a flow run from the canvas and a batch run.

#include "../project/project_fixture.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_importer.h"
#include "model/flow/flow_document.h"
#include "runner/flow_runner.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_paths.h"
#include "support/test_files.h"
#include "text/json.h"
#include "support/recording_notices.h"

#include <QFile>
#include <QProcess>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {


// Blank cells (empty or spaces) were empty in the file already and are no loss; "1,200.50" reads with its
// thousands separator.
constexpr const char *kLossyFile = "id,amount,day,stamp,label\n"
                                   "1,\"1,200.50\",2024-01-31,2024-01-31 10:00:00,a\n"
                                   "2,n/a,2024-02-30,not a time,b\n"
                                   "3,  ,,,c\n"
                                   "4,12x,soon,2024-01-31 11:30:00,d\n";

const QStringList kColumns{"id", "amount", "day", "stamp", "label"};
const QStringList kTypes{"numeric", "numeric", "date", "datetime", "string"};

class CsvUnreadValuesTest : public ProjectFixture {
protected:
    QString write(const QString &name, const char *text) { return kto::testing::writeBytes(dir.filePath(name), text); }

    // The notices of a run of the flow from the canvas, task by task (tracked) or as one script.
    QStringList runOnCanvas(const FlowDocumentContent &content, bool tracked) {
        FlowRunRequest request;
        request.flow.tasks = content.tasks;
        request.flow.connections = content.connections;
        request.projectPath = path;
        request.flowId = "F";
        request.tracked = tracked;
        return test::noticesOfRun(manager, request);
    }

    static ImportColumnModel typedColumns() {
        ImportColumnModel columns(kColumns);
        for (qsizetype i = 0; i < kTypes.size(); ++i)
            columns.setType(i, kTypes[i]);
        return columns;
    }

    // The output of `korvel --batch` run on the project holding `content` as the flow "Nightly"; the project is
    // closed for it and open again after.
    QString runBatch(const FlowDocumentContent &content) {
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Nightly', ?)",
                        {dumpJson(FlowDocument::build(content, FlowSaveMode::quindle))});
        manager.closeProject();
        QProcess process;
        process.setProcessEnvironment(kto::test::batchEnvironment(dir.path()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(kto::test::korvelBinary(), {path, "/f", "Nightly", "--batch"});
        EXPECT_TRUE(process.waitForFinished(kto::test::slowBuildMs(60000)));
        QString output = QString::fromUtf8(process.readAll());
        EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
        manager.openProject(path);
        return output;
    }

    // The import of id (Numeric, no decimals), amount (Numeric, 2) and label, then an Extract of id and amount
    // from its table into "Picked".
    static FlowDocumentContent importAndPick(const QString &file) {
        RaruzazizTask import = importTask(file);
        import.outputFieldList = {AclField("id", "Numeric", 1, 24, 0), AclField("amount", "Numeric", 2, 24, 2),
                                  AclField("label", "Character", 3, 24, 0)};
        const RaruzazizTask pick({.id = "e",
                                  .type = "Extract Data",
                                  .name = "Pick",
                                  .icon = {},
                                  .position = QPointF(0, 100),
                                  .inputData = "id,amount",
                                  .outputTableName = "Picked"});
        return {.tasks = {import, pick}, .connections = {{.sourceTaskId = "i", .targetTaskId = "e"}}};
    }

    // The Import Data task as its wizard saves it: the fields with the types the user chose.
    static RaruzazizTask importTask(const QString &file) {
        RaruzazizTask task({.id = "i",
                            .type = "Import Data",
                            .name = "Import sales",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = encodeCsvImportTaskInputData(file, ",", 0),
                            .outputTableName = "Sales"});
        const QStringList words{"Numeric", "Numeric", "Date", "Datetime", "Character"};
        for (qsizetype i = 0; i < words.size(); ++i)
            task.outputFieldList.append(AclField(kColumns[i], words[i], i + 1, 24, words[i] == "Numeric" ? 2 : 0));
        return task;
    }
};

TEST_F(CsvUnreadValuesTest, TheImportCountsEachTypedColumnsUnreadTextAndKeepsItEmpty) {
    struct Case {
        const char *file;
        QList<std::pair<QString, qint64>> unread;
    };
    const Case cases[] = {
        {kLossyFile, {{"amount", 2}, {"day", 2}, {"stamp", 1}}},
        {"id,amount,day,stamp,label\n1,5,2024-01-01,2024-01-01 00:00:00,a\n2,,,,\n", {}},
        // A decimal comma is no thousands separator: dropped, "1,5" would read as 15 and "1.234,56" as 1.23456.
        {"id,amount,day,stamp,label\n1,\"1,5\",,,\n2,\"0,65\",,,\n3,\"1.234,56\",,,\n4,\"1,234.00\",,,\n"
         "5,\"-12,345,678\",,,\n6,\"1,23,456\",,,\n",
         {{"amount", 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = write("sales.csv", c.file);
        const ImportOutcome outcome = CsvImporter::importFile(
            manager, {file, ",", 0}, {.kind = "CSV", .tableName = "Sales", .columns = typedColumns()});
        QList<std::pair<QString, qint64>> unread;
        for (const ImportUnreadColumn &column : outcome.unreadColumns)
            unread.append({column.column, column.count});
        EXPECT_EQ(unread, c.unread);
    }
    // The lossy file's last import was replaced by the clean one; the lossy one again keeps NULL for the text.
    const QString file = write("sales.csv", kLossyFile);
    const ImportOutcome outcome = CsvImporter::importFile(
        manager, {file, ",", 0}, {.kind = "CSV", .tableName = "Sales", .columns = typedColumns()});
    ASSERT_EQ(outcome.rowCount, 4);
    ASSERT_EQ(outcome.unreadColumns.size(), 3);
    EXPECT_EQ(outcome.unreadColumns[0].typeWord, "Numeric");
    EXPECT_EQ(outcome.unreadColumns[1].typeWord, "Date");
    EXPECT_EQ(outcome.unreadColumns[2].typeWord, "Datetime");
    EXPECT_EQ(scalar("SELECT count(*) FROM Sales WHERE amount IS NULL").toLongLong(), 3); // n/a, blank, 12x
    EXPECT_EQ(scalar("SELECT sum(amount) FROM Sales").toDouble(), 1200.5);
}

// A Date column keeps the date of a text with a time of day; the times it drops are counted beside the values it
// could not read, in the wizard's import and in a flow run from the canvas.
TEST_F(CsvUnreadValuesTest, ADateColumnCountsTheTimesOfDayItDrops) {
    const QString file = write("sales.csv", "id,amount,day,stamp,label\n"
                                            "1,5,2024-01-31 13:45:10,,a\n"
                                            "2,12x,2024-02-01 13:45:10,,b\n"
                                            "3,7,2024-02-02 13:45:10,,c\n"
                                            "4,8,2024-02-03 00:00:00,,d\n"
                                            "5,9,2024-02-04,,e\n");
    const ImportOutcome outcome = CsvImporter::importFile(
        manager, {file, ",", 0}, {.kind = "CSV", .tableName = "Wizard", .columns = typedColumns()});
    EXPECT_EQ(outcome.note, "3 times of day in Date columns were dropped (first: column day)");
    EXPECT_EQ(outcome.unreadColumns, (QList<ImportUnreadColumn>{{"amount", "Numeric", 1}}));
    EXPECT_EQ(scalar("SELECT string_agg(day::VARCHAR, ' ' ORDER BY id) FROM Wizard").toString(),
              "2024-01-31 2024-02-01 2024-02-02 2024-02-03 2024-02-04");

    const FlowDocumentContent flow{.tasks = {importTask(file)}};
    const QStringList notices = runOnCanvas(flow, false);
    EXPECT_EQ(notices, QStringList{"The run went to its end, but not everything succeeded:\n"
                                   "Import Data task \"Import sales\": 1 value of column amount (Numeric) did not "
                                   "read as its type and was left empty; 3 times of day in Date columns were dropped "
                                   "(first: column day)."})
        << notices.join("\n").toStdString();
}

// A Numeric column is stored in DECIMAL(18, d), the engine's fast type, when every value fits; one amount
// past 18 digits makes that column DECIMAL(38, d), the amount kept exactly, while the count of values left
// empty stays what it is in either width.
TEST_F(CsvUnreadValuesTest, ANumericColumnIsWideOnlyWhenAnAmountNeedsMoreThanEighteenDigits) {
    struct Case {
        const char *file;
        const char *idType, *amountType;
        QList<std::pair<QString, qint64>> unread;
        const char *amounts; // the amount column's stored values in row order, NULL for an empty one
    };
    const Case cases[] = {
        {"id,amount,label\n1,5.25,a\n2,-7,b\n3,,c\n", "DECIMAL(18,0)", "DECIMAL(18,2)", {}, "5.25|-7.00|NULL"},
        {"id,amount,label\n1,12345678901234567890.12,a\n2,5,b\n",
         "DECIMAL(18,0)",
         "DECIMAL(38,2)",
         {},
         "12345678901234567890.12|5.00"},
        {"id,amount,label\n123456789012345678901234,1,a\n2,2,b\n", "DECIMAL(38,0)", "DECIMAL(18,2)", {}, "1.00|2.00"},
        // A long number in a text column widens nothing; one written with an exponent widens its column.
        {"id,amount,label\n1,5,123456789012345678901234\n2,6,\"x, 98765432109876543210\"\n",
         "DECIMAL(18,0)",
         "DECIMAL(18,2)",
         {},
         "5.00|6.00"},
        {"id,amount,label\n1,1.5e20,a\n2,6,b\n", "DECIMAL(18,0)", "DECIMAL(38,2)", {}, "150000000000000000000.00|6.00"},
        // Thousands separators read, decimal commas and other text are empty and counted, in both widths.
        {"id,amount,label\n1,\"1,5\",a\n2,n/a,b\n3,\"1,234.00\",c\n",
         "DECIMAL(18,0)",
         "DECIMAL(18,2)",
         {{"amount", 2}},
         "NULL|NULL|1234.00"},
        {"id,amount,label\n1,\"12,345,678,901,234,567,890.5\",a\n2,\"0,65\",b\n3,12x,c\n4,\"1,234.00\",d\n",
         "DECIMAL(18,0)",
         "DECIMAL(38,2)",
         {{"amount", 2}},
         "12345678901234567890.50|NULL|NULL|1234.00"},
    };
    ImportColumnModel columns({"id", "amount", "label"});
    columns.setType(0, "numeric");
    columns.setDecimals(0, 0);
    columns.setType(1, "numeric");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = write("sales.csv", c.file);
        const ImportOutcome outcome =
            CsvImporter::importFile(manager, {file, ",", 0}, {.kind = "CSV", .tableName = "Sales", .columns = columns});
        QList<std::pair<QString, qint64>> unread;
        for (const ImportUnreadColumn &column : outcome.unreadColumns)
            unread.append({column.column, column.count});
        EXPECT_EQ(unread, c.unread);
        EXPECT_EQ(scalar("SELECT string_agg(column_type, ' ') FROM (DESCRIBE Sales)").toString(),
                  QString("%1 %2 VARCHAR").arg(c.idType, c.amountType));
        EXPECT_EQ(
            scalar("SELECT string_agg(coalesce(amount::VARCHAR, 'NULL'), '|' ORDER BY rowid) FROM Sales").toString(),
            c.amounts);
    }
}

// Run from the canvas, task by task or as one script, the step after the import reads the amount past 18 digits.
TEST_F(CsvUnreadValuesTest, ACanvasRunsLaterStepsReadTheAmountsPastEighteenDigits) {
    const QString file = write("sales.csv", "id,amount,label\n1,12345678901234567890.12,a\n2,\"0,65\",b\n");
    const FlowDocumentContent flow = importAndPick(file);
    for (const bool tracked : {false, true}) {
        SCOPED_TRACE(tracked ? "task by task" : "one script");
        EXPECT_EQ(runOnCanvas(flow, tracked),
                  QStringList{"The run went to its end, but not everything succeeded:\n"
                              "Import Data task \"Import sales\": 1 value of column amount (Numeric) "
                              "did not read as its type and was left empty."});
        EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Sales) WHERE column_name = 'amount'").toString(),
                  "DECIMAL(38,2)");
        EXPECT_EQ(scalar("SELECT string_agg(id || '|' || coalesce(amount::VARCHAR, 'NULL'), ' ' ORDER BY id) FROM "
                         "Picked")
                      .toString(),
                  "1|12345678901234567890.12 2|NULL");
    }
}

TEST_F(CsvUnreadValuesTest, AFlowRunFromTheCanvasNamesTheValuesItsImportLeftEmpty) {
    const QString file = write("sales.csv", kLossyFile);
    const FlowDocumentContent flow{.tasks = {importTask(file)}};
    EXPECT_EQ(runOnCanvas(flow, false),
              QStringList{"The run went to its end, but not everything succeeded:\n"
                          "Import Data task \"Import sales\": 2 values of column amount (Numeric); "
                          "2 values of column day (Date); 1 value of column stamp (Datetime) did "
                          "not read as their type and were left empty."});
    EXPECT_EQ(scalar("SELECT count(*) FROM Sales").toLongLong(), 4);

    // A clean file runs as before.
    write("sales.csv", "id,amount,day,stamp,label\n1,5,2024-01-01,2024-01-01 00:00:00,a\n");
    EXPECT_EQ(runOnCanvas(flow, false), QStringList{"SQL executed successfully! Database: " + path});
}

TEST_F(CsvUnreadValuesTest, ABatchRunWarnsOfTheValuesItsImportLeftEmpty) {
    const QString file = write("sales.csv", kLossyFile);
    const QString output = runBatch({.tasks = {importTask(file)}});
    EXPECT_TRUE(output.contains("WARNING: Import Data task \"Import sales\": 2 values of column amount (Numeric); 2 "
                                "values of column day (Date); 1 value of column stamp (Datetime) did not read as "
                                "their type and were left empty."))
        << output.toStdString();
}

// A saved flow run in batch whose import is followed by a step that reads its table: the step after it
// already sees an amount past 18 digits exactly, and the column is DECIMAL(18, d) where every value fits.
TEST_F(CsvUnreadValuesTest, ABatchRunsLaterStepsReadTheAmountsPastEighteenDigits) {
    struct Case {
        const char *file;
        const char *amountType;
        const char *picked; // the next step's rows
        const char *warning;
    };
    const Case cases[] = {
        {"id,amount,label\n1,12345678901234567890.12,a\n2,\"0,65\",b\n", "DECIMAL(38,2)",
         "1|12345678901234567890.12 2|NULL", "1 value of column amount (Numeric)"},
        {"id,amount,label\n1,\"1,234.50\",a\n2,x,b\n", "DECIMAL(18,2)", "1|1234.50 2|NULL",
         "1 value of column amount (Numeric)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = write("sales.csv", c.file);
        manager.execute("DELETE FROM kto_meta.flows");
        const QString output = runBatch(importAndPick(file));
        EXPECT_TRUE(output.contains(QStringLiteral("WARNING: Import Data task \"Import sales\": ") + c.warning))
            << output.toStdString();
        EXPECT_EQ(scalar("SELECT string_agg(column_type, ' ') FROM (DESCRIBE Sales)").toString(),
                  QStringLiteral("DECIMAL(18,0) ") + c.amountType + " VARCHAR");
        EXPECT_EQ(scalar("SELECT string_agg(id || '|' || coalesce(amount::VARCHAR, 'NULL'), ' ' ORDER BY id) FROM "
                         "Picked")
                      .toString(),
                  c.picked);
    }
}

} // namespace
