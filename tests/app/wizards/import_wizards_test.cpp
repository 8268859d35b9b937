#include "../shell/modal_helper.h"
#include "import_step_watch.h"
#include "importers/add_table_import_file_kind.h"
#include "importers/importer_registry.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/slow_build.h"
#include "support/test_files.h"
#include "widgets/notice.h"
#include "wizards/add_table_options_dialog.h"
#include "wizards/csv_import_screen.h"
#include "wizards/excel_import_screen.h"
#include "wizards/import_pane_layout.h"
#include "wizards/import_wizard_common.h"
#include "wizards/import_wizard_launcher.h"
#include "wizards/json_import_screen.h"
#include "wizards/parquet_import_screen.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QApplication>
#include <QMessageBox>
#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QUrl>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::waitFor;
using test::whenModal;

class ImportWizardTest : public ::testing::Test {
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
        // Notices outlive a test's widgets only until their window goes.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }
    QString write(const QString &name, const QByteArray &bytes) {
        return testing::writeBytes(dir.filePath(name), bytes);
    }
    qint64 count(const QString &sql, const QVariantList &params = {}) {
        const ResultRows rows = manager.query(sql, params);
        return rows.isEmpty() ? -1 : rows.first().values().first().toLongLong();
    }
    bool tableExists(const QString &name) {
        return count("SELECT count(*) FROM duckdb_tables() WHERE table_name = ?", {name}) > 0;
    }
    qint64 metadataRows(const QString &name) {
        return count("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = ?", {name});
    }
    static QStringList notices(QWidget *window) {
        QStringList out;
        for (QLabel *label : window->findChildren<QLabel *>(Notice::objectName()))
            out.append(label->text());
        return out;
    }
};

TEST(ImportPaneLayout, PanesKeepTheirMinimumAndShareNarrowWidths) {
    const ImportPaneGeometry wide = importPaneGeometry(700, 0.9);
    EXPECT_EQ(wide.leftWidth, 492); // 692 - 200
    EXPECT_TRUE(wide.splitter);
    EXPECT_EQ(importPaneGeometry(700, 0.5).leftWidth, 346);
    const ImportPaneGeometry narrow = importPaneGeometry(400, 0.9);
    EXPECT_FALSE(narrow.splitter);
    EXPECT_EQ(narrow.leftWidth, 194);
    EXPECT_EQ(narrow.gap, 12);
    // A drag stops where a pane would fall below 200 pixels; a usable width of 400 or less never moves.
    EXPECT_DOUBLE_EQ(importPaneDraggedRatio(0.5, 1000, 692), 1 - 200.0 / 692);
    EXPECT_DOUBLE_EQ(importPaneDraggedRatio(0.5, -1000, 692), 200.0 / 692);
    EXPECT_DOUBLE_EQ(importPaneDraggedRatio(0.5, 50, 400), 0.5);
    EXPECT_DOUBLE_EQ(importPaneDraggedRatio(0.5, 50, 0), 0.5);
}

TEST(ImportWizardCommon, CanvasColourIsOpaqueAndDarkStaysCloserToTheSurface) {
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        const ColorScheme &s = theme->scheme;
        const QColor c = csvImportWizardCanvasColor(s);
        EXPECT_EQ(c.alpha(), 255);
        const double share = s.dark ? 0.22 : 0.30;
        EXPECT_NEAR(c.redF(), s.secondaryContainer.redF() * share + s.surface.redF() * (1 - share), 0.01);
    }
}

TEST(ImportWizardCommon, ColumnNamesKeepToTwoLinesCutWithAnEllipsis) {
    QFont font = QApplication::font();
    font.setPixelSize(14);
    const int width = 112;
    const QFontMetrics metrics(font);
    const QString longName = "Report generated on the first of December for every region";
    const QStringList lines = importElidedLines(longName, font, width, 2).split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(longName.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    for (const QString &line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    // A name that fits stays whole; one word longer than the width is broken, not lost.
    EXPECT_EQ(importElidedLines("Amount", font, width, 2), "Amount");
    const QString word = QString(40, 'W');
    EXPECT_TRUE(importElidedLines(word, font, width, 2).startsWith("WW"));
    QLabel *label = importColumnNameLabel(longName, true, width);
    EXPECT_EQ(label->toolTip(), longName);
    EXPECT_TRUE(label->font().strikeOut());
    delete label;
}

TEST(ImportWizardCommon, MissingFilePanelShowsOnlyRowsWithValues) {
    ImportLocalFileMissingPanel panel;
    const auto rows = [&](const QString &path, QList<std::pair<QString, QString>> details = {}) {
        panel.setInfo({"File not found.", path, "Choose another file", std::move(details), {}, {}});
        QStringList out;
        for (const auto &[label, value] : panel.shownRows())
            out.append(label + "=" + value);
        return out;
    };
    EXPECT_EQ(rows("  /data/in/sales.csv "),
              (QStringList{"File name=sales.csv", "Full path=/data/in/sales.csv", "Folder=/data/in"}));
    EXPECT_EQ(rows("sales.csv"), (QStringList{"File name=sales.csv", "Full path=sales.csv"}));
    EXPECT_EQ(rows("", {{"Output table", "T"}, {"Delimiter", ""}}), (QStringList{"Output table=T"}));

    QList<ImportExpectedField> fields;
    for (int i = 0; i < 40; ++i)
        fields.append({QStringLiteral("f%1").arg(i), i == 0 ? QString() : QStringLiteral("Numeric")});
    panel.setInfo({"File not found.", "/x.csv", "Choose another file", {}, fields, {}});
    panel.resize(700, 900);
    QApplication::processEvents();
    auto *box = panel.findChild<QScrollArea *>("kto_expected_fields");
    ASSERT_NE(box, nullptr);
    EXPECT_LE(box->maximumHeight(), 220);
    QStringList types;
    for (QLabel *label : box->findChildren<QLabel *>())
        types.append(label->text());
    EXPECT_TRUE(types.contains("string")); // a blank type reads as text
    QStringList texts;
    for (QLabel *label : panel.findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("Expected fields (40)"));
    EXPECT_NE(panel.findChild<QPushButton *>("kto_choose_another"), nullptr);
}

TEST_F(ImportWizardTest, CsvWizardFromNoFileToAnImportedTable) {
    const QString file = write("2024 Sales.csv", "Region,Amount,Note\nNorth,\"1,250.50\",a\nSouth,3.25,b\n");
    CsvImportScreen screen(manager, {.duckDbPath = project});
    // NOLINTNEXTLINE(performance-no-automatic-move): a capture is never moved from
    screen.setFilePicker([&](QWidget *) { return file; });
    screen.show();
    EXPECT_EQ(screen.titleText(), "Import CSV");
    EXPECT_FALSE(screen.footer()->primaryButton()->isEnabled());

    screen.pickFile();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.titleText(), "2024 Sales.csv");
    EXPECT_EQ(screen.tableNameField()->text(), "t_2024_Sales");
    EXPECT_EQ(screen.rawGrid()->rowCount(), 3);
    EXPECT_EQ(screen.previewGrid()->table()->columnCount(), 3);
    EXPECT_EQ(screen.previewGrid()->table()->item(0, 1)->text(), "1250.50");
    EXPECT_TRUE(screen.footer()->primaryButton()->isEnabled());

    // Ignore the third column through its heading.
    QComboBox *type = screen.previewGrid()->findChildren<QComboBox *>("kto_column_type").value(2);
    ASSERT_NE(type, nullptr);
    type->setCurrentIndex(5);
    emit type->activated(5);
    QApplication::processEvents();
    EXPECT_EQ(screen.model().resolvedColumnType(2), CsvPreviewColumnType::ignore);
    EXPECT_TRUE(screen.previewGrid()->table()->item(0, 2)->font().strikeOut());

    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->tableName, "t_2024_Sales");
    EXPECT_EQ(screen.importResult()->rowCount, 2);
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.columns WHERE table_name = 't_2024_Sales'"), 2);
    EXPECT_EQ(metadataRows("t_2024_Sales"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE source = 'csv_import' AND status = 'success'"), 1);
}

// A file whose lines end in CRLF and LF mixed previews and imports every row exactly, where the import covered the
// page with the engine's sniffing error.
TEST_F(ImportWizardTest, CsvWizardImportsAFileOfMixedLineEnds) {
    const QString file = write("mixed.csv", "Region,Amount\r\nNorth,5\nSouth,7\r\nEast,9\nWest,11\r\n");
    CsvImportScreen screen(manager, {.duckDbPath = project});
    // NOLINTNEXTLINE(performance-no-automatic-move): a capture is never moved from
    screen.setFilePicker([&](QWidget *) { return file; });
    screen.show();
    screen.pickFile();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.previewGrid()->table()->rowCount(), 4);
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 4);
    QStringList rows;
    for (const ResultRow &row :
         manager.query("SELECT hex(Region) || ':' || Amount::VARCHAR FROM mixed ORDER BY Amount"))
        rows.append(row.values().first().toString());
    EXPECT_EQ(rows.join(" ").toStdString(), "4E6F727468:5 536F757468:7 45617374:9 57657374:11");
}

// A name quoted only far into the file, past the lines the engine learns the file's dialect from, imports as one field;
// a line with a field too few there is named in the user's words, and the table it would have replaced is kept.
TEST_F(ImportWizardTest, CsvWizardReadsAQuoteFarIntoTheFileAndNamesARaggedLine) {
    const auto fileWith = [](const QByteArray &line30002) {
        QByteArray text = "id,name,amount\n";
        for (int i = 1; i < 40000; ++i)
            text += i == 30001 ? line30002 + "\n" : QByteArray::number(i) + ",Name " + QByteArray::number(i) + ",7\n";
        return text;
    };
    const QString quoted = write("quoted.csv", fileWith("30001,\"Smith, John\",8"));
    CsvImportScreen screen(manager, {.initialPath = quoted, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 30000));
    ASSERT_TRUE(screen.importResult().has_value()) << notices(&screen).join(" / ").toStdString();
    EXPECT_EQ(screen.importResult()->rowCount, 39999);
    EXPECT_EQ(manager.query("SELECT name FROM quoted WHERE id = '30001'").first().values().first().toString(),
              "Smith, John");

    const QString ragged = write("ragged.csv", fileWith("30001,Smith"));
    manager.execute("CREATE TABLE ragged AS SELECT 7 AS kept");
    whenModal<QMessageBox>([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Replace")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    CsvImportScreen again(manager, {.initialPath = ragged, .duckDbPath = project});
    again.show();
    ASSERT_TRUE(waitFor([&] { return !again.model().loading(); }));
    QTest::mouseClick(again.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !again.importing(); }, 30000));
    EXPECT_FALSE(again.importResult().has_value());
    const QString said = "Import failed: Exception: Line 30,002 of the CSV file \"" + ragged +
                         "\" has 2 fields where its header line has 3, so nothing was imported: table \"ragged\" is "
                         "as it was before. Line 30,002 reads: 30001,Smith";
    EXPECT_EQ(notices(&again), QStringList{said});
    EXPECT_EQ(count("SELECT kept FROM ragged"), 7);
}

// A second file picked in the wizard suggests its own table name, where the first file's stayed; a name the user
// typed stays whatever file follows.
TEST_F(ImportWizardTest, CsvWizardSuggestsEachPickedFilesTableName) {
    QStringList picks = {write("north.csv", "Region,Amount\nNorth,5\n"), write("south.csv", "Region,Amount\nSouth,7\n"),
                         write("east.csv", "Region,Amount\nEast,9\n")};
    CsvImportScreen screen(manager, {.duckDbPath = project});
    screen.setFilePicker([&](QWidget *) { return picks.takeFirst(); });
    screen.show();
    screen.pickFile();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.tableNameField()->text(), "north");
    screen.pickFile();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.tableNameField()->text(), "south");
    screen.tableNameField()->clear();
    QTest::keyClicks(screen.tableNameField(), "Regions");
    screen.pickFile();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.tableNameField()->text(), "Regions");
}

TEST_F(ImportWizardTest, CsvWizardIntoAnAclProjectReportsTheTableItMade) {
    const QString acl = write("Audit.ACL", "@ACL1800\n");
    const QString file = write("sales.csv", "Region,Amount\nNorth,5\nSouth,7\nEast,9\n");
    CsvImportScreen screen(manager, {.initialPath = file, .aclProjectPath = acl});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    screen.tableNameField()->setText("My Sales");
    emit screen.tableNameField()->textEdited("My Sales");
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000))
        << notices(&screen).join(" / ").toStdString();
    EXPECT_EQ(screen.importResult()->tableName, "My_Sales");
    EXPECT_EQ(screen.importResult()->rowCount, 3);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("My_Sales.fil")));
}

TEST_F(ImportWizardTest, AddTableInTheAclModeAnnouncesTheTableAddedToTheAclProject) {
    const QString acl = write("Audit.ACL", "@ACL1800\n");
    const QString file = write("sales.csv", "Region,Amount\nNorth,5\nSouth,7\n");
    QWidget builder;
    builder.resize(900, 600);
    builder.show();
    QString reloaded;
    const ImportWizardContext context{&manager, {}, acl, [&](const QString &name) { reloaded = name; }};
    whenModal<CsvImportScreen>([](CsvImportScreen *screen) {
        waitFor([&] { return !screen->model().loading(); });
        screen->tableNameField()->setText("Sales");
        emit screen->tableNameField()->textEdited("Sales");
        screen->runImport();
    });
    const std::optional<ImportedTable> table = openCsvWizardForAddTable(&builder, context, file);
    ASSERT_TRUE(table);
    EXPECT_EQ(reloaded, "Sales");
    EXPECT_EQ(notices(&builder), QStringList{"Table \"Sales\" added to the ACL project."});
}

TEST_F(ImportWizardTest, AddTableSaysHowManyValuesOfWhichColumnDidNotReadAsTheTypeTheUserChose) {
    const QString file = write("sales.csv", "Region,Amount\nNorth,5\nSouth,n/a\nEast,\nWest,7x\n");
    QWidget builder;
    builder.resize(900, 600);
    builder.show();
    const ImportWizardContext context{&manager, project, {}, [](const QString &) {}};
    whenModal<CsvImportScreen>([](CsvImportScreen *screen) {
        waitFor([&] { return !screen->model().loading(); });
        screen->tableNameField()->setText("Sales");
        emit screen->tableNameField()->textEdited("Sales");
        // Two numbers in four cells read as text on their own; the user types the column Numeric.
        const QList<QComboBox *> types = screen->previewGrid()->findChildren<QComboBox *>("kto_column_type");
        ASSERT_EQ(types.size(), 2);
        QTest::keyClicks(types[1], "Numeric");
        ASSERT_EQ(screen->model().resolvedColumnType(1), CsvPreviewColumnType::numeric);
        QTest::mouseClick(screen->footer()->primaryButton(), Qt::LeftButton);
    });
    const std::optional<ImportedTable> table = openCsvWizardForAddTable(&builder, context, file);
    ASSERT_TRUE(table);
    // The empty cell was empty in the file; the two words were not, and the import keeps them empty.
    EXPECT_EQ(notices(&builder), QStringList{"Table \"Sales\" imported (4 rows). 2 value(s) could not be read as "
                                             "their column's type and were left empty: 2 values of column Amount "
                                             "(Numeric)."});
    EXPECT_EQ(count("SELECT count(*) FROM Sales WHERE Amount IS NULL"), 3);
}

TEST_F(ImportWizardTest, CsvWizardRefusalsAndFailuresKeepThePageOpen) {
    const QString file = write("a.csv", "x~~~~~y\n1~~~~~2\n");
    CsvImportScreen screen(manager, {.initialPath = file, .initialDelimiter = "~~~~~", .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.model().headers(), (QStringList{"x", "y"}));
    EXPECT_EQ(screen.separatorBox()->currentIndex(), 4);
    EXPECT_TRUE(screen.customSeparatorField()->isVisible());

    screen.tableNameField()->setText(" ");
    emit screen.tableNameField()->textEdited(" ");
    screen.runImport();
    EXPECT_FALSE(screen.importing());
    EXPECT_TRUE(notices(&screen).contains("Please enter a table name."));

    // Five characters pass the page's rule but not the engine's: the import says so and nothing is made.
    screen.tableNameField()->setText("T");
    emit screen.tableNameField()->textEdited("T");
    screen.runImport();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    EXPECT_FALSE(screen.importResult().has_value());
    bool failed = false;
    for (const QString &text : notices(&screen))
        failed = failed || text.startsWith("Import failed: ");
    EXPECT_TRUE(failed) << notices(&screen).join(" / ").toStdString();
    EXPECT_FALSE(tableExists("T"));
    EXPECT_TRUE(screen.footer()->primaryButton()->isEnabled());
}

// A cancel leaves the project as it was, and says what that is: no table where the name was new, the old table
// as it was where the import would have replaced it.
TEST_F(ImportWizardTest, CancelledCsvImportLeavesTheProjectAsItWasAndSaysSo) {
    QByteArray big = "n,text\n";
    for (int i = 0; i < 1500000; ++i)
        big += QByteArray::number(i) + ",some words to read\n";
    const QString file = write("large.csv", big);
    const struct {
        bool existing;
        const char *said;
    } cases[] = {
        {false, "Import cancelled. No table was created."},
        {true, "Import cancelled. Table \"large\" is as it was before."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        if (c.existing) {
            manager.execute("CREATE TABLE large AS SELECT 7 AS kept");
            whenModal<QMessageBox>([](QMessageBox *box) { // the table is to be replaced
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == "Replace")
                        QTest::mouseClick(button, Qt::LeftButton);
            });
        }
        CsvImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
        screen.show();
        ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
        QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(screen.importing());
        EXPECT_EQ(screen.footer()->primaryButton()->text(), "Importing...");
        EXPECT_TRUE(screen.footer()->cancelButton()->isVisible());
        EXPECT_FALSE(screen.footer()->closeButton()->isEnabled());
        waitFor([&] { return manager.hasActiveOperation() || !screen.importing(); }, 30000);
        QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 30000));
        EXPECT_FALSE(screen.importResult().has_value());
        EXPECT_TRUE(notices(&screen).contains(c.said)) << notices(&screen).join(" / ").toStdString();
        EXPECT_EQ(tableExists("large"), c.existing);
        if (c.existing)
            EXPECT_EQ(count("SELECT kept FROM large"), 7);
        EXPECT_EQ(metadataRows("large"), 0);
        EXPECT_TRUE(screen.isVisible());
    }
}

// A long import says which step it is at and how much of the whole import is done, never less than it said
// before, while the page stays responsive, and Cancel still stops it there.
TEST_F(ImportWizardTest, ALongCsvImportShowsHowMuchItHasReadAndCancels) {
    const QString file = dir.filePath("long.csv");
    manager.execute(QStringLiteral("COPY (SELECT i AS n, 'Customer ' || (i % 997) AS text, (i * 7919 % 100000) / 100.0 "
                                   "AS amount FROM range(6000000) t(i)) TO '%1' (FORMAT csv, HEADER)")
                        .arg(file));
    // One engine thread keeps the read long enough to be seen on a fast idle machine too.
    manager.execute(QStringLiteral("SET threads TO 1"));
    CsvImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }, 30000));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.importing());
    ASSERT_NO_FATAL_FAILURE(test::waitForStepShownNeverFallingBack(screen, "Reading the file", 11));
    QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 30000));
    EXPECT_TRUE(notices(&screen).contains("Import cancelled. No table was created."));
    EXPECT_FALSE(tableExists("long"));
    EXPECT_FALSE(screen.footer()->busyLabel()->isVisible());
}

// Cancel while the import counts the values its typed columns left empty: the table is whole by then, and the import
// says so and that values may be empty uncounted, never that it simply succeeded. On the way the bar moves with each
// step: the count's read of the file starts from a share of its own, where the bar stood at 99 % through it.
TEST_F(ImportWizardTest, ACancelWhileTheImportCountsKeepsTheWholeTableAndWarnsOfValuesLeftEmptyUncounted) {
    const QString file = dir.filePath("gaps.csv");
    manager.execute(QStringLiteral("COPY (SELECT i AS n, CASE WHEN i % 10 = 0 THEN '' ELSE ((i * 7919 % 100000) / "
                                   "100.0)::VARCHAR END AS amount FROM range(6000000) t(i)) TO '%1' (FORMAT csv, "
                                   "HEADER)")
                        .arg(file));
    // On one engine thread the count's read of the file lasts long past the moment its step is shown, however
    // busy the machine is.
    manager.execute(QStringLiteral("SET threads TO 1"));
    CsvImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }, 30000));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    const QRegularExpression shown(QStringLiteral("([^\u00b7]+) \u00b7 (\\d{1,3})%$"));
    QStringList steps;
    int countingFrom = -1;
    ASSERT_TRUE(waitFor(
        [&] {
            const QRegularExpressionMatch match = shown.match(screen.footer()->busyLabel()->text());
            const QString step = match.captured(1).trimmed();
            if (match.hasMatch() && !steps.contains(step))
                steps.append(step);
            if (step == "Counting the values left empty" && countingFrom < 0)
                countingFrom = match.captured(2).toInt();
            return countingFrom >= 0 || !screen.importing();
        },
        120000));
    ASSERT_TRUE(screen.importing()) << "the import ended before it counted";
    EXPECT_LT(countingFrom, 90) << steps.join(" / ").toStdString();
    QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 60000));
    ASSERT_TRUE(screen.importResult().has_value());
    EXPECT_EQ(screen.importResult()->rowCount, 6000000);
    EXPECT_EQ(screen.importResult()->note,
              "The count of what its typed columns left empty was cancelled, so some of their values may be empty "
              "where the file's text did not read as their type, without being counted");
    EXPECT_EQ(count("SELECT count(*) FROM gaps"), 6000000);
}

// Cancel in the moment the import looks up the table it would replace: no import starts, and the page says so.
TEST_F(ImportWizardTest, ACancelWhileTheTableIsLookedUpStartsNoImport) {
    const QString file = write("Sales.csv", "id\n1\n2\n");
    CsvImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return screen.footer()->primaryButton()->isEnabled(); }));
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.importing());
    ASSERT_TRUE(screen.footer()->cancelButton()->isVisible());
    QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 15000));
    EXPECT_TRUE(notices(&screen).contains("Import cancelled. No table was created."));
    EXPECT_FALSE(tableExists("Sales"));
    EXPECT_TRUE(screen.isVisible());
}

TEST_F(ImportWizardTest, CsvWizardForATaskWhoseFileMoved) {
    const QList<AclField> saved{AclField("Amount", "Numeric", 1, 24, 3), AclField("Code", "", 2, 255)};
    CsvImportScreen screen(manager, {.mode = CsvImportScreenMode::visualFlowTaskOnly,
                                     .initialPath = dir.filePath("gone.csv"),
                                     .initialDelimiter = "\\t",
                                     .initialTableName = "Out",
                                     .savedOutputFields = saved});
    const QString replacement = write("new.csv", "Code\tAmount\tExtra\nA1\t2.5\t7\n");
    // NOLINTNEXTLINE(performance-no-automatic-move): a capture is never moved from
    screen.setFilePicker([&](QWidget *) { return replacement; });
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    ASSERT_TRUE(screen.showsMissingPanel());
    QStringList rows;
    for (const auto &[label, value] : screen.missingPanel()->shownRows())
        rows.append(label + "=" + value);
    EXPECT_TRUE(rows.contains("Output table=Out"));
    EXPECT_TRUE(rows.contains("Delimiter=Tab (\\t)"));
    EXPECT_FALSE(screen.footer()->isVisible());

    screen.missingPanel()->findChild<QPushButton *>("kto_choose_another")->click();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading() && !screen.showsMissingPanel(); }));
    EXPECT_EQ(screen.model().columnChoice(1), CsvPreviewColumnType::numeric);
    EXPECT_EQ(screen.model().resolvedDecimals(1), 3);
    EXPECT_EQ(screen.footer()->primaryButton()->text(), "Save");
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(screen.saveResult().has_value());
    EXPECT_EQ(screen.saveResult()->delimiter, "\t");
    EXPECT_EQ(screen.saveResult()->tableName, "Out");
    EXPECT_EQ(screen.saveResult()->outputFields.size(), 3);
    EXPECT_FALSE(tableExists("Out"));
}

// A long Parquet import says its step and how much of the whole import is done, never less than before; Cancel
// while it reads keeps the table that was there as it was.
TEST_F(ImportWizardTest, ALongParquetImportShowsItsStepAndCancelsKeepingTheOldTable) {
    const QString file = dir.filePath("long.parquet");
    manager.execute(QStringLiteral("COPY (SELECT i AS n, 'Customer ' || (i % 997) AS text, ((i * 7919 % 100000) / "
                                   "100.0)::VARCHAR AS amount FROM range(6000000) t(i)) TO '%1' (FORMAT parquet)")
                        .arg(file));
    manager.execute("CREATE TABLE long AS SELECT 1 AS n");
    ParquetImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }, 30000));
    QComboBox *type = screen.settingsGrid()->findChildren<QComboBox *>("kto_column_type").value(2);
    ASSERT_NE(type, nullptr);
    emit type->activated(type->findText("Numeric"));
    ASSERT_EQ(screen.model().columnType(2), ParquetColumnUiType::numeric);
    whenModal<QMessageBox>([](QMessageBox *box) { // the table is to be replaced
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Replace")
                QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importing(); }, 30000));
    ASSERT_NO_FATAL_FAILURE(test::waitForStepShownNeverFallingBack(screen, "Reading the file", 11));
    QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 30000));
    EXPECT_FALSE(screen.importResult().has_value());
    EXPECT_EQ(count("SELECT count(*) FROM long"), 1);
    EXPECT_TRUE(notices(&screen).contains("Import cancelled. Table \"long\" is as it was before."))
        << notices(&screen).join("|").toStdString();
    EXPECT_FALSE(screen.footer()->busyLabel()->isVisible());
}

TEST_F(ImportWizardTest, ParquetWizardImportsAndSavesTheChoices) {
    const QString file = dir.filePath("orders.parquet");
    manager.execute("COPY (SELECT 1 AS id, 'x' AS note, DATE '2024-01-31' AS day) TO '" + file + "' (FORMAT PARQUET)");
    ParquetImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    EXPECT_EQ(screen.tableNameField()->text(), "orders");
    ASSERT_EQ(screen.model().columnCount(), 3);
    QComboBox *type = screen.settingsGrid()->findChildren<QComboBox *>("kto_column_type").value(1);
    ASSERT_NE(type, nullptr);
    emit type->activated(5);
    EXPECT_EQ(screen.model().columnType(1), ParquetColumnUiType::ignore);
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 1);
    EXPECT_EQ(count("SELECT count(*) FROM information_schema.columns WHERE table_name = 'orders'"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE source = 'parquet_import'"), 1);

    ParquetImportScreen missing(manager, {.mode = ParquetImportScreenMode::visualFlowTaskOnly,
                                          .initialPath = dir.filePath("gone.parquet"),
                                          .savedOutputFields = {AclField("id", "Numeric", 1, 0, 0)}});
    // NOLINTNEXTLINE(performance-no-automatic-move): a capture is never moved from
    missing.setFilePicker([&](QWidget *) { return file; });
    missing.show();
    ASSERT_TRUE(waitFor([&] { return !missing.model().loading(); }));
    ASSERT_TRUE(missing.showsMissingPanel());
    missing.missingPanel()->findChild<QPushButton *>("kto_choose_another")->click();
    ASSERT_TRUE(waitFor([&] { return !missing.model().loading() && !missing.showsMissingPanel(); }));
    EXPECT_EQ(missing.model().columnType(0), ParquetColumnUiType::numeric);
    missing.footer()->primaryButton()->click();
    ASSERT_TRUE(missing.saveResult().has_value());
    EXPECT_EQ(missing.saveResult()->outputFields.size(), 3);
}

// The page shows a file's amount past 15 digits as its digits (not "1e+16"), and a column typed Numeric stores a
// decimal and a number text exactly as the file holds them.
TEST_F(ImportWizardTest, ParquetWizardShowsAndImportsAmountsDigitForDigit) {
    const QString file = dir.filePath("amounts.parquet");
    manager.execute("COPY (SELECT 9999999999999999.99::DECIMAL(18, 2) AS amount, '12345678901234567890.12' AS "
                    "text_amount) TO '" +
                    file + "' (FORMAT PARQUET)");
    ParquetImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    ASSERT_EQ(screen.settingsGrid()->table()->rowCount(), 1);
    EXPECT_EQ(screen.settingsGrid()->table()->item(0, 0)->text(), "9999999999999999.99");
    for (int column : {0, 1}) {
        QComboBox *type = screen.settingsGrid()->findChildren<QComboBox *>("kto_column_type").value(column);
        ASSERT_NE(type, nullptr);
        emit type->activated(type->findText("Numeric"));
    }
    EXPECT_EQ(screen.model().columnType(1), ParquetColumnUiType::numeric);
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(manager.query("SELECT amount::VARCHAR || '|' || text_amount::VARCHAR FROM amounts")
                  .value(0)
                  .values()
                  .value(0)
                  .toString(),
              "9999999999999999.99|12345678901234567890.12");
}

// A Parquet file whose footer is damaged is refused in words on the page, where it showed the engine's "don't know
// what type:".
TEST_F(ImportWizardTest, ParquetWizardSaysAFileWithADamagedFooterCannotBeRead) {
    const QString file = dir.filePath("orders.parquet");
    manager.execute("COPY (SELECT range AS id, 'x' || range AS note FROM range(100)) TO '" + file +
                    "' (FORMAT PARQUET)");
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    QByteArray bytes = damaged.readAll();
    const qint32 footer = qFromLittleEndian<qint32>(bytes.constData() + bytes.size() - 8);
    for (qint64 i = bytes.size() - 8 - footer; i < bytes.size() - 8 - footer + 40; ++i)
        bytes[i] = char(0xff);
    damaged.seek(0);
    damaged.write(bytes);
    damaged.close();
    ParquetImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    QStringList texts;
    for (QLabel *label : screen.findChildren<QLabel *>())
        if (label->isVisible())
            texts.append(label->text());
    const QString shown = texts.join('\n');
    EXPECT_TRUE(shown.contains("The Parquet file \"" + file +
                               "\" cannot be read: its metadata (the footer at its end, "
                               "which names its columns) is damaged, or it is no Parquet file."))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("don't know what type")) << shown.toStdString();
}

// An import under the name of a table the project holds (in any letter case) asks first, not saying it is importing
// meanwhile: Cancel keeps the table and imports nothing, Replace imports over it; in every wizard that imports into
// the project.
TEST_F(ImportWizardTest, AnImportUnderAnExistingTablesNameAsksBeforeReplacingIt) {
    const QString csv = write("Sales.csv", "id\n1\n2\n");
    const QString parquet = dir.filePath("Sales.parquet");
    manager.execute("COPY (SELECT 1 AS id UNION ALL SELECT 2) TO '" + parquet + "' (FORMAT PARQUET)");
    XlsxSheetData sheet;
    sheet.header = {"id"};
    sheet.rows = {{1}, {2}};
    const QString xlsx = write("Sales.xlsx", writeXlsxSheet(std::nullopt, "Sheet1", sheet).bytes);
    const QString json = write("Sales.json", R"([{"id": 1}, {"id": 2}])");
    const std::pair<const char *, std::function<std::unique_ptr<ImportWizardFrame>()>> wizards[] = {
        {"CSV", [&] { return std::make_unique<CsvImportScreen>(manager, CsvImportScreenOptions{.initialPath = csv}); }},
        {"Parquet",
         [&] {
             return std::make_unique<ParquetImportScreen>(manager, ParquetImportScreenOptions{.initialPath = parquet});
         }},
        {"Excel",
         [&] {
             return std::make_unique<ExcelImportScreen>(manager, ExcelImportScreenOptions{.initialFilePath = xlsx});
         }},
        {"JSON",
         [&] { return std::make_unique<JsonImportScreen>(manager, JsonImportScreenOptions{.initialFilePath = json}); }},
    };
    for (const auto &[kind, make] : wizards) {
        SCOPED_TRACE(kind);
        manager.execute("CREATE OR REPLACE TABLE SALES AS SELECT 42 AS id");
        const std::unique_ptr<ImportWizardFrame> screen = make();
        screen->show();
        QPushButton *import = screen->footer()->primaryButton();
        ASSERT_TRUE(waitFor([&] { return import->isEnabled(); }));
        const qint64 logged = count("SELECT count(*) FROM kto_meta.command_log");
        for (const char *answer : {"Cancel", "Replace"}) {
            QString question;
            bool saysImporting = true;
            whenModal<QMessageBox>([&](QMessageBox *box) {
                question = box->windowTitle() + ": " + box->text();
                // Nothing is imported while the user is asked, and the page says so.
                saysImporting = screen->importing() || import->text() != "Import";
                for (QAbstractButton *button : box->buttons())
                    if (button->text() == answer)
                        QTest::mouseClick(button, Qt::LeftButton);
            });
            QTest::mouseClick(import, Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !question.isEmpty() && !screen->importing(); }, 15000)) << answer;
            EXPECT_EQ(question, "Table Already Exists: A table named \"Sales\" already exists in the project. Do you "
                                "want to replace it? Its rows will be lost.");
            EXPECT_FALSE(saysImporting) << answer;
            if (QString(answer) == "Cancel") {
                EXPECT_EQ(count("SELECT sum(id) FROM SALES"), 42);
                EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log"), logged);
                EXPECT_TRUE(screen->isVisible());
            }
        }
        EXPECT_EQ(count("SELECT sum(id) FROM Sales"), 3);
    }
}

TEST_F(ImportWizardTest, ChooserPassesTheDetectedFileToTheChosenAction) {
    const QString tsv = write("data.tsv", "a\tb\n1\t2\n");
    {
        KtoAddTableOptionsDialog dialog;
        dialog.applyPath(tsv);
        ASSERT_TRUE(waitFor([&] { return !dialog.detecting(); }));
        ASSERT_TRUE(dialog.detection().has_value());
        auto *open = dialog.findChild<QPushButton *>("kto_detect_csv");
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->text(), "Open CSV / delimited wizard");
        open->click();
        EXPECT_EQ(dialog.result(), (AddTableDialogResult{"csv", tsv, QString("\t")}));
    }
    {
        // The user's choice wins: the Excel tile takes the path, REST API none, Print Report no delimiter.
        const auto tile = [&](const QString &id) {
            KtoAddTableOptionsDialog dialog;
            dialog.applyPath(tsv);
            waitFor([&] { return !dialog.detecting(); });
            dialog.findChild<QPushButton *>("kto_add_table_tile_" + id)->click();
            return dialog.result();
        };
        EXPECT_EQ(tile("excel"), (AddTableDialogResult{"excel", tsv, std::nullopt}));
        EXPECT_EQ(tile("rest_api"), (AddTableDialogResult{"rest_api", std::nullopt, std::nullopt}));
        EXPECT_EQ(tile("print_report"), (AddTableDialogResult{"print_report", tsv, std::nullopt}));
    }
    {
        KtoAddTableOptionsDialog dialog;
        dialog.applyPath(write("archive.tar", "x"));
        ASSERT_TRUE(waitFor([&] { return !dialog.detecting(); }));
        QStringList texts;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(
            texts.contains("Could not recognize this file type. Pick a type on the left, or choose another file."));
        dialog.setChooseTypeMode();
        EXPECT_TRUE(dialog.chooseTypeMode());
        dialog.clearDetection();
        EXPECT_FALSE(dialog.detection().has_value());
    }
}

TEST(AddTableOptions, DetectionButtonsAndHeadlines) {
    AddTableImportFileDetection report{"r.txt",
                                       AddTableImportFileKind::printReport,
                                       AddTableImportConfidence::medium,
                                       std::nullopt,
                                       QString("Lines look like a fixed-layout or multi-section report."),
                                       {"csv"}};
    EXPECT_EQ(addTableDetectionHeadline(report), "File appears to be print report.");
    EXPECT_EQ(addTableDetectionButtons(report),
              (QList<AddTableDetectionButton>{{"print_report", "Open Print report wizard", true},
                                              {"csv", "Open as CSV / delimited instead", false}}));
    AddTableImportFileDetection few{
        "f.txt",      AddTableImportFileKind::textAmbiguous,      AddTableImportConfidence::low,
        std::nullopt, QString("Too few lines to detect format."), {"csv", "print_report"}};
    EXPECT_EQ(addTableDetectionHeadline(few), "Best guess: text.");
    EXPECT_EQ(addTableDetectionButtons(few),
              (QList<AddTableDetectionButton>{{"csv", "Open CSV / delimited wizard", true},
                                              {"print_report", "Open as Print report instead", false}}));
    QStringList acl;
    for (const AddTableOptionSection &section : aclAddTableSections())
        for (const AddTableOptionDef &option : section.options)
            acl.append(option.id);
    EXPECT_EQ(acl, (QStringList{"excel", "csv", "print_report", "import_acl"}));
}

TEST_F(ImportWizardTest, ADroppedFileOpensTheWizardOfItsKindAndTheTableIsAnnounced) {
    const QString file = write("Orders.csv", "id;name\n1;a\n2;b\n3;c\n");
    QWidget builder;
    builder.resize(900, 600);
    builder.show();
    QString reloaded;
    const ImportWizardContext context{&manager, project, {}, [&](const QString &name) { reloaded = name; }};
    whenModal<CsvImportScreen>([](CsvImportScreen *screen) {
        waitFor([&] { return !screen->model().loading(); });
        // The extension says "csv" with a comma; the user picks the semicolon.
        screen->separatorBox()->setCurrentIndex(1);
        emit screen->separatorBox()->activated(1);
        screen->runImport();
    });
    // Dropped as the desktop drops it: the drag is taken, and the wizard opens once the drop returned.
    auto *child = new QLabel("inside", &builder);
    // NOLINTNEXTLINE(performance-no-automatic-move): a capture is never moved from
    installImportFileDrop(&builder, [&] { return context; });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&builder, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(&builder, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(waitFor([&] { return !reloaded.isEmpty(); }));
    EXPECT_EQ(reloaded, "Orders");
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, {});
    refused.ignore();
    QApplication::sendEvent(child, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(notices(&builder).contains("Table \"Orders\" imported (3 rows)"))
        << notices(&builder).join("/").toStdString();

    // A workbook opens the Excel wizard, which shows why it cannot read this one.
    bool sawError = false;
    whenModal<ExcelImportScreen>([&](ExcelImportScreen *screen) {
        waitFor([&] { return !screen->loading() && screen->model().workbook(); });
        sawError = screen->showsErrorPanel();
        screen->footer()->closeButton()->click();
    });
    openImportWizardForFile(&builder, context, write("book.xlsx", "PK"));
    EXPECT_TRUE(sawError);
    // A PDF report asks first what a PDF import can do; Cancel opens nothing.
    QString warning;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        warning = box->windowTitle();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Cancel")
                button->click();
    });
    openImportWizardForFile(&builder, context, write("report.pdf", "%PDF-1.4"));
    EXPECT_EQ(warning, "Import PDF report");
    // Without a project nothing opens.
    openImportWizardForFile(&builder, {&manager, {}, {}, {}}, file);
    EXPECT_TRUE(notices(&builder).contains("No Korvel project is currently open"));
}

// Each column's heading stands over its column: at the start, after a heading grows with a wider type and
// after the grid is scrolled sideways.
TEST_F(ImportWizardTest, CsvPreviewHeadingsStandOverTheirColumns) {
    QString text = "Region,Amount,When,Note,Code,Extra,More\n";
    for (int r = 0; r < 30; ++r)
        text += QStringLiteral("North,%1,2024-01-0%2 10:00:00,n,c,e,m\n").arg(r).arg(r % 9 + 1);
    const QString file = write("wide.csv", text.toUtf8());
    CsvImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.resize(1200, 800);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
    QApplication::processEvents();
    ImportPreviewGrid *grid = screen.previewGrid();
    QTableWidget *table = grid->table();
    const auto misplaced = [&] {
        QStringList wrong;
        const QList<QComboBox *> types = grid->findChildren<QComboBox *>("kto_column_type");
        for (int c = 0; c < table->columnCount(); ++c) {
            QWidget *heading = types.value(c)->parentWidget()->parentWidget(); // the heading's cell
            const int headingX = heading->mapTo(grid, QPoint(0, 0)).x();
            const int columnX = table->viewport()->mapTo(grid, QPoint(table->columnViewportPosition(c), 0)).x();
            if (headingX != columnX || heading->width() != table->columnWidth(c))
                wrong << QStringLiteral("%1: heading %2+%3, column %4+%5")
                             .arg(c)
                             .arg(headingX)
                             .arg(heading->width())
                             .arg(columnX)
                             .arg(table->columnWidth(c));
        }
        return wrong.join("; ").toStdString();
    };
    EXPECT_EQ(misplaced(), "");
    if (const QString dir = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !dir.isEmpty())
        screen.grab().save(dir + "/csv_preview.png");
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(misplaced(), "") << "scrolled to the end";
}

// A file the import would refuse by its start is refused at the preview, before any choice is made for it.
TEST_F(ImportWizardTest, CsvWizardRefusesAUtf16OrNulFileAtThePreview) {
    QByteArray utf16("\xFF\xFE", 2);
    for (const char c : QByteArray("Id,Name\r\n1,Ann\r\n"))
        utf16.append(c).append('\0');
    const struct {
        QString path;
        QString refusal; // %1: the path
    } cases[] = {
        {write("wide.csv", utf16), "The CSV file \"%1\" is UTF-16 text; Korvel reads delimited files as UTF-8 only."},
        {write("zeros.csv", QByteArray(1 << 20, '\0')),
         "The CSV file \"%1\" begins with only NUL bytes: it is not a delimited text file."},
        // Where the engine samples the file: it would hold the page for a minute per GB, or fail saying its buffer
        // held "Actual Size:0 bytes".
        {write("tail.csv", "Id,Name\n1,Ann\n" + QByteArray(8 << 20, '\0')),
         "Line 3 of the CSV file \"%1\" holds only NUL bytes (from byte 15 on)"},
        // The engine's sniffer would fail it with words about its header options.
        {write("empty.csv", ""), "The CSV file \"%1\" is empty: it has no header line and no rows."},
        {write("long.csv", "Id,Name\n1," + QByteArray(3 << 20, 'x') + "\n"),
         "Line 2 of the CSV file \"%1\" is 3,145,730 bytes long; a line may hold 1,999,999 bytes at most"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        CsvImportScreen screen(manager, {.initialPath = c.path, .duckDbPath = project});
        screen.show();
        ASSERT_TRUE(waitFor([&] { return !screen.model().loading(); }));
        ASSERT_TRUE(screen.showsMissingPanel());
        QStringList texts;
        for (QLabel *label : screen.missingPanel()->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.join('\n').contains(c.refusal.arg(c.path))) << texts.join('\n').toStdString();
        EXPECT_FALSE(screen.footer()->isVisible());
    }
}

// A file as wide as 16,384 columns previews at once: the grid shows its first 200 columns and says so,
// instead of building a heading and its type controls for each on the window's thread; its import is
// refused before it loads, as a table that wide cannot be read back.
TEST_F(ImportWizardTest, CsvWizardPreviewsTheFirstColumnsOfAVeryWideFileAndRefusesItsImport) {
    QStringList names;
    for (int c = 0; c < 16384; ++c)
        names.append(QStringLiteral("c%1").arg(c));
    QByteArray body = names.join(',').toUtf8() + '\n';
    for (int r = 0; r < 3; ++r)
        body += QByteArray("1,").repeated(16383) + "1\n";
    const QString file = write("wide.csv", body);
    CsvImportScreen screen(manager, {.initialPath = file, .duckDbPath = project});
    screen.show();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return !screen.model().loading() && screen.previewGrid()->table()->columnCount() > 0; },
                        test::slowBuildMs(20000)));
    EXPECT_LT(clock.elapsed(), test::slowBuildMs(10000));
    EXPECT_EQ(screen.previewGrid()->table()->columnCount(), 200);
    EXPECT_EQ(screen.previewGrid()->findChildren<QComboBox *>("kto_column_type").size(), 200);
    EXPECT_EQ(screen.previewCount()->text(),
              QString::fromUtf8("3 preview rows · 16,384 columns (the first 200 shown)"));
    EXPECT_EQ(screen.model().columnCount(), 16384) << "the import still takes every column";

    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 20000));
    EXPECT_FALSE(screen.importResult().has_value());
    EXPECT_TRUE(notices(&screen).join('\n').contains(
        "The table \"wide\" would have 16,384 columns, more than the 16,000 a table can hold here. Import fewer "
        "columns: choose a narrower range of the source, or set the columns you do not need to Ignore."))
        << notices(&screen).join(" / ").toStdString();
    EXPECT_FALSE(tableExists("wide"));
}

} // namespace
} // namespace kto
