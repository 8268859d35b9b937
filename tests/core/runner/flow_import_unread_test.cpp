// A flow's workbook and JSON imports keep text that does not read as its column's type empty, as their wizards
// do, and the run says how many values each import left empty, where the wizards' notices say it too.

#include "../project/project_fixture.h"
#include "../xlsx/hand_zipped_workbook.h"
#include "importers/excel/excel_import_config.h"
#include "importers/json/json_import_config.h"
#include "runner/flow_runner.h"
#include "support/test_files.h"
#include "xlsx/xlsx_workbook_writer.h"
#include "support/recording_notices.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {


class FlowImportUnreadTest : public ProjectFixture {
protected:
    static RaruzazizTask importTask(const QString &kind) {
        return RaruzazizTask({.id = "i",
                              .type = "Import Data",
                              .name = "Import amounts",
                              .icon = {},
                              .position = QPointF(0, 0),
                              .inputData = kind,
                              .outputTableName = "Amounts"});
    }

    QStringList run(const RaruzazizTask &task) {
        FlowRunRequest request;
        request.flow.tasks = {task};
        request.projectPath = path;
        request.flowId = "F";
        request.tracked = false;
        return test::noticesOfRun(manager, request);
    }
};

TEST_F(FlowImportUnreadTest, AWorkbookImportNamesTheValuesItLeftEmpty) {
    XlsxSheetData sheet;
    sheet.header = {"Amount"};
    sheet.rows = {{12.5}, {"n/a"}, {3}, {QVariant()}, {"soon"}};
    ExcelImportConfig config;
    config.filePath =
        kto::testing::writeBytes(dir.filePath("amounts.xlsx"), writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes);
    config.sheetName = "Sheet1";
    config.tableName = "Amounts";
    config.useFirstRowAsHeader = true;
    config.columns = ImportColumnLists::withDefaults({"Amount"}, {"numeric"});
    RaruzazizTask task = importTask("EXCEL");
    task.excelImportJson = config.toJsonString();

    EXPECT_EQ(run(task), QStringList{"The run went to its end, but not everything succeeded:\n"
                                     "IMPORT EXCEL INTO \"Amounts\": 2 values did not read as their column's type and "
                                     "were left empty."});
    EXPECT_EQ(scalar("SELECT count(*) FROM Amounts WHERE Amount IS NULL").toLongLong(), 3);
}

// A workbook saved without calculating holds formulas without results: the cells arrive empty and the run says
// how many and where, whether a cell is written in the plain form or with an entity the general reader takes.
TEST_F(FlowImportUnreadTest, AWorkbookImportNamesTheFormulaCellsWithoutAResult) {
    kto::testing::HandZippedWorkbook book;
    book.sheets = {{"Sheet1",
                    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Amount</t></is></c>"
                    "<c r=\"B1\" t=\"inlineStr\"><is><t>Twice</t></is></c></row>"
                    "<row r=\"2\"><c r=\"A2\"><v>4</v></c><c r=\"B2\"><f>A2*2</f><v>8</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\"><v>5</v></c><c r=\"B3\"><f>A3*2</f></c></row>"
                    "<row r=\"4\"><c r=\"A4\"><v>6</v></c><c r=\"B4\" t=\"str\"><f>A4&amp;\"x\"</f></c></row>"}};
    ExcelImportConfig config;
    config.filePath = kto::testing::writeBytes(dir.filePath("formulas.xlsx"), book.bytes());
    config.sheetName = "Sheet1";
    config.tableName = "Amounts";
    config.useFirstRowAsHeader = true;
    config.columns = ImportColumnLists::withDefaults({"Amount", "Twice"}, {"numeric", "numeric"});
    RaruzazizTask task = importTask("EXCEL");
    task.excelImportJson = config.toJsonString();

    EXPECT_EQ(run(task), QStringList{"The run went to its end, but not everything succeeded:\n"
                                     "IMPORT EXCEL INTO \"Amounts\": 2 formula cells with no stored result were "
                                     "imported empty (first: B3)."});
    EXPECT_EQ(scalar("SELECT string_agg(CAST(Amount AS INTEGER) || '=' || coalesce(CAST(CAST(Twice AS INTEGER) AS "
                     "VARCHAR), '-'), ',' "
                     "ORDER BY Amount) FROM Amounts")
                  .toString(),
              "4=8,5=-,6=-"); // the stored result kept
}

TEST_F(FlowImportUnreadTest, AJsonImportBeforeTheScriptNamesTheValuesItLeftEmpty) {
    JsonImportConfig config;
    config.filePath = kto::testing::writeBytes(
        dir.filePath("amounts.json"), R"([{"amount": "5"}, {"amount": "n/a"}, {"amount": ""}, {"amount": 7}])");
    config.tableName = "Amounts";
    config.sourceKeys = {"amount"};
    config.columns = ImportColumnLists::withDefaults({"amount"}, {"numeric"});
    RaruzazizTask task = importTask("JSON");
    task.jsonImportJson = config.toJsonString();

    EXPECT_EQ(run(task), QStringList{"The run went to its end, but not everything succeeded:\n"
                                     "Import Data task \"Import amounts\": 1 value did not read as its column's "
                                     "type and was left empty."});
    EXPECT_EQ(scalar("SELECT sum(amount) FROM Amounts").toDouble(), 12);
}

} // namespace
