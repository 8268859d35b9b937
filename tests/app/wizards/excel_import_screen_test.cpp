#include "../../core/xlsx/hand_zipped_workbook.h"
#include "../shell/modal_helper.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "wizards/excel_import_screen.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "support/slow_build.h"
#include "theme/app_theme.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "wizards/import_wizard_common.h"
#include "wizards/import_wizard_launcher.h"
#include "xlsx/xlsx_workbook_writer.h"
#include "xlsx/zip_package.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;

class ExcelImportScreenTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString project;

    void SetUp() override {
        project = dir.filePath("project.kto");
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }
    // "Sales 2024.xlsx": "Sheet1" (a title row, then a header and dated amounts) and "Regions".
    QString workbook() {
        XlsxSheetData sales;
        sales.header = {"Quarterly sales"};
        sales.rows = {
            {"Day", "Amount", "Region"}, {QDate(2024, 1, 31), 12.5, "North"}, {QDate(2024, 2, 29), 7.25, "South"}};
        XlsxSheetData regions;
        regions.header = {"Region", "Manager"};
        regions.rows = {{"North", "Ann"}};
        const QByteArray one = writeXlsxSheet(std::nullopt, "Sheet1", sales).bytes;
        return testing::writeBytes(dir.filePath("Sales 2024.xlsx"), writeXlsxSheet(one, "Regions", regions).bytes);
    }
    bool settled(const ExcelImportScreen &screen) { return !screen.loading(); }
    // What the page shows: its visible labels and notices.
    static QStringList pageTexts(const QWidget &page) {
        QStringList texts;
        for (const QLabel *label : page.findChildren<QLabel *>())
            if (label->isVisible())
                texts.append(label->text());
        return texts;
    }
};

// A sheet as wide as a worksheet (a header at XFD1) previews at once: the grids show its first 200 columns and say
// so, instead of building 16,384 header items and type controls on the window's thread.
TEST_F(ExcelImportScreenTest, ASheetOfSixteenThousandColumnsPreviewsItsFirstColumns) {
    testing::HandZippedWorkbook book;
    book.sheets = {{"Data", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Id</t></is></c>"
                            "<c r=\"XFD1\" t=\"inlineStr\"><is><t>far</t></is></c></row>"
                            "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"XFD2\"><v>2</v></c></row>"}};
    const QString file = testing::writeBytes(dir.filePath("wide.xlsx"), book.bytes());
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(
        waitFor([&] { return settled(screen) && screen.model().workbook() && screen.rawTable()->rowCount() > 0; },
                test::slowBuildMs(30000)));
    EXPECT_LT(clock.elapsed(), test::slowBuildMs(20000));
    EXPECT_EQ(screen.rawTable()->rowCount(), 2);
    EXPECT_EQ(screen.rawTable()->columnCount(), 200);
    EXPECT_EQ(screen.rawTable()->horizontalHeaderItem(199)->text(), "GR");
    EXPECT_EQ(screen.countLine()->text(),
              QString::fromUtf8("1 preview row \u00b7 16,384 columns (the first 200 shown)"));
    EXPECT_EQ(screen.previewGrid()->findChildren<QComboBox *>("kto_column_type").size(), 200);
}

// Before a workbook is chosen the page calls no sheet empty; the path's note says what to do. A chosen sheet
// without rows says so.
TEST_F(ExcelImportScreenTest, NoSheetIsCalledEmptyBeforeAWorkbookIsChosen) {
    ExcelImportScreen blank(manager, {.duckDbPath = project});
    blank.show();
    ASSERT_TRUE(waitFor([&] { return settled(blank); }));
    EXPECT_FALSE(pageTexts(blank).contains("No rows in this sheet.")) << pageTexts(blank).join(" | ").toStdString();
    EXPECT_TRUE(pageTexts(blank).contains("Choose a file or enter a path"))
        << pageTexts(blank).join(" | ").toStdString();

    XlsxSheetData none;
    const QString file =
        testing::writeBytes(dir.filePath("empty.xlsx"), writeXlsxSheet(std::nullopt, "Sheet1", none).bytes);
    ExcelImportScreen chosen(manager, {.initialFilePath = file, .duckDbPath = project});
    chosen.show();
    ASSERT_TRUE(waitFor([&] { return settled(chosen) && chosen.model().workbook(); }, test::slowBuildMs(30000)));
    const QLabel *note = chosen.findChild<QLabel *>("kto_excel_raw_note");
    ASSERT_TRUE(note);
    EXPECT_TRUE(waitFor([&] { return note->text() == "No rows in this sheet."; })) << note->text().toStdString();
}

// A workbook the import refuses says why in the page, whether the refusal comes with the preview or with the import:
// no "Importing …" that ends in nothing, no "No rows in this sheet." over a reason on the console.
TEST_F(ExcelImportScreenTest, ARefusedWorkbookSaysWhyInThePage) {
    const QString header = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Id</t></is></c></row>";
    const struct {
        const char *what;
        QString rows;
        QStringList strings;
        const char *reason;
    } cases[] = {
        {"16,384 columns",
         header + "<row r=\"2\"><c r=\"A2\"><v>1</v></c><c r=\"XFD2\"><v>2</v></c></row>",
         {},
         "would have 16,384 columns"},
        {"a cell outside a worksheet",
         header + "<row r=\"99999999999\"><c r=\"A99999999999\"><v>1</v></c></row>",
         {},
         "Cell A99999999999 of sheet \"Data\" lies outside a worksheet"},
        {"a shared string the workbook lacks",
         "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>999999</v></c></row>",
         {"<t>Id</t>"},
         "Cell A2 of sheet \"Data\" names shared string 999999, but the workbook holds only 1"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testing::HandZippedWorkbook book;
        book.sheets = {{"Data", c.rows}};
        book.sharedStrings = c.strings;
        const QString file = testing::writeBytes(dir.filePath(QStringLiteral("bad%1.xlsx").arg(++n)), book.bytes());
        ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
        screen.show();
        ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }, test::slowBuildMs(30000)));
        if (screen.footer()->primaryButton()->isEnabled()) {
            QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, test::slowBuildMs(30000)));
        }
        const QStringList shown = pageTexts(screen);
        EXPECT_TRUE(shown.join("\n").contains(c.reason)) << shown.join("\n").toStdString();
        EXPECT_FALSE(shown.contains("No rows in this sheet.") && screen.rawTable()->isVisible());
        EXPECT_FALSE(screen.importResult().has_value());
        EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name LIKE 'bad%'").isEmpty());
        screen.close();
    }
}

TEST_F(ExcelImportScreenTest, PreviewsSkipsTypesAndImportsASheet) {
    const QString file = workbook();
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    EXPECT_EQ(screen.sheetMenu()->count(), 2);
    EXPECT_EQ(screen.tableNameField()->text(), "Sales_2024");
    EXPECT_EQ(screen.rawTable()->rowCount(), 4);

    // Skipping the title row makes the second row the header; the dates and amounts are recognised.
    screen.ignoreRowsField()->setText("1");
    emit screen.ignoreRowsField()->textEdited("1");
    EXPECT_EQ(screen.model().previewColumnHeaders(), (QStringList{"Day", "Amount", "Region"}));
    EXPECT_EQ(screen.model().columnType(0), ExcelPreviewColumnType::date);
    EXPECT_EQ(screen.model().columnType(1), ExcelPreviewColumnType::numeric);
    EXPECT_EQ(screen.countLine()->text(), QString::fromUtf8("2 preview rows \u00b7 3 columns"));
    // The skipped title row is shaded, the header row below it is not.
    EXPECT_NE(screen.rawTable()->item(0, 0)->background().style(), Qt::NoBrush);
    EXPECT_EQ(screen.rawTable()->item(1, 0)->background().style(), Qt::NoBrush);

    // The user's Ignore for Amount stays with its position across a visit to the narrower sheet.
    QComboBox *type = screen.previewGrid()->findChildren<QComboBox *>("kto_column_type").value(1);
    ASSERT_NE(type, nullptr);
    emit type->activated(4);
    screen.selectSheet("Regions");
    ASSERT_TRUE(waitFor([&] { return settled(screen); }));
    EXPECT_EQ(screen.tableNameField()->text(), "Sales_2024_Regions");
    screen.selectSheet("Sheet1");
    ASSERT_TRUE(waitFor([&] { return settled(screen); }));
    EXPECT_EQ(screen.model().columnType(1), ExcelPreviewColumnType::ignore);

    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 2);
    const ResultRows rows = manager.query("SELECT Day::VARCHAR, Region FROM Sales_2024 ORDER BY Day");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.first().values().first().toString(), "2024-01-31");
    EXPECT_EQ(manager.query("SELECT count(*) FROM information_schema.columns WHERE table_name = 'Sales_2024'")
                  .first()
                  .values()
                  .first()
                  .toInt(),
              2);
}

// A path typed into the field loads when the user leaves it with Tab or presses Enter, as the refresh
// button does; the preview of a sheet longer than its 50 rows says how many it shows of how many.
TEST_F(ExcelImportScreenTest, ATypedPathLoadsOnTabOrEnterAndTheCountSaysHowMuchIsShown) {
    XlsxSheetData data;
    data.header = {"Id", "Amount"};
    for (int i = 1; i <= 60; ++i)
        data.rows.append({i, i * 1.5});
    const QString file =
        testing::writeBytes(dir.filePath("long.xlsx"), writeXlsxSheet(std::nullopt, "Data", data).bytes);
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Enter");
        ExcelImportScreen screen(manager, {.duckDbPath = project});
        screen.show();
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
        screen.pathField()->setFocus();
        QTest::keyClicks(screen.pathField(), file);
        QApplication::processEvents();
        EXPECT_FALSE(screen.model().workbook()) << "typing alone reads nothing";
        QTest::keyClick(screen.pathField(), key);
        ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
        EXPECT_EQ(screen.rawTable()->rowCount(), 50);
        ASSERT_TRUE(waitFor([&] { return screen.countLine()->text().contains(" of "); }));
        EXPECT_EQ(screen.countLine()->text(), QString::fromUtf8("first 49 of 60 rows \u00b7 2 columns"));
        screen.close();
    }
}

// One of a thing is said in the singular, in the preview's count and in the result.
TEST_F(ExcelImportScreenTest, ACountOfOneSaysRowAndColumn) {
    XlsxSheetData sheet;
    sheet.header = {"Amount"};
    sheet.rows = {{12.5}};
    const QString file =
        testing::writeBytes(dir.filePath("one.xlsx"), writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes);
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    EXPECT_EQ(screen.countLine()->text(), QString::fromUtf8("1 preview row \u00b7 1 column"));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(importedTableNotice({"one", screen.importResult()->rowCount, 0}), "Table \"one\" imported (1 row)");
}

// A long import says which step it is at and how much of the whole import is done, never less than it said before:
// the sheet read, then the table saved. Cancel while the sheet is read leaves the table the first import made.
TEST_F(ExcelImportScreenTest, ALongImportShowsItsStepsNeverFallingBackAndCancelKeepsTheOldTable) {
    // Rows of eight numbers written straight as the sheet's XML, as many as a sheet holds short of its last: the
    // workbook writer would take far longer. An instrumented build reads each row as many times slower, so a
    // share of them lasts as long there.
    constexpr int kRows = 1000000 / test::kSlowBuildFactor;
    QByteArray rows = "<row r=\"1\">";
    for (const char *name : {"Id", "Amount", "A", "B", "C", "D", "E", "F"})
        rows += QByteArray("<c t=\"inlineStr\"><is><t>") + name + "</t></is></c>";
    rows += "</row>";
    rows.reserve(qsizetype(kRows) * 200);
    // Varied amounts, as a ledger's are: a sheet that packs far tighter is refused as a zip bomb.
    quint64 seed = 12345;
    for (int i = 1; i <= kRows; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        rows += "<row r=\"" + QByteArray::number(i + 1) + "\"><c><v>" + QByteArray::number(i) + "</v></c><c><v>" +
                QByteArray::number(double(seed >> 40) / 100.0, 'f', 2) + "</v></c>";
        for (int k = 0; k < 6; ++k)
            rows += "<c><v>" + QByteArray::number((seed >> (4 * k)) % 1000) + "</v></c>";
        rows += "</row>";
    }
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray relations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QString file = testing::writeBytes(
        dir.filePath("ledger.xlsx"),
        writeZipPackage(
            {{"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + relations +
                                     "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                                     "</sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"" +
                  relations + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
             {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"}}));
    rows.clear();
    manager.execute("CREATE TABLE ledger_Data AS SELECT 1 AS n");
    const auto rowsOf = [&] {
        return manager.query("SELECT count(*) FROM ledger_Data").first().values().first().toLongLong();
    };
    // Every "<step> · <percent>%" the footer shows while the import runs, until `until` holds.
    const QRegularExpression shownStep(QString::fromUtf8("([A-Z][a-z]+(?: [a-z]+)*) \u00b7 (\\d{1,3})%$"));
    const auto watchSteps = [&](ExcelImportScreen &screen, QStringList &steps, const std::function<bool()> &until) {
        int last = -1;
        bool fellBack = false;
        EXPECT_TRUE(waitFor(
            [&] {
                const QRegularExpressionMatch match = shownStep.match(screen.footer()->busyLabel()->text());
                if (match.hasMatch() && screen.importing()) {
                    if (steps.isEmpty() || steps.last() != match.captured(1))
                        steps.append(match.captured(1));
                    fellBack = fellBack || match.captured(2).toInt() < last;
                    last = match.captured(2).toInt();
                }
                return until();
            },
            test::slowBuildMs(120000)));
        EXPECT_FALSE(fellBack) << steps.join(", ").toStdString();
        return last;
    };
    const auto importOnce = [&](ExcelImportScreen &screen) {
        screen.show();
        ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }, test::slowBuildMs(30000)));
        ASSERT_TRUE(waitFor([&] { return screen.model().sheetRowTotal().has_value(); }, test::slowBuildMs(60000)));
        ASSERT_EQ(screen.tableNameField()->text(), "ledger_Data");
        test::whenModal<QMessageBox>([](QMessageBox *box) { // the table is to be replaced
            for (QAbstractButton *button : box->buttons())
                if (button->text() == "Replace")
                    QTest::mouseClick(button, Qt::LeftButton);
        });
        QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return screen.importing(); }, test::slowBuildMs(30000)));
    };

    {
        ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
        ASSERT_NO_FATAL_FAILURE(importOnce(screen));
        QStringList steps;
        const QRegularExpression reading(QString::fromUtf8("Reading the sheet \u00b7 (\\d{1,3})%$"));
        watchSteps(screen, steps, [&] {
            const QRegularExpressionMatch match = reading.match(screen.footer()->busyLabel()->text());
            return (match.hasMatch() && match.captured(1).toInt() >= 5) || !screen.importing();
        });
        ASSERT_TRUE(screen.importing()) << "the import ended before it showed how far it was";
        QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, test::slowBuildMs(30000)));
        EXPECT_FALSE(screen.importResult().has_value());
        EXPECT_TRUE(pageTexts(screen).join("|").contains("Import cancelled."))
            << pageTexts(screen).join("|").toStdString();
        EXPECT_EQ(rowsOf(), 1) << "the old table stays as it was";
        EXPECT_FALSE(screen.footer()->busyLabel()->isVisible());
    }
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    ASSERT_NO_FATAL_FAILURE(importOnce(screen));
    QStringList steps;
    watchSteps(screen, steps, [&] { return !screen.importing(); });
    ASSERT_TRUE(screen.importResult().has_value());
    EXPECT_EQ(screen.importResult()->rowCount, kRows);
    EXPECT_EQ(rowsOf(), kRows);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first(), "Reading the sheet");
    for (const QString &step : steps)
        EXPECT_TRUE(step == "Reading the sheet" || step == "Saving the table") << step.toStdString();

    // KTO_SCREENSHOT_DIR keeps renders of the page while it reads the sheet, in the light and the dark theme.
    const QString shots = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    if (shots.isEmpty())
        return;
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        AppTheme::apply(app, *theme);
        ExcelImportScreen shown(manager, {.initialFilePath = file, .duckDbPath = project});
        ASSERT_NO_FATAL_FAILURE(importOnce(shown));
        ASSERT_TRUE(waitFor([&] { return shown.footer()->busyLabel()->text().contains("Reading the sheet"); }));
        shown.grab().save(QDir(shots).filePath("excel_import_reading_" + theme->name + ".png"));
        ASSERT_TRUE(waitFor([&] { return !shown.importing(); }, test::slowBuildMs(120000)));
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

TEST_F(ExcelImportScreenTest, TheResultSaysHowManyValuesCouldNotBeRead) {
    XlsxSheetData sheet;
    sheet.header = {"Amount"};
    sheet.rows = {{12.5}, {7}, {"n/a"}, {3}, {QVariant()}};
    const QString file =
        testing::writeBytes(dir.filePath("amounts.xlsx"), writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes);
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    ASSERT_EQ(screen.model().columnType(0), ExcelPreviewColumnType::numeric); // three numbers in four
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->unreadValues, 1);

    const struct {
        ImportedTable table;
        const char *notice;
    } cases[] = {
        {{"amounts", 5, 0}, "Table \"amounts\" imported (5 rows)"},
        {{"amounts", 5, 1},
         "Table \"amounts\" imported (5 rows). 1 value(s) could not be read as their column's type and were left "
         "empty."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(importedTableNotice(c.table), c.notice);
}

// Text cells with a decimal comma, typed Numeric by a click on the column's type: the preview shows them as written
// and the import leaves them empty and counts them, where both showed and stored 15, 65 and 1.23 for "1,5", "0,65"
// and "1.234,56".
TEST_F(ExcelImportScreenTest, ADecimalCommaIsNoNumberInThePreviewOrTheImport) {
    XlsxSheetData sheet;
    sheet.header = {"Amount"};
    sheet.rows = {{"1,5"}, {"0,65"}, {"1.234,56"}, {"1,234.5"}, {"2.5"}};
    const QString file =
        testing::writeBytes(dir.filePath("commas.xlsx"), writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes);
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    QComboBox *type = screen.previewGrid()->findChildren<QComboBox *>("kto_column_type").value(0);
    ASSERT_NE(type, nullptr);
    const int numeric = type->findText("Numeric");
    ASSERT_GE(numeric, 0);
    type->setCurrentIndex(numeric);
    emit type->activated(numeric);
    ASSERT_EQ(screen.model().columnType(0), ExcelPreviewColumnType::numeric);
    QTableWidget *table = screen.previewGrid()->table();
    QStringList shown;
    for (int r = 0; r < table->rowCount(); ++r)
        shown.append(table->item(r, 0) ? table->item(r, 0)->text() : QString());
    EXPECT_EQ(shown.join(" ").toStdString(), "1,5 0,65 1.234,56 1234.5 2.5");

    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->unreadValues, 3);
    QStringList stored;
    for (const ResultRow &row : manager.query("SELECT Amount::VARCHAR FROM commas ORDER BY rowid"))
        stored.append(row.values().first().isNull() ? "NULL" : row.values().first().toString());
    EXPECT_EQ(stored.join(" ").toStdString(), "NULL NULL NULL 1234.5 2.5");
}

// A cell of blanks or of a line break arrives as it is; an empty row between the data is kept as a record, and the
// result says which sheet row it was.
TEST_F(ExcelImportScreenTest, BlankTextsArriveAsTheyAreAndAnEmptyRowIsNamed) {
    testing::HandZippedWorkbook book;
    book.sharedStrings = {"<t>Name</t>", "<t xml:space=\"preserve\">   </t>", "<t xml:space=\"preserve\">\n</t>",
                          "<t>Ann</t>"};
    book.sheets = {{"Sheet1",
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>3</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c></row>"
                    "<row r=\"4\"/>"
                    "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>2</v></c></row>"
                    "<row r=\"6\"><c r=\"A6\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> </t></is></c></row>"
                    "<row r=\"7\"><c r=\"A7\" t=\"s\"><v>3</v></c></row>"}};
    const QString file = testing::writeBytes(dir.filePath("names.xlsx"), book.bytes());
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 6);
    QStringList names;
    for (const ResultRow &row : manager.query("SELECT Name FROM names ORDER BY rowid"))
        names.append(row.value("Name").isNull() ? QStringLiteral("NULL") : row.value("Name").toString());
    EXPECT_EQ(names, (QStringList{"Ann", "   ", "NULL", "\n", " ", "Ann"}));
    EXPECT_EQ(screen.importResult()->emptyRowsNote,
              "1 empty sheet row between the data was kept as a record with every field empty (row 4)");
    EXPECT_EQ(importedTableNotice({"names", 6, 0, {}, screen.importResult()->emptyRowsNote}),
              "Table \"names\" imported (6 rows). 1 empty sheet row between the data was kept as a record with every "
              "field empty (row 4).");
}

// A formula the workbook holds no result of arrives empty and the result says how many and where; a formula with
// its stored result keeps it.
TEST_F(ExcelImportScreenTest, FormulaCellsWithoutAStoredResultAreNamed) {
    testing::HandZippedWorkbook book;
    book.sheets = {{"Sheet1", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c>"
                              "<c r=\"B1\" t=\"inlineStr\"><is><t>Label</t></is></c></row>"
                              "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Ann</t></is></c>"
                              "<c r=\"B2\" t=\"str\"><f>UPPER(A2)</f></c></row>"
                              "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Bo</t></is></c>"
                              "<c r=\"B3\" t=\"str\"><f>UPPER(A3)</f><v>BO</v></c></row>"}};
    const QString file = testing::writeBytes(dir.filePath("labels.xlsx"), book.bytes());
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->formulasNote, "1 formula cell with no stored result was imported empty (B2)");
    QStringList labels;
    for (const ResultRow &row : manager.query("SELECT Label FROM labels ORDER BY rowid"))
        labels.append(row.value("Label").isNull() ? QStringLiteral("NULL") : row.value("Label").toString());
    EXPECT_EQ(labels, (QStringList{"NULL", "BO"}));
}

// A workbook as openpyxl saves it: its formulas hold an empty stored value, which is no result either, and its one
// date-time among dates types the column to keep the time, unless the user chooses Date, which says what it dropped.
TEST_F(ExcelImportScreenTest, AnOpenpyxlWorkbookNamesItsFormulasAndKeepsItsTimeOfDay) {
    const QString file = kto::test::fixturesDir() + "/import/excel/openpyxl_formulas_and_times.xlsx";
    // Opens the wizard on the workbook, lets `choose` set it up as the user would, imports into `table` with a
    // click and gives the import's note.
    const auto importAs = [&](const QString &table, const std::function<void(ExcelImportScreen &)> &choose) {
        ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
        screen.show();
        EXPECT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
        choose(screen);
        screen.tableNameField()->setText(table);
        emit screen.tableNameField()->textEdited(table);
        QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000)) << table.toStdString();
        return screen.importResult().value_or(ExcelImportResult{}).formulasNote;
    };
    EXPECT_EQ(importAs("Sales", [](ExcelImportScreen &) {}),
              "3 formula cells with no stored result were imported empty (first: D2)");
    EXPECT_EQ(manager.query("SELECT count(*) FROM Sales WHERE total IS NULL").first().values().first().toInt(), 3);

    const auto visits = [this](ExcelImportScreen &screen) {
        QTest::keyClick(screen.sheetMenu(), Qt::Key_Down); // the second sheet
        ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().previewColumnHeaders().contains("when"); }));
    };
    EXPECT_EQ(importAs("Visits",
                       [&](ExcelImportScreen &screen) {
                           visits(screen);
                           EXPECT_EQ(screen.model().columnType(1), ExcelPreviewColumnType::dateTime);
                           // Its format box shows the whole format, not "YYYY-MM-DD HI".
                           auto *format = screen.previewGrid()->findChild<QComboBox *>("kto_column_datetime_format");
                           ASSERT_NE(format, nullptr);
                           EXPECT_EQ(format->currentText(), "YYYY-MM-DD HH:mm:ss");
                           QComboBox whole;
                           whole.setFont(format->font());
                           whole.addItem(format->currentText());
                           EXPECT_GE(format->width(), whole.sizeHint().width());
                       }),
              "");
    EXPECT_EQ(manager.query("SELECT max(\"when\")::VARCHAR FROM Visits").first().values().first().toString(),
              "2024-02-29 13:45:00");

    EXPECT_EQ(
        importAs("VisitDays",
                 [&](ExcelImportScreen &screen) {
                     visits(screen);
                     QComboBox *type = screen.previewGrid()->findChildren<QComboBox *>("kto_column_type").value(1);
                     ASSERT_NE(type, nullptr);
                     QTest::keyClick(type, Qt::Key_Up); // from Date Time to Date
                     ASSERT_EQ(screen.model().columnType(1), ExcelPreviewColumnType::date);
                     // The date box reads the ISO dates it is over, not "MM/DD/YYYY".
                     ASSERT_TRUE(waitFor(
                         [&] { return screen.previewGrid()->findChild<QComboBox *>("kto_column_date_format"); }));
                     EXPECT_EQ(screen.previewGrid()->findChild<QComboBox *>("kto_column_date_format")->currentText(),
                               "YYYY-MM-DD");
                 }),
        "1 time of day in a Date column was dropped (B8)");
}

// A date-time keeps the microseconds its cell's serial holds: a serial of 17 digits tells them apart, one of 15
// digits only the milliseconds, which it keeps without inventing microseconds from its last digit.
TEST_F(ExcelImportScreenTest, ADateTimeKeepsTheMicrosecondsItsSerialHolds) {
    testing::HandZippedWorkbook book;
    book.styles = testing::dateStyles(); // style 2: yyyy-mm-dd hh:mm
    book.sheets = {{"Data", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>at</t></is></c></row>"
                            "<row r=\"2\"><c r=\"A2\" s=\"2\"><v>45322.333334762222</v></c></row>"
                            "<row r=\"3\"><c r=\"A3\" s=\"2\"><v>45322.333334756944</v></c></row>"
                            "<row r=\"4\"><c r=\"A4\" s=\"2\"><v>45322.3333347569</v></c></row>"
                            "<row r=\"5\"><c r=\"A5\" s=\"2\"><v>45322.999999999999</v></c></row>"}};
    const QString file = testing::writeBytes(dir.filePath("stamps.xlsx"), book.bytes());
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    ASSERT_EQ(screen.model().columnType(0), ExcelPreviewColumnType::dateTime);
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    QStringList stored;
    for (const ResultRow &row : manager.query("SELECT CAST(\"at\" AS VARCHAR) FROM stamps_Data ORDER BY rowid"))
        stored.append(row.values().first().toString());
    EXPECT_EQ(stored.join(" / ").toStdString(),
              "2024-01-31 08:00:00.123456 / 2024-01-31 08:00:00.123 / 2024-01-31 08:00:00.123 / 2024-02-01 00:00:00");
}

TEST_F(ExcelImportScreenTest, F2OnThePathInsertsAVariableWhenAProjectIsGiven) {
    const QString file = workbook();
    ExcelImportScreen screen(manager, {.initialFilePath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    EXPECT_EQ(screen.pathNote()->text(), "Press F2 to insert variables or secrets (e.g. {{SECRET.OnlineSAAS.API}}).");
    auto *scope = screen.pathField()->findChild<SecretAwareVariableF2Scope *>();
    ASSERT_NE(scope, nullptr);
    QString askedFor;
    scope->setPicker([&](QWidget *, const QString &projectPath) -> std::optional<QString> {
        askedFor = projectPath;
        return QStringLiteral("{{DataFolder}}");
    });
    screen.pathField()->setText(QString());
    screen.pathField()->setFocus();
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(screen.pathField(), &f2);
    EXPECT_EQ(askedFor, project);
    EXPECT_EQ(screen.pathField()->text(), "{{DataFolder}}");
    EXPECT_EQ(screen.model().pathText(), "{{DataFolder}}");
    EXPECT_TRUE(screen.pathNote()->text().startsWith("Path uses variables")) << screen.pathNote()->text().toStdString();

    // Without a project there is no picker, and the guidance says how to use a variable instead.
    ExcelImportScreen bare(manager, {.initialFilePath = file});
    bare.show();
    ASSERT_TRUE(waitFor([&] { return settled(bare) && bare.model().workbook(); }));
    EXPECT_EQ(bare.pathField()->findChild<SecretAwareVariableF2Scope *>(), nullptr);
    EXPECT_EQ(bare.pathNote()->text(), "Browse a sample file, then you can replace the path with {{variable}}.");
}

TEST_F(ExcelImportScreenTest, SaveModeAndAclModeReturnTheConfiguration) {
    const QString file = workbook();
    ExcelImportScreen task(manager, {.mode = ExcelImportScreenMode::visualFlowTaskOnly, .initialFilePath = file});
    task.show();
    ASSERT_TRUE(waitFor([&] { return settled(task) && task.model().workbook(); }));
    EXPECT_EQ(task.footer()->primaryButton()->text(), "Save");
    task.footer()->primaryButton()->click();
    ASSERT_TRUE(task.saveResult().has_value());
    const ExcelImportConfig saved = ExcelImportConfig::fromJsonString(task.saveResult()->configJson);
    EXPECT_EQ(saved.sheetName, "Sheet1");
    // The title row is one cell wide, the rows under it three: the widest row decides.
    EXPECT_EQ(task.saveResult()->outputFields.size(), 3);
    EXPECT_EQ(manager.query("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'Sales_2024'")
                  .first()
                  .values()
                  .first()
                  .toInt(),
              0);

    // Re-opened with the saved settings on the other sheet, the wizard shows that sheet and those choices.
    ExcelImportConfig other = saved;
    other.sheetName = "Regions";
    other.columns = ImportColumnLists::withDefaults({"Region", "Manager"}, {"ignore", "string"});
    ExcelImportScreen reopened(
        manager, {.mode = ExcelImportScreenMode::visualFlowTaskOnly, .initialConfigJson = other.toJsonString()});
    reopened.show();
    ASSERT_TRUE(waitFor([&] { return settled(reopened) && reopened.model().workbook(); }));
    EXPECT_EQ(reopened.model().selectedSheet(), QString("Regions"));
    EXPECT_EQ(reopened.model().columnType(0), ExcelPreviewColumnType::ignore);

    ExcelImportScreen acl(manager, {.mode = ExcelImportScreenMode::aclProjectTable, .initialFilePath = file});
    acl.show();
    ASSERT_TRUE(waitFor([&] { return settled(acl) && acl.model().workbook(); }));
    EXPECT_EQ(acl.footer()->primaryButton()->text(), "Import");
    acl.footer()->primaryButton()->click();
    ASSERT_TRUE(acl.aclConfig().has_value());
    EXPECT_EQ(acl.aclConfig()->filePath, file);
}

TEST_F(ExcelImportScreenTest, AnUnreadableFileShowsTheErrorPanel) {
    for (const QString &name : {QString("old.xls"), QString("missing.xlsx")}) {
        ExcelImportScreen screen(manager, {.initialFilePath = dir.filePath(name)});
        screen.show();
        ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
        EXPECT_TRUE(screen.showsErrorPanel()) << name.toStdString();
    }
    // A saved import whose workbook went: the body names the file and what the import expected of it.
    ExcelImportConfig saved;
    saved.filePath = dir.filePath("moved.xlsx");
    saved.sheetName = " Orders ";
    saved.tableName = "Orders_T";
    saved.columns = ImportColumnLists::withDefaults({"Day", "Amount"}, {"date", "numeric"});
    ExcelImportScreen task(
        manager, {.mode = ExcelImportScreenMode::visualFlowTaskOnly, .initialConfigJson = saved.toJsonString()});
    task.show();
    ASSERT_TRUE(waitFor([&] { return settled(task) && task.model().workbook(); }));
    ASSERT_TRUE(task.showsErrorPanel());
    const auto *panel = task.findChild<ImportLocalFileMissingPanel *>();
    ASSERT_NE(panel, nullptr);
    QStringList shown;
    for (const auto &[label, value] : panel->shownRows())
        shown.append(label + "=" + value);
    EXPECT_TRUE(shown.contains("Expected sheet=Orders")) << shown.join("; ").toStdString();
    EXPECT_TRUE(shown.contains("Output table=Orders_T")) << shown.join("; ").toStdString();
    EXPECT_LT(shown.indexOf("Expected sheet=Orders"), shown.indexOf("Output table=Orders_T"));
    QStringList texts;
    for (const QLabel *label : panel->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.join("\n").contains("Choose a replacement workbook. If it has the same sheet name"))
        << texts.join("\n").toStdString();

    EXPECT_EQ(loadExcelSheetIndex(dir.filePath("old.XLS")).error, kLegacyWorkbookMessage);
    EXPECT_EQ(loadExcelSheetIndex(dir.filePath("missing.xlsx")).error, "File not found.");
}

} // namespace
} // namespace kto

#include <httplib.h>
#include <atomic>
#include <thread>

namespace kto {
namespace {

// The sheets service on loopback: a page with two tabs and a title, and each tab's rows as CSV.
class LoopbackSheets {
public:
    LoopbackSheets() {
        server.Get("/spreadsheets/d/Ab/edit", [](const httplib::Request &, httplib::Response &r) {
            r.set_content(R"(<title>Budget 2024 - Google Sheets</title>)"
                          R"([0,0,\"0\",[{\"1\":[[0,0,\"Sheet1\"]]}]][1,0,\"9\",[{\"1\":[[0,0,\"Q1\"]]}]])",
                          "text/html");
        });
        server.Get("/spreadsheets/d/Ab/export", [](const httplib::Request &request, httplib::Response &r) {
            r.set_content(request.get_param_value("gid") == "9" ? "Day,Amount\n2024-01-31,\"1,200.50\"\n2024-02-29,7\n"
                                                                : "Only\nx\n",
                          "text/csv");
        });
        // "Cd" is not found until it is shared; its header holds two names that differ only in case.
        server.Get("/spreadsheets/d/Cd/edit", [this](const httplib::Request &, httplib::Response &r) {
            if (!shared.load()) {
                r.status = 404;
                return;
            }
            r.set_content(R"(<title>People - Google Sheets</title>)", "text/html");
        });
        server.Get("/spreadsheets/d/Cd/export", [](const httplib::Request &, httplib::Response &r) {
            r.set_content("Name,name\nAnn,ann\n", "text/csv");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        GoogleSheetsEndpoints::setCurrent({base(), QStringLiteral("files.test"), 5000});
    }
    ~LoopbackSheets() {
        GoogleSheetsEndpoints::setCurrent(GoogleSheetsEndpoints{});
        server.stop();
        thread.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::atomic<bool> shared{false};
};

TEST_F(ExcelImportScreenTest, SheetsModeLoadsTheLinkedTabAndImportsIt) {
    LoopbackSheets sheets;
    ExcelImportScreen screen(manager, {.googleSheets = true, .duckDbPath = project});
    screen.show();
    screen.loadPath("   ");
    EXPECT_FALSE(screen.model().workbook().has_value()); // nothing to load
    screen.loadPath(sheets.base() + "/spreadsheets/d/Ab/edit#gid=9");
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    EXPECT_EQ(screen.sheetMenu()->count(), 2);
    EXPECT_EQ(screen.model().selectedSheet(), QString("Q1"));
    EXPECT_EQ(screen.tableNameField()->text(), "Budget_2024_Q1");
    EXPECT_EQ(screen.model().columnType(0), ExcelPreviewColumnType::date);
    EXPECT_EQ(screen.model().columnType(1), ExcelPreviewColumnType::numeric);
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 2);
    EXPECT_DOUBLE_EQ(
        manager.query("SELECT sum(Amount)::DOUBLE FROM Budget_2024_Q1").first().values().first().toDouble(), 1207.5);

    ExcelImportScreen task(manager, {.mode = ExcelImportScreenMode::visualFlowTaskOnly, .googleSheets = true});
    task.show();
    task.loadPath(sheets.base() + "/spreadsheets/d/Ab/edit");
    ASSERT_TRUE(waitFor([&] { return settled(task) && task.model().workbook(); }));
    EXPECT_EQ(task.model().selectedSheet(), QString("Sheet1"));
    EXPECT_EQ(task.tableNameField()->text(), "Budget_2024");
    task.footer()->primaryButton()->click();
    ASSERT_TRUE(task.saveResult().has_value());
    const GoogleSheetsImportConfig saved = GoogleSheetsImportConfig::fromJsonString(task.saveResult()->configJson);
    EXPECT_EQ(saved.spreadsheetId, "Ab");
    EXPECT_EQ(saved.sheetGid, "0");
    EXPECT_EQ(saved.columns.columnNames, QStringList{"Only"});
}

TEST_F(ExcelImportScreenTest, SheetsModeShowsTheErrorViewAndTriesAgain) {
    LoopbackSheets sheets;
    ExcelImportScreen screen(manager, {.googleSheets = true, .duckDbPath = project});
    QList<QUrl> opened;
    bool openerWorks = true;
    screen.setUrlOpener([&](const QUrl &url) {
        opened.append(url);
        return openerWorks;
    });
    screen.show();
    screen.loadPath(sheets.base() + "/spreadsheets/d/Cd/edit");
    ASSERT_TRUE(waitFor([&] { return settled(screen) && screen.model().workbook(); }));
    EXPECT_TRUE(screen.showsSheetsErrorView());
    EXPECT_FALSE(screen.footer()->isVisible());
    EXPECT_FALSE(screen.openInBrowserButton()->isVisible());
    EXPECT_EQ(screen.findChild<QLabel *>("kto_sheets_error_text")->text(),
              "Exception: Spreadsheet not found. Check the link.");

    sheets.shared = true;
    screen.tryAgainButton()->click();
    ASSERT_TRUE(
        waitFor([&] { return settled(screen) && screen.model().workbook() && !screen.showsSheetsErrorView(); }));
    EXPECT_FALSE(screen.model().workbook()->hasError());
    // Both columns are kept; the engine's column names ignore case, so the second one is told apart.
    EXPECT_EQ(screen.model().tryBuildConfig()->columns.columnNames, (QStringList{"Name", "name_2"}));

    ASSERT_TRUE(screen.openInBrowserButton()->isVisible());
    EXPECT_EQ(screen.openInBrowserButton()->toolTip(), "Open in browser");
    screen.openInBrowserButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.front().toString().endsWith("/spreadsheets/d/Cd/edit"))
        << opened.front().toString().toStdString();
    openerWorks = false;
    screen.openInBrowserButton()->click();
    EXPECT_EQ(opened.size(), 2);
}

} // namespace
} // namespace kto
