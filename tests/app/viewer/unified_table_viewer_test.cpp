#include "viewer/unified_table_viewer.h"

#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "viewer/table_viewer_model.h"
#include "viewer_test_support.h"
#include "support/slow_build.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace kto;
using kto::test::viewerCell;
using kto::test::waitForViewer;

namespace {

void keyClick(QWidget *widget, int key, const QString &text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

class UnifiedTableViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.openProject(dir.filePath("viewer.duckdb"));
        db.execute(
            "CREATE TABLE \"Sales 2024\" AS SELECT range AS id, 'R' || (range % 5) AS region, "
            "CAST((range % 1000) / 8 AS DECIMAL(18,2)) AS amount, DATE '2024-01-01' + (range % 365)::INT AS sold, "
            "CASE WHEN range % 11 = 0 THEN NULL ELSE 'note ' || range END AS note FROM range(100000)");
        db.execute("CREATE TABLE small AS SELECT range AS n FROM range(3)");
        db.execute("CREATE TABLE y (a INT)");
    }
    static bool ready(UnifiedTableViewer &viewer) { return !viewer.model()->loading() && viewer.model()->counted(); }
    static bool stripShown(UnifiedTableViewer &viewer) {
        return !viewer.findChild<QLabel *>("codeNotValid")->isHidden();
    }

    QTemporaryDir dir;
    DuckDbManager db;
};

TEST_F(UnifiedTableViewerTest, ScrollsALargeTableHoldingOnlyPagesAroundTheView) {
    UnifiedTableViewer viewer(db, "Sales 2024");
    QStringList counts;
    QObject::connect(&viewer, &UnifiedTableViewer::rowCountTextChanged, [&](const QString &t) { counts << t; });
    viewer.resize(1100, 700);
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_EQ(viewer.rowCountText(), "100,000 rows");
    EXPECT_EQ(viewer.model()->absoluteRows(), 100000);
    EXPECT_LE(viewer.model()->rowCount(), 200) << "the view holds a window of rows, never the whole table";
    EXPECT_TRUE(viewer.navigationSlider()->isVisible());
    EXPECT_EQ(counts.last(), "100,000 rows");
    EXPECT_EQ(counts.count("100,000 rows"), 1) << "the same text is reported once";
    EXPECT_EQ(viewerCell(viewer, 0, 2), "0.00") << "DECIMAL(18,2) keeps its scale";
    EXPECT_EQ(viewerCell(viewer, 0, 3), "2024-01-01");
    EXPECT_EQ(viewerCell(viewer, 0, 4), "") << "NULL is an empty cell";

    // Jump to the middle and to the end, as the slider would: the window stops at the last full screen.
    for (const int row : {50000, 99999, 31234}) {
        viewer.navigationSlider()->setValue(row);
        QApplication::processEvents();
        const qint64 start = std::min<qint64>(row, 100000 - viewer.model()->windowSize());
        EXPECT_EQ(viewer.model()->windowStart(), start);
        EXPECT_EQ(viewerCell(viewer, int(start), 0), QString::number(start));
        EXPECT_EQ(viewer.model()->data(viewer.model()->index(0, 0)).toString(), QString::number(start));
        EXPECT_LE(viewer.model()->heldPages(), TableViewerModel::kPagesHeld);
    }
    viewer.showRowAt(99999);
    const int last = viewer.model()->rowCount() - 1;
    EXPECT_EQ(viewer.model()->headerData(last, Qt::Vertical).toString(), "100,000");
    // Moving down at the last record, or up at the first, stays in the table.
    viewer.navigateDown();
    EXPECT_EQ(viewer.model()->windowStart() + viewer.model()->rowCount(), 100000);
    viewer.showRowAt(0);
    viewer.navigateUp();
    EXPECT_EQ(viewer.model()->windowStart(), 0);
    viewer.navigateDown();
    EXPECT_EQ(viewer.model()->windowStart(), 1);
    EXPECT_EQ(viewer.model()->headerData(0, Qt::Vertical).toString(), "2");
}

TEST_F(UnifiedTableViewerTest, BlobCellsShowTheirBytesInHex) {
    db.execute(R"(CREATE TABLE bin AS SELECT '\xDE\xAD\x00\x41'::BLOB AS b)");
    UnifiedTableViewer viewer(db, "bin");
    viewer.resize(640, 320);
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_EQ(viewerCell(viewer, 0, 0), R"(\xDE\xAD\x00\x41)");
    if (const QString dir = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
            AppTheme::apply(app, *theme);
            QApplication::processEvents();
            viewer.grab().save(dir + "/viewer_blob_" + theme->name + ".png");
        }
        AppTheme::apply(app, AppTheme::lightTheme());
    }
}

TEST_F(UnifiedTableViewerTest, AnInjectedWhereTextRunsNothingAndIsMarkedInvalid) {
    UnifiedTableViewer viewer(db, "Sales 2024");
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    for (const char *text : {"1=1) x; DROP TABLE y; SELECT (1", "no_such_column > 1"}) {
        viewer.whereBar()->setText(text);
        keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
        ASSERT_TRUE(waitForViewer([&] { return stripShown(viewer); })) << text;
        EXPECT_FALSE(viewer.state().hasActiveFilter()) << "the filter in force stays";
        EXPECT_EQ(viewer.rowCountText(), "100,000 rows");
        keyClick(viewer.whereEdit(), Qt::Key_Space, " ");
        EXPECT_FALSE(stripShown(viewer)) << "typing removes the marking";
    }
    EXPECT_EQ(db.query("SELECT COUNT(*) AS c FROM duckdb_tables() WHERE table_name = 'y'").first().value("c").toInt(),
              1);
    EXPECT_TRUE(viewer.findChild<QLabel *>("filterInForce")->isHidden()) << "no filter is in force to name";
}

// A refused WHERE text leaves the filter in force and its rows; the strip names that filter, so the count
// beside the refused text is not taken for its result.
TEST_F(UnifiedTableViewerTest, ARefusedWhereTextNamesTheFilterTheRowsStillHave) {
    UnifiedTableViewer::Options options;
    options.persistedWhere = "id < 19";
    UnifiedTableViewer viewer(db, "Sales 2024", options);
    viewer.resize(900, 500);
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    viewer.whereBar()->setText("Id = 1 + )");
    keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
    ASSERT_TRUE(waitForViewer([&] { return stripShown(viewer); }));
    EXPECT_EQ(viewer.state().whereBody(), "id < 19");
    EXPECT_EQ(viewer.model()->absoluteRows(), 19);
    EXPECT_EQ(viewer.rowCountText(), "Filtered 19 of 100,000 rows");
    auto *inForce = viewer.findChild<QLabel *>("filterInForce");
    ASSERT_NE(inForce, nullptr);
    EXPECT_TRUE(inForce->isVisible());
    EXPECT_EQ(inForce->text(), "The rows shown are still those of the filter in force: id < 19");
    if (const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !outDir.isEmpty()) {
        auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
            AppTheme::apply(app, *theme);
            QApplication::processEvents();
            viewer.grab().save(QDir(outDir).filePath("table_viewer_filter_in_force_" + theme->name + ".png"));
        }
        AppTheme::apply(app, AppTheme::lightTheme());
    }
    keyClick(viewer.whereEdit(), Qt::Key_Space, " ");
    EXPECT_FALSE(inForce->isVisible()) << "typing removes the marking and its note";
}

// TIME values and date-times show every digit of their fraction of a second, as stored; a date-time at
// midnight shows its date alone.
TEST_F(UnifiedTableViewerTest, TimesShowTheirMicroseconds) {
    db.execute("CREATE TABLE times AS SELECT * FROM (VALUES (1, TIME '23:59:59.999999', TIMESTAMP '2024-05-06 "
               "23:59:59.999999'), (2, TIME '12:00:00', TIMESTAMP '2024-05-06 00:00:00.000001'), (3, TIME "
               "'00:00:00.5', TIMESTAMP '2024-05-06 00:00:00.250'), (4, NULL, NULL)) v(n, t, ts) ORDER BY n");
    UnifiedTableViewer viewer(db, "times");
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    const QStringList times{"23:59:59.999999", "12:00:00", "00:00:00.5", ""};
    const QStringList stamps{"2024-05-06 23:59:59.999999", "2024-05-06 00:00:00.000001", "2024-05-06 00:00:00.25", ""};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(viewerCell(viewer, row, 1), times.at(row)) << row;
        EXPECT_EQ(viewerCell(viewer, row, 2), stamps.at(row)) << row;
    }
}

// Numbers wider than a double's 53 bits show every digit the engine holds, rounded on those digits to the
// column's decimals, and a filter taken from such a cell finds that row (and no other).
TEST_F(UnifiedTableViewerTest, WideNumbersShowEveryDigitAndFilterOnThem) {
    db.execute("CREATE TABLE wide AS SELECT * FROM (VALUES "
               "(1, 12345678901234567890.1234567890::DECIMAL(38,10), 170141183460469231731687303715884105727::HUGEINT, "
               "9007199254740993::BIGINT, 18446744073709551615::UBIGINT, "
               "340282366920938463463374607431768211455::UHUGEINT, 0.125::DECIMAL(18,4)), "
               "(2, -99999999999999999999.9999999950::DECIMAL(38,10), "
               "(-170141183460469231731687303715884105727::HUGEINT - 1), "
               "-9007199254740993::BIGINT, 9007199254740993::UBIGINT, 1::UHUGEINT, -0.0005::DECIMAL(18,4)), "
               "(3, 12345678901234567890.1234567891::DECIMAL(38,10), 170141183460469231731687303715884105726::HUGEINT, "
               "9007199254740992::BIGINT, 18446744073709551614::UBIGINT, 2::UHUGEINT, NULL)) "
               "v(n, d, h, b, u, uh, small) ORDER BY n");
    UnifiedTableViewer viewer(db, "wide");
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    const QList<QStringList> shown{{"1", "12345678901234567890.12345679", "170141183460469231731687303715884105727",
                                    "9007199254740993", "18446744073709551615",
                                    "340282366920938463463374607431768211455", "0.1250"},
                                   {"2", "-100000000000000000000.00000000", "-170141183460469231731687303715884105728",
                                    "-9007199254740993", "9007199254740993", "1", "-0.0005"},
                                   {"3", "12345678901234567890.12345679", "170141183460469231731687303715884105726",
                                    "9007199254740992", "18446744073709551614", "2", ""}};
    for (int row = 0; row < shown.size(); ++row)
        for (int column = 0; column < shown.at(row).size(); ++column)
            EXPECT_EQ(viewerCell(viewer, row, column), shown.at(row).at(column)) << row << "," << column;
    for (int column = 1; column < 7; ++column)
        EXPECT_TRUE(
            viewer.model()->data(viewer.model()->index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>() &
            Qt::AlignRight)
            << column;

    // Rows 1 and 3 differ only in the last digit of each wide column, so each filter finds row 1 alone.
    for (const int column : {1, 2, 3, 4}) {
        ASSERT_TRUE(viewer.addCellFilter(0, column, "eq", true)) << column;
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); })) << column;
        EXPECT_EQ(viewer.model()->absoluteRows(), 1) << column;
        EXPECT_EQ(viewerCell(viewer, 0, 0), "1") << column;
    }
}

// The width a header section's lines take on screen: from the first to the last pixel that differs from the
// section's background (the sort bar and the grid lines left out).
int headerInkWidth(QHeaderView *header, int section) {
    const QImage image = header->grab().toImage();
    const int left = header->sectionViewportPosition(section);
    const int right = left + header->sectionSize(section) - 2;
    const QRgb background = image.pixel(left + 6, 1);
    int first = -1, last = -1;
    for (int x = left + 5; x <= right; ++x)
        for (int y = 1; y < image.height() - 1; ++y)
            if (image.pixel(x, y) != background) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// Every column is wide enough for the whole of each header line as the header draws it: a long type text
// neither loses its start in a right-aligned (numeric) header nor its end in a left-aligned one, sorted,
// filtered or plain, in either theme.
TEST_F(UnifiedTableViewerTest, HeaderTextsAreShownWhole) {
    db.execute("CREATE TABLE typed AS SELECT 1.5::DECIMAL(38,18) AS d, TIMESTAMPTZ '2024-01-01 10:00:00+00' AS t, "
               "{'a': 1, 'b': 'x'} AS s, {'a': 1, 'b': 'x'} AS s2, 'x' AS c FROM range(3)");
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        AppTheme::apply(app, *theme);
        UnifiedTableViewer viewer(db, "typed");
        viewer.resize(1400, 400);
        viewer.show();
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        viewer.applyQuickSort("s", true);
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        ASSERT_TRUE(viewer.addCellFilter(0, 4, "eq", false));
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        QApplication::processEvents();
        if (!outDir.isEmpty())
            viewer.grab().save(QDir(outDir).filePath("table_viewer_headers_" + theme->name + ".png"));
        QHeaderView *header = viewer.grid()->horizontalHeader();
        for (int section = 0; section < header->count(); ++section) {
            const int fitted = header->sectionSize(section);
            const int shown = headerInkWidth(header, section);
            header->resizeSection(section, fitted + 150);
            const int whole = headerInkWidth(header, section);
            header->resizeSection(section, fitted);
            EXPECT_GT(shown, 0);
            EXPECT_EQ(shown, whole) << theme->name.toStdString() << ": the header of column " << section
                                    << " is cut at its width of " << fitted;
        }
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

// How far the ink that stands out most in `area` stands from the fill at the area's top left corner.
double inkContrast(const QImage &image, const QRect &area) {
    const QColor fill = image.pixelColor(area.topLeft());
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ThemeHelper::contrastRatio(image.pixelColor(x, y), fill));
    return best;
}

// A plain column header's type text, the record-number caption and the record numbers read at 4.5:1 or
// more in every theme: on the dark theme's full containers the type stood at 3.5:1 on its blue and the
// record numbers at 2.5:1 on their green.
TEST_F(UnifiedTableViewerTest, TypesAndRecordNumbersReadInEveryTheme) {
    db.execute("CREATE TABLE ids AS SELECT range::DECIMAL(38,0) AS amount FROM range(3)");
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(app, *theme);
        UnifiedTableViewer viewer(db, "ids");
        viewer.resize(800, 400);
        viewer.show();
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        QApplication::processEvents();
        const QImage image = viewer.grab().toImage().scaled(viewer.size());
        QHeaderView *header = viewer.grid()->horizontalHeader();
        const QPoint headerAt = header->mapTo(&viewer, QPoint(header->sectionViewportPosition(0), 0));
        // The type is the header's lower line; the name stands above it.
        const QRect typeLine(headerAt + QPoint(2, header->height() * 56 / 100),
                             QSize(header->sectionSize(0) - 4, header->height() * 40 / 100));
        EXPECT_GE(inkContrast(image, typeLine), 4.5) << "DECIMAL(38,0)";
        QHeaderView *records = viewer.grid()->verticalHeader();
        const QRect numbers(records->mapTo(&viewer, QPoint(2, 0)),
                            QSize(records->width() - 4, 3 * records->sectionSize(0)));
        EXPECT_GE(inkContrast(image, numbers), 4.5) << "record numbers";
        auto *caption = viewer.findChild<QLabel *>("recordCaption");
        ASSERT_TRUE(caption);
        const QRect captionArea(caption->mapTo(&viewer, QPoint(2, 2)), caption->size() - QSize(4, 4));
        EXPECT_GE(inkContrast(image, captionArea), 4.5) << "Record # Number";
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

TEST_F(UnifiedTableViewerTest, TypedAndCellFiltersCountAndPublishTheirBody) {
    UnifiedTableViewer::Options options;
    options.persistedWhere = "id < 10";
    UnifiedTableViewer viewer(db, "Sales 2024", options);
    QList<std::pair<QString, QString>> published;
    QObject::connect(&viewer, &UnifiedTableViewer::persistedWhereChanged,
                     [&](const QString &table, const QString &body) {
                         published.append({table, body});
                     });
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_EQ(viewer.rowCountText(), "Filtered 10 of 100,000 rows");
    EXPECT_EQ(viewer.whereBar()->text(), "id < 10");
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(published.last(), std::make_pair(QString("Sales 2024"), QString("id < 10")));

    // Equal on region R1 with the typed filter in force: only the cell condition stays.
    ASSERT_TRUE(viewer.addCellFilter(1, 1, "eq", false));
    EXPECT_EQ(viewer.whereBar()->text(), "(\"region\" = 'R1')");
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_EQ(viewer.rowCountText(), "Filtered 20,000 of 100,000 rows");
    // A NULL cell (id 11, the third R1 row): Greater is refused with a notice, Equal becomes IS NULL.
    EXPECT_EQ(viewerCell(viewer, 2, 0), "11");
    EXPECT_FALSE(viewer.addCellFilter(2, 4, "gt", false));
    EXPECT_TRUE(viewer.noticeText().startsWith("This cell is NULL"));
    ASSERT_TRUE(viewer.addCellFilter(2, 4, "eq", false));
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_EQ(viewer.state().whereBody(), "(\"region\" = 'R1') AND (\"note\" IS NULL)");
    EXPECT_EQ(viewer.model()->headerData(4, Qt::Horizontal).toString(), "note\nNULL\nVARCHAR");

    // Enter on an empty bar removes every filter.
    viewer.whereBar()->setText("");
    keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && viewer.rowCountText() == "100,000 rows"; }));
    EXPECT_EQ(published.last().second, "");
    // A filter matching nothing is valid and shows the empty state.
    viewer.whereBar()->setText("id < 0");
    keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && viewer.state().hasActiveFilter(); }));
    EXPECT_EQ(viewer.rowCountText(), "Filtered 0 of 100,000 rows");
}

TEST_F(UnifiedTableViewerTest, QuickSortOrdersTheWholeTableAndStaysWhileTheNextTableHasItsColumn) {
    db.execute("CREATE TABLE ids AS SELECT range AS id FROM range(5)");
    UnifiedTableViewer viewer(db, "Sales 2024");
    int applied = 0;
    QObject::connect(&viewer, &UnifiedTableViewer::quickSortApplied, [&] { ++applied; });
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    viewer.applyQuickSort("ID", false);
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_EQ(applied, 1) << "told once the sorted rows are shown";
    EXPECT_EQ(viewerCell(viewer, 0, 0), "99999");
    viewer.showRowAt(70000);
    EXPECT_EQ(viewerCell(viewer, 70000, 0), "29999");
    EXPECT_EQ(viewer.model()->headerData(0, Qt::Horizontal, Qt::UserRole).toInt(), 1) << "matched ignoring case";
    EXPECT_FALSE(viewer.findChild<QWidget *>("quickSortChip")->isHidden());

    viewer.setTableName("ids");
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_TRUE(viewer.state().hasQuickSort());
    EXPECT_EQ(viewerCell(viewer, 0, 0), "4");

    viewer.setTableName("small"); // no column "ID"
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && !viewer.state().hasQuickSort(); }));
    EXPECT_TRUE(viewer.findChild<QWidget *>("quickSortChip")->isHidden());
    EXPECT_EQ(viewer.model()->rowCount(), 3);
    EXPECT_EQ(viewer.model()->windowStart(), 0) << "a new table starts at its first row";
    EXPECT_FALSE(viewer.navigationSlider()->isVisible()) << "a small table is not paged";
    EXPECT_EQ(viewerCell(viewer, 0, 0), "0");
    EXPECT_TRUE(viewer.grid()->isVisible()) << "the failed sorted read is not shown";
    EXPECT_EQ(applied, 1);
}

TEST_F(UnifiedTableViewerTest, ABenfordTableOffersItsResultsAndTheRecordEdgeResizesTheFirstColumn) {
    UnifiedTableViewer::Options options;
    options.showTableTitle = false; // the button alone brings up the header bar
    options.showRowCountInViewerHeader = false;
    UnifiedTableViewer viewer(db, "small", options);
    viewer.resize(900, 500);
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    auto *button = viewer.findChild<QPushButton *>("benfordResultsButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());
    EXPECT_FALSE(viewer.findChild<QWidget *>("viewerHeaderBar")->isVisible());
    int opened = 0;
    viewer.setBenfordTable(true, [&] { ++opened; });
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "View Benford Analysis Results");
    button->click();
    EXPECT_EQ(opened, 1);
    viewer.setBenfordTable(false, {});
    EXPECT_FALSE(button->isVisible());

    // Dragging the edge between the record numbers and the first column, within 150 to 750.
    auto *edge = viewer.findChild<QWidget *>("recordEdgeHandle");
    ASSERT_NE(edge, nullptr);
    ASSERT_TRUE(edge->isVisible());
    QHeaderView *header = viewer.grid()->horizontalHeader();
    const int before = header->sectionSize(0);
    const auto drag = [&](int dx) {
        const QPoint start = edge->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, start, edge->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(edge, &press);
        const QPoint end = start + QPoint(dx, 0);
        QMouseEvent move(QEvent::MouseMove, end, edge->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edge, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, end, edge->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(edge, &release);
    };
    drag(60);
    EXPECT_EQ(header->sectionSize(0), std::min(750, before + 60));
    drag(-2000);
    EXPECT_EQ(header->sectionSize(0), 150);
    drag(2000);
    EXPECT_EQ(header->sectionSize(0), 750);
}

TEST_F(UnifiedTableViewerTest, TheWhereBarCompletesColumnsAndTheHostsVariables) {
    UnifiedTableViewer::Options options;
    options.f2InsertVariables = {{"vCount", "vCount.Task002", "Task002", "Task002", "record_count", "Integer"}};
    UnifiedTableViewer viewer(db, "Sales 2024", options);
    viewer.resize(900, 500);
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    const auto offered = [&](const QString &typed) {
        viewer.whereBar()->setText("");
        viewer.whereEdit()->setFocus();
        for (const QChar c : typed)
            keyClick(viewer.whereEdit(), c == '{' ? Qt::Key_BraceLeft : c.toUpper().unicode(), c);
        QApplication::processEvents();
        QStringList labels;
        for (const auto &suggestion : viewer.whereField()->panelState().filtered())
            labels << suggestion.group + ": " + suggestion.label;
        return labels;
    };
    EXPECT_TRUE(offered("regi").contains("Fields: region")) << offered("regi").join(", ").toStdString();
    EXPECT_TRUE(offered("{{vCo").join(",").contains("vCount")) << offered("{{vCo").join(", ").toStdString();
    // Enter still applies the typed text.
    viewer.whereBar()->setText("id < 5");
    keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && viewer.state().hasActiveFilter(); }));
    EXPECT_EQ(viewer.rowCountText(), "Filtered 5 of 100,000 rows");
}

TEST_F(UnifiedTableViewerTest, PreloadedRowsAreShownWithoutReadingAnything) {
    const auto row = [](int id, const QString &name) {
        ResultRow r;
        r.insert("id", id);
        r.insert("name", name);
        return r;
    };
    UnifiedTableViewer::Options options;
    options.initialColumnNames = QStringList{"name", "id"}; // the caller's order, not the rows' own
    options.initialRows = QList<ResultRow>{row(1, "Ann"), row(2, "Bo"), row(3, "Cy")};
    options.initialTotalRowCount = 500;
    UnifiedTableViewer viewer(db, "AI Explorer Results", options); // no such table: nothing is read
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    EXPECT_TRUE(viewer.grid()->isVisible());
    EXPECT_EQ(viewer.model()->columnCount(), 2);
    EXPECT_EQ(viewerCell(viewer, 2, 0), "Cy");
    EXPECT_EQ(viewerCell(viewer, 0, 1), "1");
    EXPECT_EQ(viewer.rowCountText(), "3 rows");
    EXPECT_FALSE(viewer.findChild<QWidget *>("viewerFilterBar")->isVisible()) << "preloaded rows have no filters";
    EXPECT_FALSE(viewer.addCellFilter(0, 0, "eq", false));
    viewer.applyQuickSort("id", false);
    EXPECT_FALSE(viewer.state().hasQuickSort());

    options.headerRowCountTextOverride = "Preview max 200 rows";
    UnifiedTableViewer overridden(db, "AI Explorer Results", options);
    overridden.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(overridden); }));
    EXPECT_EQ(overridden.rowCountText(), "Preview max 200 rows");
}

TEST_F(UnifiedTableViewerTest, AMissingTableShowsTheErrorInPlaceOfTheGrid) {
    UnifiedTableViewer viewer(db, "no such table");
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return !viewer.model()->loading(); }));
    EXPECT_EQ(viewer.rowCountText(), "");
    EXPECT_EQ(viewer.grid()->isVisible(), false);
}

// The count statements of a viewer wait while `hold` is set, so its count has begun and not yet reached the
// engine; page reads go on.
void holdCounts(UnifiedTableViewer &viewer, std::atomic<bool> &hold) {
    viewer.model()->setStatementSink([&hold](const QString &sql) {
        while (hold && sql.contains("COUNT(*)"))
            QThread::msleep(2);
    });
}

// Viewers share the engine's count connection: a reload of one stops its own count only, and the count
// another viewer has running there goes on to its total.
TEST_F(UnifiedTableViewerTest, OneViewersReloadLeavesAnotherViewersCountRunning) {
    db.execute("CREATE TABLE slow AS SELECT range AS id FROM range(3000000)");
    UnifiedTableViewer other(db, "small");
    other.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(other); }));
    std::atomic<bool> hold{true};
    holdCounts(other, hold);
    other.reload();
    ASSERT_TRUE(waitForViewer([&] { return !other.model()->loading(); }));

    UnifiedTableViewer::Options options;
    options.persistedWhere = "md5(CAST(id AS VARCHAR)) LIKE '%abc%'"; // a count that takes a while
    UnifiedTableViewer counting(db, "slow", options);
    counting.show();
    ASSERT_TRUE(waitForViewer([&] { return !counting.model()->loading(); }));
    QThread::msleep(50); // its count is on the engine now
    other.reload();
    hold = false;
    ASSERT_TRUE(waitForViewer([&] { return ready(counting) || !counting.grid()->isVisible(); }, 60000));
    EXPECT_TRUE(counting.grid()->isVisible()) << "the count was stopped and the viewer shows its error page";
    EXPECT_TRUE(counting.rowCountText().startsWith("Filtered ")) << counting.rowCountText().toStdString();
    EXPECT_TRUE(waitForViewer([&] { return ready(other); }));
}

// Enter in the filter bar waits for the filter's check; a reload that starts before the check has run
// keeps it, so the filter is applied.
TEST_F(UnifiedTableViewerTest, AReloadBeforeTheFiltersCheckKeepsTheUsersEnter) {
    UnifiedTableViewer viewer(db, "Sales 2024");
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
    std::atomic<bool> hold{true};
    viewer.model()->setStatementSink([&hold](const QString &sql) {
        while (hold && sql.startsWith("DESCRIBE"))
            QThread::msleep(2);
    });
    viewer.reload(); // its first read waits, so the check below queues behind it
    viewer.whereBar()->setText("id < 10");
    keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
    viewer.reload();
    hold = false;
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && viewer.state().hasActiveFilter(); }, 20000));
    EXPECT_EQ(viewer.rowCountText(), "Filtered 10 of 100,000 rows");
}

// KTO_SCREENSHOT_DIR keeps the renders of both themes: a quick sort and a filter on a large table.
TEST_F(UnifiedTableViewerTest, RendersReadablyInTheLightAndTheDarkTheme) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        AppTheme::apply(app, *theme);
        UnifiedTableViewer::Options options;
        options.showCloseButton = true;
        UnifiedTableViewer viewer(db, "Sales 2024", options);
        viewer.resize(1200, 640);
        viewer.show();
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        viewer.applyQuickSort("amount", true);
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        ASSERT_TRUE(viewer.addCellFilter(0, 1, "ne", false));
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        viewer.showRowAt(40000);
        viewerCell(viewer, 40000, 0);
        viewerCell(viewer, 40015, 0);
        viewer.grid()->setCurrentIndex(viewer.model()->index(2, 2));
        QApplication::processEvents();
        const QImage image = viewer.grab().toImage();
        if (!outDir.isEmpty())
            image.save(QDir(outDir).filePath("table_viewer_" + theme->name + ".png"));
        // The cell text stands out from its row in both themes.
        const QPalette palette = viewer.grid()->palette();
        EXPECT_GT(std::abs(palette.color(QPalette::Base).lightness() - palette.color(QPalette::Text).lightness()), 0);
        EXPECT_EQ(viewer.rowCountText(), "Filtered 80,000 of 100,000 rows");
        // The refused WHERE text marks the bar and shows the strip under the grid.
        viewer.whereBar()->setText("no_such_column > 1");
        keyClick(viewer.whereEdit(), Qt::Key_Return, "\r");
        ASSERT_TRUE(waitForViewer([&] { return stripShown(viewer); }));
        QApplication::processEvents();
        if (!outDir.isEmpty())
            viewer.grab().save(QDir(outDir).filePath("table_viewer_invalid_" + theme->name + ".png"));
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

} // namespace

// Millions of rows: the event loop keeps turning while the table is counted and after the count is in,
// and the grid scrolls to the end without reading anything but the pages it shows.
TEST(UnifiedTableViewerLargeTest, TheWindowStaysResponsiveWhileMillionsOfRowsAreCounted) {
    QTemporaryDir dir;
    DuckDbManager db;
    db.openProject(dir.filePath("large.duckdb"));
    db.execute("CREATE TABLE big AS SELECT range AS id, 'R' || (range % 17) AS region, (range * 7919 % 100000) / 100.0 "
               "AS amount FROM range(10000000)");
    UnifiedTableViewer viewer(db, "big");
    viewer.resize(1200, 700);
    viewer.show();
    // The longest gap between two turns of a 10 ms timer, from the load until the count is shown.
    QElapsedTimer clock;
    qint64 last = 0, worstGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    clock.start();
    ticker.start();
    ASSERT_TRUE(waitForViewer([&] { return !viewer.model()->loading() && viewer.model()->counted(); }, 60000));
    EXPECT_EQ(viewer.rowCountText(), "10,000,000 rows");
    for (int i = 0; i < 20; ++i) { // paint and lay out a few times with the count in
        viewer.grid()->viewport()->update();
        QApplication::processEvents();
        QThread::msleep(5);
    }
    // The cause of a freeze is a header with a section per table row; the gap bound is loose because the
    // engine's own threads share the machine with the UI thread while they count.
    EXPECT_LE(viewer.grid()->verticalHeader()->count(), 200);
    // A freeze fills nearly all of the time taken; a loaded machine can still hold one turn back for a good
    // part of it (the count's threads and the whole suite compete with the UI thread: 1.4 s of 3.3 s was
    // seen at load 27, half of it under the sanitizers), so the bound is three fifths of the time.
    const qint64 took = clock.elapsed();
    constexpr int slow = test::kSlowBuildFactor;
    EXPECT_LT(worstGap, std::max<qint64>(750 * slow, took * 3 / 5))
        << "the UI thread was blocked for " << worstGap << " ms of " << took << " ms";

    worstGap = 0;
    last = clock.elapsed();
    EXPECT_LE(viewer.model()->rowCount(), 200) << "the view holds a window, never a section per table row";
    QSlider *slider = viewer.navigationSlider();
    slider->setValue(slider->maximum());
    const int lastRow = viewer.model()->rowCount() - 1;
    ASSERT_TRUE(
        waitForViewer([&] { return viewer.model()->rawValue(viewer.model()->absoluteRow(lastRow), 0).has_value(); }));
    EXPECT_EQ(viewer.model()->rawValue(viewer.model()->absoluteRow(lastRow), 0)->toLongLong(), 9999999);
    EXPECT_EQ(viewer.model()->headerData(lastRow, Qt::Vertical).toString(), "10,000,000");
    // The keyboard walks past the window's edge, and Ctrl+Home goes back to the first record.
    viewer.grid()->setFocus();
    viewer.grid()->setCurrentIndex(viewer.model()->index(0, 0));
    QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::ControlModifier);
    QApplication::sendEvent(viewer.grid(), &home);
    EXPECT_EQ(viewer.model()->windowStart(), 0);
    for (int i = 0; i < viewer.model()->windowSize() + 3; ++i)
        keyClick(viewer.grid(), Qt::Key_Down);
    EXPECT_EQ(viewer.model()->windowStart(), 4);
    EXPECT_EQ(viewer.model()->absoluteRow(viewer.grid()->currentIndex().row()), viewer.model()->windowSize() + 3);
    EXPECT_LE(viewer.model()->heldPages(), TableViewerModel::kPagesHeld);
    EXPECT_LT(worstGap, 750 * test::kSlowBuildFactor)
        << "scrolling to the end blocked the UI thread for " << worstGap << " ms";
}

// Sorting a column far to the right from its header's menu keeps that column in view, instead of the grid jumping
// back to its left edge.
TEST_F(UnifiedTableViewerTest, AQuickSortKeepsTheSortedColumnInView) {
    QStringList columns;
    for (int i = 0; i < 30; ++i)
        columns.append(QStringLiteral("'a rather long text in column %1 ' || range AS c%1").arg(i));
    db.execute("CREATE TABLE wide AS SELECT " + columns.join(", ") + " FROM range(20)");
    UnifiedTableViewer viewer(db, "wide");
    viewer.resize(700, 500);
    viewer.show();
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && viewer.grid()->isVisible(); }));
    QTableView *grid = viewer.grid();
    QHeaderView *header = grid->horizontalHeader();
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    const int column = header->logicalIndexAt(header->viewport()->width() / 2);
    ASSERT_GT(column, 10);
    const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        for (QAction *action : popup->actions())
            if (action->text() == "Quicksort descending") {
                picker.stop();
                popup->setActiveAction(action);
                QTest::keyClick(popup, Qt::Key_Return);
            }
    });
    picker.start(10);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &menu);
    ASSERT_TRUE(waitForViewer([&] { return ready(viewer) && viewer.state().hasQuickSort(); }));
    ASSERT_EQ(viewer.state().sortColumn(), QStringLiteral("c%1").arg(column));
    const auto inView = [&] {
        const int left = header->sectionViewportPosition(column);
        return left >= 0 && left + header->sectionSize(column) <= header->viewport()->width();
    };
    EXPECT_TRUE(waitForViewer(inView)) << "sorted column at " << header->sectionViewportPosition(column);
}

// Jumping to the end of a sorted table leaves placeholders in the cells until their page is read: the
// grid says it is reading them while the read lasts, and the sign goes with the rows or with the error.
TEST_F(UnifiedTableViewerTest, AJumpToRowsStillBeingReadSaysSoUntilTheyArriveOrFail) {
    struct Case {
        const char *name;
        bool fails;
    };
    for (const Case &c : {Case{"the rows arrive", false}, Case{"the read fails", true}}) {
        SCOPED_TRACE(c.name);
        UnifiedTableViewer viewer(db, "Sales 2024");
        viewer.resize(1100, 700);
        viewer.show();
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        viewer.applyQuickSort("amount", false);
        ASSERT_TRUE(waitForViewer([&] { return ready(viewer); }));
        auto *sign = viewer.findChild<QWidget *>("rowsReading");
        ASSERT_NE(sign, nullptr);
        EXPECT_FALSE(sign->isVisible()) << "the first page is there: nothing is being read";

        // Shared with the worker, which may still be in the sink while the viewer goes.
        auto hold = std::make_shared<std::atomic<bool>>(true);
        const bool fails = c.fails;
        viewer.model()->setStatementSink([hold, fails](const QString &sql) {
            if (!sql.contains("OFFSET"))
                return;
            while (*hold)
                QThread::msleep(2);
            if (fails)
                throw std::runtime_error("the disk went away");
        });
        const auto release = qScopeGuard([hold] { *hold = false; });
        viewer.grid()->setFocus();
        QTest::keyClick(viewer.grid(), Qt::Key_End, Qt::ControlModifier);
        ASSERT_EQ(viewer.model()->windowStart() + viewer.model()->rowCount(), 100000);
        EXPECT_EQ(viewer.model()->data(viewer.model()->index(0, 0)).toString(), "…");
        EXPECT_FALSE(sign->isVisible()) << "a read that answers at once shows no sign";
        ASSERT_TRUE(waitForViewer([&] { return sign->isVisible(); }));
        const auto texts = sign->findChildren<QLabel *>();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts.first()->text(), "Loading data...");
        EXPECT_TRUE(viewer.grid()->viewport()->geometry().contains(sign->geometry())) << "it stands over the grid";

        *hold = false;
        ASSERT_TRUE(waitForViewer([&] { return !sign->isVisible(); }));
        if (c.fails) {
            ASSERT_TRUE(waitForViewer([&] { return !viewer.grid()->isVisible(); }));
            bool said = false;
            for (const QLabel *label : viewer.findChildren<QLabel *>())
                said = said || (label->isVisible() && label->text().startsWith("Error loading data: "));
            EXPECT_TRUE(said) << "the failed read is told in place of the grid";
        } else {
            EXPECT_NE(viewerCell(viewer, 99999, 0), "…");
            EXPECT_TRUE(viewer.grid()->isVisible());
        }
    }
}
