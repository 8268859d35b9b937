/*
 * Checks how a wizard model turns sheet rows held in memory into table names, column settings and
 * an import configuration, with no workbook read from disk. Tests that need rows get their model
 * from loaded(), which plays the path, the workbook and the end of the load in that order, and
 * then change it through its setters. The settings read back can come from three places: inference
 * over the rows, a configuration saved as JSON, or a setter. The tests pin down which of them wins
 * after each step.
 */
#include "wizards/excel_import_wizard_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// The sheet order is passed beside the rows because a QHash keeps no order of its own.
ExcelWorkbookData book(const QHash<QString, TextGrid> &sheets, const QStringList &order) {
    ExcelWorkbookData data;
    data.filePath = "/d/Budget 2024.xlsx";
    data.sheetNames = order;
    data.rowsBySheet = sheets;
    return data;
}

// Leaves the model as it stands after a finished load of one sheet named "Data". An empty json
// means that no saved configuration takes part, so types and table name come from the rows and the
// path.
ExcelImportWizardModel loaded(const TextGrid &rows,
                              ExcelImportScreenMode mode = ExcelImportScreenMode::directToDatabase,
                              const QString &json = {}) {
    ExcelImportWizardModel model(mode, json);
    model.setPathText("/d/Budget 2024.xlsx");
    model.setWorkbook(book({{"Data", rows}}, {"Data"}));
    model.finishSheetLoad(true);
    return model;
}

} // namespace

// The name joins file and sheet, but "Sheet1" and a sheet named like the file add nothing. A
// leading digit gets "t_" in front, and when neither part leaves a usable character the fixed name
// is taken.
TEST(ExcelImportWizardModel, SuggestedTableNames) {
    const struct {
        const char *path, *sheet, *name;
    } cases[] = {{"/d/Budget 2024.xlsx", "Sheet1", "Budget_2024"},
                 {"/d/Budget 2024.xlsx", "Q1", "Budget_2024_Q1"},
                 {"/d/2024 data.xlsx", "", "t_2024_data"},
                 {"/d/%%%.xlsx", "***", "imported_excel"},
                 {"C:\\in\\sales.xlsx", "sales", "sales"}};
    for (const auto &c : cases)
        EXPECT_EQ(suggestExcelTableName(c.path, c.sheet), c.name) << c.path << " " << c.sheet;
}

// The spreadsheet title plays the part of the file name here. With no title at all the sheet names
// the table by itself.
TEST(ExcelImportWizardModel, SuggestedNamesForSheets) {
    EXPECT_EQ(suggestGoogleSheetsTableName(QString("Budget 2024"), "Sheet1"), "Budget_2024");
    EXPECT_EQ(suggestGoogleSheetsTableName(QString("Budget 2024"), "Q1"), "Budget_2024_Q1");
    EXPECT_EQ(suggestGoogleSheetsTableName(std::nullopt, "2024 data"), "t_2024_data");
    EXPECT_EQ(suggestGoogleSheetsTableName(QString("***"), "Sheet1"), "imported_google_sheet");
}

TEST(ExcelImportWizardModel, UserChoicesSurviveResynchronisation) {
    ExcelImportWizardModel model =
        loaded({{"title"}, {"Day", "Amount", "Note"}, {"2024-01-31", "1.5", "x"}, {"2024-02-29", "2.25", "y"}});
    EXPECT_EQ(model.tableName(), "Budget_2024_Data");
    model.adjustIgnoreRows(-1); // at 0 already: nothing changes
    EXPECT_EQ(model.ignoreRowsText(), "0");
    model.adjustIgnoreRows(1);
    // With "title" skipped, the second row gives the headers and the two rows below it give the
    // types.
    EXPECT_EQ(model.previewColumnHeaders(), (QStringList{"Day", "Amount", "Note"}));
    EXPECT_EQ(model.columnType(0), ExcelPreviewColumnType::date);
    EXPECT_EQ(model.resolvedDateFormat(0), TextDateFormat::isoYmd);
    EXPECT_EQ(model.columnType(1), ExcelPreviewColumnType::numeric);
    // The longest fraction decides: "1.5" has one decimal and "2.25" has two.
    EXPECT_EQ(model.resolvedDecimals(1), 2);

    // The samples "x" and "y" are no numbers, so this type can survive only as a user's choice.
    model.setColumnType(2, ExcelPreviewColumnType::numeric);
    model.setDecimals(1, 12); // held to 8
    model.setIgnoreRowsText("1");
    EXPECT_EQ(model.columnType(2), ExcelPreviewColumnType::numeric);
    EXPECT_EQ(model.resolvedDecimals(1), 8);
    // A new type gets freshly inferred settings.
    model.setColumnType(1, ExcelPreviewColumnType::stringType);
    // Going through string drops the held 8; back on numeric, the samples are measured again.
    model.setColumnType(1, ExcelPreviewColumnType::numeric);
    EXPECT_EQ(model.resolvedDecimals(1), 2);

    const std::optional<ExcelImportConfig> config = model.tryBuildConfig();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->columns.columnTypes, (QStringList{"date", "numeric", "numeric"}));
    // The lists run in parallel by column position, so a column that is no date still holds an
    // empty entry.
    EXPECT_EQ(config->columns.columnDateFormats, (QStringList{"iso_ymd", "", ""}));
    EXPECT_EQ(config->ignoreFirstRows, 1);

    model.setColumnType(0, ExcelPreviewColumnType::ignore);
    model.setColumnType(1, ExcelPreviewColumnType::ignore);
    model.setColumnType(2, ExcelPreviewColumnType::ignore);
    EXPECT_EQ(model.importRefusal(), "All columns are set to Ignore. Select at least one column to import.");
    model.setTableName("  ");
    // All columns are still ignored here, so this message also shows that a blank table name is
    // reported before the ignored columns.
    EXPECT_EQ(model.importRefusal(), "Choose a valid sheet, set a table name, and ensure there are columns.");
}

TEST(ExcelImportWizardModel, SavedConfigurationsAndTheAclMode) {
    ExcelImportConfig saved;
    saved.filePath = "{{DATA}}/budget.xlsx";
    saved.sheetName = "Data";
    saved.tableName = "kept";
    saved.columns = ImportColumnLists::withDefaults({"Amount", "Name"}, {"numeric", "string"});
    // A path with variables reads nothing: the saved columns show, and a save keeps them.
    ExcelImportWizardModel variables(ExcelImportScreenMode::visualFlowTaskOnly, saved.toJsonString());
    EXPECT_EQ(variables.previewColumnHeaders(), (QStringList{"Amount", "Name"}));
    EXPECT_EQ(variables.columnType(0), ExcelPreviewColumnType::numeric);
    // A saved type counts as chosen by the user, not as inferred.
    EXPECT_TRUE(variables.columnTypeUserSet(1));
    const std::optional<ExcelImportConfig> kept = variables.tryBuildConfig();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->columns.columnNames, saved.columns.columnNames);
    EXPECT_EQ(kept->tableName, "kept");

    // Opened on a readable workbook, the saved types apply and the saved table name stays.
    saved.filePath = "/d/Budget 2024.xlsx";
    ExcelImportWizardModel reopened =
        loaded({{"Amount", "Name"}, {"1", "2"}}, ExcelImportScreenMode::visualFlowTaskOnly, saved.toJsonString());
    EXPECT_EQ(reopened.tableName(), "kept");
    EXPECT_EQ(reopened.columnType(1), ExcelPreviewColumnType::stringType);
    // No decimals were passed to withDefaults() above and the sample "1" has no fraction, yet the
    // field gets 2.
    EXPECT_EQ(excelAclFieldsForConfig(*reopened.tryBuildConfig()).first().decimals(), 2);

    // The ACL mode starts at the first row that holds anything.
    ExcelImportWizardModel acl =
        loaded({{" ", ""}, {}, {"A", "B"}, {"1", "2"}}, ExcelImportScreenMode::aclProjectTable);
    // The row of blanks and the empty row are both passed over, which leaves "A", "B" as header
    // and one row of data.
    EXPECT_EQ(acl.previewColumnHeaders(), (QStringList{"A", "B"}));
    EXPECT_EQ(acl.previewDataRows().size(), 1);

    // Text that does not parse as JSON must not throw from the constructor; the model starts with
    // its default name.
    EXPECT_EQ(ExcelImportWizardModel(ExcelImportScreenMode::directToDatabase, "{not json").tableName(),
              "imported_excel");
}

// A Date column chosen over date-times, or over a workbook's dates read at midnight, guesses its format from
// their date part: the box reads the ISO dates it is over, where it fell back to "MM/DD/YYYY".
TEST(ExcelImportWizardModel, ADateColumnOverDateTimesGuessesFromTheirDatePart) {
    const struct {
        QStringList values;
        TextDateFormat expected;
    } cases[] = {
        {{"2024-01-31 00:00:00", "2024-02-29 13:45:00", "2024-03-01 00:00:00"}, TextDateFormat::isoYmd},
        {{"2024-01-31T08:30:00.250", "2024-02-29T13:45:00"}, TextDateFormat::isoYmd},
        {{"01/31/2024 10:00", "02/29/2024 13:45"}, TextDateFormat::usMdySlash},
        {{"31.01.2024 10:00", "29.02.2024 13:45"}, TextDateFormat::usMdySlash}, // no format fits: the fallback
    };
    for (const auto &c : cases) {
        TextGrid rows{{"When"}};
        for (const QString &value : c.values)
            rows.append({value});
        ExcelImportWizardModel model = loaded(rows);
        // The type is set by hand because the guess under test is the one made for a Date column
        // placed over values that also carry a time.
        model.setColumnType(0, ExcelPreviewColumnType::date);
        EXPECT_EQ(model.resolvedDateFormat(0), c.expected) << c.values.join(", ").toStdString();
    }
}
