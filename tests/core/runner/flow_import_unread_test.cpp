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

using Notices = kto::test::RecordingNotices;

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
        Notices notices;
        FlowRunHooks hooks;
        hooks.notices = &notices;
        runFlow(manager, request, hooks);
        return notices.texts;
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
