/*
 * Tests the chart editor, the chart view it draws in, the live preview of a flow task and the
 * dialogs around them, against a real DuckDB project in a temporary directory. The fixture opens
 * the project and fills a small table; a test then builds a config from JSON, wraps it in a
 * record, opens a widget and drives it through its child widgets and sent events. Queries answer
 * through the event loop, so tests pump events until a condition holds before they read results.
 * Theme and app settings outlive a single test, so tests that change them put them back. Modal
 * dialogs block their caller, so the handler that answers one is set up before the call that opens
 * it.
 */
#include "charts/benford_results_dialog.h"
#include "charts/chart_view.h"
#include "charts/visualization_editor.h"
#include "charts/visualization_live_preview.h"
#include "../shell/modal_helper.h"
#include "../editors/field_variable_picker_driver.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/long_statement.h"
#include "support/slow_build.h"
#include "support/text_recorder.h"
#include "text/json.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include "model/settings/app_settings.h"
#include <QSplitter>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include "visualization/chart_renderer.h"
#include <QToolButton>
#include <gtest/gtest.h>

namespace kto {
namespace {

// googletest builds a new fixture object for each test, so tests share no project. Member order
// matters: members are destroyed in reverse, so the manager goes before the temporary directory
// that holds its database file.
class VisualizationEditorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString path;

    // The schema has to exist before storedBar() or an editor's save() can write a chart record.
    // The sales table is created last and is the one source table that the tests without tables of
    // their own work on.
    void SetUp() override {
        path = dir.filePath("project.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        // The three amounts differ and do not stand in size order, so a test can tell sorted rows
        // from rows in table order: South, second here, comes first by value with 30.
        manager.execute("CREATE TABLE sales AS SELECT * FROM (VALUES ('North', 10.0), ('South', 30.0), ('East', 20.0)) "
                        "t(Region, Amount)");
    }

    // Pumps the event loop until `done` holds or the deadline passes, because previews deliver
    // their rows and messages through events. It does not fail by itself: a timeout comes back as
    // false, so callers wrap it in ASSERT_TRUE. Only the thread that runs the widgets may call it.
    static bool waitFor(const std::function<bool()> &done) {
        QDeadlineTimer deadline(test::slowBuildMs(10000));
        while (!done() && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // Asked once more after the loop, so a condition met during the last turn before the
        // deadline still counts. On success `done` therefore runs twice in a row and must bear
        // being repeated.
        return done();
    }

    // Stores a bar chart of Amount by Region under id "7" and returns the same record, so the
    // editor opens with a chart that is also in the database. Tests that build a record with
    // fromConfig alone have no stored row behind it.
    VisualizationRecord storedBar() {
        VisualizationRecord record = VisualizationRecord::fromConfig(
            VisualizationConfig::fromJson(
                Json::parse(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"), "sales"),
            "7", "sales", "sales", {}, std::nullopt, std::nullopt);
        // Needs the schema made in SetUp. Without this insert, a test that reads the chart back by
        // id after a save would not start from a stored chart.
        VisualizationRepository::insert(manager, record);
        return record;
    }
};

TEST_F(VisualizationEditorTest, OpensAStoredChartAndPreviewsItOffTheUiThread) {
    // The options are given by position: project path, table twice, record, then two flags. Charts
    // kept in the project pass true, false here; the flow task tests pass false, true. A nullopt
    // in place of the record opens a new chart.
    VisualizationEditor editor(manager, {path, "sales", "sales", storedBar(), true, false});
    editor.resize(1200, 800);
    editor.show();
    // Both halves are needed: before the first query starts the editor may also report that it is
    // not loading, and then the rows would still be empty.
    ASSERT_TRUE(waitFor([&] { return !editor.previewLoading() && !editor.previewData().rows.isEmpty(); }));
    EXPECT_EQ(editor.previewData().rows.size(), 3);
    // South has the largest amount, 30, so it leads although the table lists North first. The
    // check would fail if the preview kept table order.
    EXPECT_EQ(editor.previewData().rows.first().category, "South");
    EXPECT_TRUE(editor.canExportPng());
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // A switch of chart type redraws from a new query; an older run's answer is ignored.
    QToolButton *pie = nullptr;
    // The tile is found by its visible label. The loop has no break, so the last button with that
    // text would win; the ASSERT below catches the case that none has it.
    for (QToolButton *button : editor.findChildren<QToolButton *>())
        if (button->text() == "Pie")
            pie = button;
    ASSERT_TRUE(pie);
    pie->click();
    // Two refreshes back to back leave the first run outdated while the second is on its way.
    // Loading has to read true straight after the calls, before any event is handled, and must end
    // once although two runs were asked for.
    editor.refreshPreviewNow();
    editor.refreshPreviewNow();
    EXPECT_TRUE(editor.previewLoading());
    ASSERT_TRUE(waitFor([&] { return !editor.previewLoading(); }));
    EXPECT_EQ(editor.config().chartType, VisualizationChartType::pie);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_TRUE(editor.save());
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // Read back from the project rather than from the editor, so the check proves that save()
    // wrote the new type to the row with id "7".
    EXPECT_EQ(VisualizationRepository::loadById(manager, "7")->chartType, VisualizationChartType::pie);
    // The picture goes into the temporary directory and is compared with nothing. The line makes
    // the whole window paint once after the save; the file disappears with the directory.
    editor.grab().save(dir.filePath("editor.png"));
}

// Ten million rows: the chart reads a thousand groups, and the window keeps handling events meanwhile.
// Without its required fields the preview prompts for them, by chart type and point style.
TEST_F(VisualizationEditorTest, APreviewWithoutItsFieldsPromptsForThem) {
    // A config with a required field left out, and the prompt the chart area must show for it.
    struct Case {
        const char *json;
        const char *prompt;
    };
    // The first case has both axes but no bubble size field, which the sizeByField style also
    // needs. The second lacks the Y-axis and the third the value field, so the prompt depends on
    // the chart type and on the point style.
    for (const Case &c :
         {Case{R"({"chartType":"scatter","xAxisField":"Amount","yAxisField":"Amount","pointStyle":"sizeByField"})",
               "Select X-axis, Y-axis, and a Bubble Size field to preview the chart."},
          Case{R"({"chartType":"scatter","xAxisField":"Amount"})",
               "Select X-axis and Y-axis fields to preview the chart."},
          Case{R"({"chartType":"bar","categoryField":"Region"})",
               "Select a category and value field to preview the chart."}}) {
        SCOPED_TRACE(c.json);
        VisualizationEditor editor(
            manager, {path, "sales", "sales",
                      VisualizationRecord::fromConfig(VisualizationConfig::fromJson(Json::parse(c.json), "sales"), "7",
                                                      "sales", "sales", {}, std::nullopt, std::nullopt),
                      true, false});
        editor.show();
        auto *chart = editor.findChild<ChartView *>();
        ASSERT_TRUE(chart);
        // The wait is for the exact prompt, since the message may not stand there yet when the
        // window has just been shown. On a timeout the message that was there instead is printed.
        ASSERT_TRUE(waitFor([&] { return !editor.previewLoading() && chart->message() == c.prompt; }))
            << chart->message().toStdString();
    }
}

// A flow task's editor follows the fields the task expects: typed as its table holds them, and standing
// in, with a note in the preview, while the table has not been made yet.
TEST_F(VisualizationEditorTest, AFlowTaskWorksOnItsExpectedFields) {
    // Both fields are declared Character and come in the reverse of the table's column order. That
    // lets the checks below tell what is taken from the task, the order, from what is taken from
    // the table, the type.
    const QList<AclField> expected{AclField("Amount", "Character", 1, 12), AclField("Region", "Character", 13, 20)};
    // Opens an editor the way a flow task does, without a record and with the flags false, true.
    // The editor comes back in a unique_ptr so that three of them can live side by side until the
    // test ends.
    const auto open = [&](const QString &source, const QList<AclField> &fields) {
        VisualizationEditor::Options options{path, source, source, std::nullopt, false, true};
        options.taskVisualizationName = "Chart";
        options.expectedFields = fields;
        return std::make_unique<VisualizationEditor>(manager, options);
    };
    auto fed = open("sales", expected);
    fed->show();
    // The order follows the expected fields, Amount before Region, while the table was created as
    // Region, Amount. Amount becomes Numeric although the task declared it Character: for a table
    // that exists, its own type wins.
    ASSERT_EQ(fed->fields().size(), 2);
    EXPECT_EQ(fed->fields()[0].name(), "Amount");
    EXPECT_EQ(fed->fields()[0].type(), "Numeric"); // as the table holds it
    EXPECT_EQ(fed->fields()[1].name(), "Region");

    // No table has this name, so the two expected fields fill the drop-downs. That is a normal
    // state before the first run, which is why the warning label stays hidden and the chart area
    // carries the note instead.
    auto waiting = open("not_run_yet", expected);
    waiting->show();
    EXPECT_EQ(waiting->fields().size(), 2);
    EXPECT_FALSE(waiting->findChild<QLabel *>("fieldWarnings")->isVisible());
    auto *chart = waiting->findChild<ChartView *>();
    ASSERT_TRUE(waitFor([&] {
        return chart->message() == "No data has been generated yet. Configure the chart using expected fields.";
    })) << chart->message().toStdString();

    // With neither a table nor expected fields there is nothing to stand in, so the field list is
    // empty and the warning label speaks. The name with brackets and a space is simply a table
    // that does not exist.
    auto alone = open("(upstream table)", {});
    alone->show();
    EXPECT_TRUE(alone->fields().isEmpty());
    EXPECT_EQ(alone->findChild<QLabel *>("fieldWarnings")->text(),
              "The source table \"(upstream table)\" is no longer available. Run the upstream task to generate data.");
}

// A scatter's statistics line follows the last preview, and a dragged slider labels the value it stores.
TEST_F(VisualizationEditorTest, ScatterStatisticsAndSliderLabelsWhileDragging) {
    // Amount is plotted against itself, so the three points lie exactly on a line and the expected
    // statistics are known beforehand: r and R² are 1.000 with n = 3.
    VisualizationEditor editor(
        manager,
        {path, "sales", "sales",
         VisualizationRecord::fromConfig(
             VisualizationConfig::fromJson(
                 Json::parse(R"({"chartType":"scatter","xAxisField":"Amount","yAxisField":"Amount"})"), "sales"),
             "7", "sales", "sales", {}, std::nullopt, std::nullopt),
         true, false});
    editor.show();
    auto *line = editor.findChild<QLabel *>("trendStatisticsLine");
    ASSERT_TRUE(line);
    // The line is empty until a preview has delivered its points, so the wait covers the text as
    // well as the loading state.
    ASSERT_TRUE(waitFor([&] { return !editor.previewLoading() && !line->text().isEmpty(); }));
    EXPECT_EQ(line->text(), "Current: r = 1.000, R² = 1.000 (n = 3)");
    // A slider's object name, the position to drag it to and the label it must show while held.
    struct Case {
        const char *slider;
        int position;
        const char *label;
    };
    // The opacity slider counts in steps of 5%: position 2 gives 2 × 5% = 10%, stored as 0.1. The
    // size slider's position is the size itself, so 9 stays 9.
    for (const Case &c : {Case{"pointOpacity", 2, "10%"}, Case{"pointSize", 9, "9"}}) {
        SCOPED_TRACE(c.slider);
        auto *slider = editor.findChild<QSlider *>(c.slider);
        ASSERT_TRUE(slider);
        // Marks the slider as held, so the new position counts as a drag. The label is read before
        // the slider is let go, because it belongs to the time of dragging.
        slider->setSliderDown(true);
        slider->setSliderPosition(c.position);
        EXPECT_EQ(slider->property("dragLabel").toString(), c.label);
        slider->setSliderDown(false);
    }
    EXPECT_DOUBLE_EQ(editor.config().pointOpacity, 0.1);
    EXPECT_EQ(editor.config().pointSize, 9);
}

TEST_F(VisualizationEditorTest, ALargeTableIsAggregatedInTheEngineWhileTheWindowStaysResponsive) {
    // i % 1000 gives the categories c0 to c999 with 10,000 rows apiece, so ten million rows have
    // to shrink to 1,000 before they reach the chart. The amounts run from 0 to 96.
    manager.execute(
        "CREATE TABLE big AS SELECT 'c' || (i % 1000) AS cat, (i % 97)::DOUBLE AS amount FROM range(10000000) t(i)");
    VisualizationRecord record = VisualizationRecord::fromConfig(
        VisualizationConfig::fromJson(Json::parse(R"({"chartType":"column","categoryField":"cat","valueField":"amount",
            "aggregation":"average"})"),
                                      "big"),
        "8", "big", "big", {}, std::nullopt, std::nullopt);
    VisualizationEditor editor(manager, {path, "big", "big", record, true, false});
    editor.show();
    // Starts the query at once, so that previewLoading() is already true when the measuring loop
    // tests it for the first time.
    editor.refreshPreviewNow();
    QElapsedTimer clock;
    clock.start();
    // `last` is the clock reading at the end of the previous turn. Readings of 40 ms and then 300
    // ms make a gap of 260 ms, and the longest gap seen is kept.
    qint64 last = 0, longestGap = 0;
    int turns = 0;
    QDeadlineTimer deadline(test::slowBuildMs(60000));
    while (editor.previewLoading() && !deadline.hasExpired()) {
        // Asked to handle events for at most 5 ms, a turn is short unless a single handler blocks.
        // That makes the length of a turn a measure of how long the window was deaf to input.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        ++turns;
    }
    ASSERT_FALSE(editor.previewLoading());
    EXPECT_EQ(editor.previewData().rows.size(), 1000);
    // One turn would mean that the whole load passed inside a single processEvents call, that is,
    // with the window frozen.
    EXPECT_GT(turns, 1);
    // An event loop blocked on the query stalls for the whole load; a busy machine's scheduling can still
    // leave one turn (drawing the thousand columns) several hundred ms late, so the bound grows with the
    // load's own length.
    const qint64 loadTook = clock.elapsed();
    EXPECT_LT(longestGap, std::max<qint64>(1000 * test::kSlowBuildFactor, loadTook * 3 / 4))
        << "the event loop stalled for " << longestGap << " ms of " << loadTook << " ms";
}

// Closing a chart editor or a live preview while its query runs stops that query only: the window does
// not wait for it, and a statement a run holds the main connection with goes on.
TEST_F(VisualizationEditorTest, ClosingAChartStopsItsOwnQueryOnlyAndDoesNotWait) {
    // Has to come before the view is created, because the view's WHERE clause calls kto_test_pause
    // and DuckDB must know the function by then.
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    manager.execute("CREATE VIEW endless AS SELECT 'c' || (i % 3) AS cat, i::DOUBLE AS amount FROM "
                    "range(20000000000) t(i) WHERE kto_test_pause(i)");
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"bar","categoryField":"cat","valueField":"amount"})"), "endless");
    const VisualizationRecord record =
        VisualizationRecord::fromConfig(config, "9", "endless", "endless", {}, std::nullopt, std::nullopt);
    // Two kinds of widget that run a chart query, under the same checks. Each function returns a
    // plain owning pointer with its query started, and the loop below deletes it. The editor is
    // never shown, so its query is started with refreshPreviewNow(); the live preview starts its
    // own when it is built.
    const std::vector<std::pair<const char *, std::function<QWidget *()>>> owners{
        {"editor",
         [&] {
             auto *editor = new VisualizationEditor(manager, {path, "endless", "endless", record, true, false});
             editor->refreshPreviewNow();
             return editor;
         }},
        {"live preview", [&] { return new VisualizationLivePreview(manager, path, config, [](const QString &) {}); }},
    };
    for (const auto &[name, make] : owners) {
        SCOPED_TRACE(name);
        // Built before the long statement, so the chart query and the run's statement overlap when
        // the widget is deleted.
        QWidget *owner = make(); // its chart query starts
        // Lives until the end of this pass. It must still be in scope at the last check of the
        // loop, which asks whether the main connection is busy, and it ends before the next widget
        // is made.
        const kto::testing::LongStatement run(manager);
        QThread::msleep(300); // both queries are under way
        QElapsedTimer clock;
        clock.start();
        // The clock runs across the destructor alone, so a destructor that waited for the query
        // would show up in the time measured.
        delete owner;
        // Waiting for the endless chart query would never end; a busy machine may still take a while to
        // tear the window down.
        EXPECT_LT(clock.elapsed(), 1000 * test::kSlowBuildFactor);
        // The chart connection is free again at once, and the run's statement still runs.
        auto stop = std::make_shared<DuckDbManager::ChartQueryStop>();
        ResultRows rows;
        // The stopped query may hold the chart connection a moment longer, and then chartQuery
        // throws. An exception counts as "not yet" and the query is tried again until the
        // deadline. It runs once more after it succeeds, which does no harm as it only counts
        // rows.
        ASSERT_TRUE(waitFor([&] {
            try {
                rows = manager.chartQuery("SELECT count(*) AS n FROM sales", stop);
                return true;
            } catch (const std::exception &) {
                return false;
            }
        }));
        // The three rows of sales prove that a full answer came back over the chart connection,
        // not merely that the call returned.
        EXPECT_EQ(rows.first().value("n").toLongLong(), 3);
        // Checked last: stopping the chart query must not have interrupted the statement on the
        // main connection, which `run` still holds.
        EXPECT_TRUE(manager.hasActiveOperation());
    }
}

TEST_F(VisualizationEditorTest, NewChartWithoutTableAsksForOne) {
    // Empty table names together with no record: the user has still to choose a table.
    VisualizationEditor editor(manager, {path, "", "", std::nullopt, true, false});
    editor.show();
    QApplication::processEvents();
    QComboBox *tables = editor.findChild<QComboBox *>();
    ASSERT_TRUE(tables);
    // The project also holds the tables made by createQuindleSchema. A count of 1 shows that the
    // list leaves those out and offers sales alone.
    EXPECT_EQ(tables->count(), 1); // the project's one table
    // The table is offered but not chosen for the user, even though there is just one. Index -1 is
    // how a combo box says that nothing is selected.
    EXPECT_EQ(tables->currentIndex(), -1);
    EXPECT_FALSE(editor.hasUnsavedChanges()) << "an untouched new chart has nothing to lose";
    EXPECT_FALSE(editor.save()); // "Select a source table before saving."
    // The refused save must leave no trace in the project, not even a chart without a table.
    EXPECT_TRUE(VisualizationRepository::listSummaries(manager).size() == 0);
    EXPECT_FALSE(editor.canExportPng());
}

TEST_F(VisualizationEditorTest, ChartViewHighlightsTheRowUnderThePointer) {
    ChartView view;
    view.resize(600, 400);
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"bar","categoryField":"R","valueField":"A","showLegend":false})"), "t");
    ChartData data;
    // Two rows share the height of the view, so the second one, index 1, fills the lower part. The
    // legend is switched off in the config so that it takes no room from the bars.
    data.rows = {{"a", 1, {}, {}}, {"b", 2, {}, {}}};
    view.setChart(config, data);
    view.show();
    // The pointer is 20 px above the bottom edge of a 400 px high view, which falls in the second
    // bar. The event is sent directly, so the highlight is up to date when sendEvent returns.
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 380), QPointF(300, 380), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.highlight().index, 1);
    // Leaving the view has to clear the highlight, or the last bar would stay marked without a
    // pointer over it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.highlight().index);
}

// With Show values the legend of a category chart gives each value whole: on the category's line where it fits,
// else on a line of its own, in the window and in the picture an export draws (the same drawing), in both themes.
// KTO_SCREENSHOT_DIR keeps the chart as the window shows it, at `size` in `theme`, as prefix + theme name.
void keepChartShot(const VisualizationConfig &config, const ChartData &data, const AppTheme &theme, QSize size,
                   const QString &prefix) {
    // With the variable unset or empty nothing is drawn or written, so a normal test run leaves no
    // files behind.
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    if (outDir.isEmpty())
        return;
    // A view of its own, so taking a picture cannot disturb the state the test is checking. The
    // theme is handed to this view and the application's theme stays as it is.
    ChartView shot;
    shot.resize(size);
    shot.setChartTheme(chartThemeFor(theme));
    shot.setChart(config, data);
    shot.show();
    QApplication::processEvents();
    // The file name joins prefix and theme name: the prefix "column_labels_" gives one file per
    // theme, and a second run overwrites the first.
    shot.grab().save(QDir(outDir).filePath(prefix + theme.name + ".png"));
}

TEST_F(VisualizationEditorTest, TheLegendShowsEachValueWhole) {
    // Chosen to strain the legend: a nine-digit value, a long name with a decimal value, and a
    // short pair that fits with ease.
    ChartData data;
    data.rows = {
        {"Office", 113376054, {}, {}}, {"Warehouse and distribution", 98765432.5, {}, {}}, {"Shop", 12, {}, {}}};
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(
            R"({"chartType":"column","categoryField":"R","valueField":"A","showLegend":true,"showValue":true})"),
        "t");
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        // What the chart view and the export to PNG both draw.
        test::TextRecorder window;
        {
            QPainter painter(&window);
            ChartRenderer::paint(painter, QRectF(0, 0, 900, 500), config, data, chartThemeFor(*theme));
        }
        // Thousands are grouped, a fraction is kept and a whole number gets no decimals:
        // 98765432.5 becomes 98,765,432.5 and 12 stays 12.
        const QList<std::pair<QString, QString>> shown = {
            {"Office", "113,376,054"}, {"Warehouse and distribution", "98,765,432.5"}, {"Shop", "12"}};
        // Either form will do: "Shop (12)" on one line, or "(12)" as a text of its own below the
        // name.
        for (const auto &[category, value] : shown)
            EXPECT_TRUE(window.texts.contains(category + " (" + value + ")") ||
                        window.texts.contains("(" + value + ")"))
                << value.toStdString() << " in " << window.texts.join(" | ").toStdString();
        // U+2026 is the ellipsis. A text with both an ellipsis and a bracket would be a line with
        // a value that was shortened; a shortened name without a value is allowed.
        for (const QString &text : window.texts)
            EXPECT_FALSE(text.contains(QChar(0x2026)) && text.contains('(')) << "cut: " << text.toStdString();
        keepChartShot(config, data, *theme, QSize(700, 420), QStringLiteral("legend_values_"));
    }
}

// A column chart as wide as a 700 px window leaves it, narrower, and as the exported picture draws it
// (920 px): every category has its label under its column, cut with an ellipsis to the column's share of
// the width where the whole name does not fit. Only where a share cannot hold the narrowest label are the
// labels thinned, evenly from the first to the last.
TEST_F(VisualizationEditorTest, EveryColumnKeepsItsCategoryLabelWhileThereIsRoomForIt) {
    // Names from four to 26 characters long, so at one and the same width some fit whole and
    // others have to be cut.
    ChartData data;
    data.rows = {{"Office", 113376054, {}, {}},
                 {"Warehouse and distribution", 98765432.5, {}, {}},
                 {"Online store", 5000000, {}, {}},
                 {"Head office", 700000, {}, {}},
                 {"Shop", 12, {}, {}}};
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"column","categoryField":"R","valueField":"A","showLegend":false})"), "t");
    // Accepts the full name or a cut one: for "Wareh…" the last character is taken off and
    // "Warehouse and distribution" must start with the rest. The size test turns down a lone
    // ellipsis, whose empty remainder would match any name.
    const auto labelled = [](const QStringList &texts, const QString &category) {
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
            return text == category ||
                   (text.endsWith(QChar(0x2026)) && text.size() > 1 && category.startsWith(text.chopped(1)));
        });
    };
    // Draws the chart at the given width and returns the texts in it. The painter is ended before
    // the texts are copied out, because the device is still being painted on until then.
    const auto drawnAt = [&](double width) {
        test::TextRecorder drawn;
        QPainter painter(&drawn);
        ChartRenderer::paint(painter, QRectF(0, 0, width, 420), config, data, chartThemeFor(AppTheme::lightTheme()));
        painter.end();
        return drawn.texts;
    };
    // With five columns, 360 px leaves less than 72 px for a column and its label, and 920 px less
    // than 184. All five categories must be labelled at these widths, cut or whole.
    for (const double width : {360.0, 480.0, 920.0}) {
        const QStringList texts = drawnAt(width);
        for (const ChartResultRow &row : data.rows)
            EXPECT_TRUE(labelled(texts, row.category))
                << width << ": " << row.category.toStdString() << " in " << texts.join(" | ").toStdString();
    }
    // Here a column has less than 48 px, too little for a label, so labels are dropped. The
    // comparison works both ways: Office and Shop, the first and the last, must be there and the
    // three between them must not.
    const QStringList narrow = drawnAt(240);
    for (const ChartResultRow &row : data.rows)
        EXPECT_EQ(labelled(narrow, row.category), row.category == "Office" || row.category == "Shop")
            << row.category.toStdString() << " in " << narrow.join(" | ").toStdString();
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()})
        keepChartShot(config, data, *theme, QSize(480, 360), QStringLiteral("column_labels_"));
}

// Forty bars in a short view: nothing is dropped, the list scrolls under the wheel, and so does a
// legend taller than its column; the last rows can be reached and pointed at.
TEST_F(VisualizationEditorTest, ChartViewScrollsBarsAndLegendThatDoNotFit) {
    ChartView view;
    view.resize(700, 420);
    // Equal values make forty bars of equal length, so a pointer in the middle of the plot is over
    // a bar whichever row has been scrolled there.
    ChartData data;
    for (int i = 0; i < 40; ++i)
        data.rows.append({QString("Region %1").arg(i), 10, {}, {}});
    // Sends wheel turns at a point of the view. One notch of a usual mouse wheel is 120 units, and
    // a negative amount scrolls down: 100 notches send -12000, while -1 sends +120 and scrolls
    // back up.
    const auto wheel = [&view](QPointF at, int notches) {
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    };
    for (const char *type : {"bar", "column"}) {
        const VisualizationConfig config = VisualizationConfig::fromJson(
            Json::parse(QString(R"({"chartType":"%1","categoryField":"R","valueField":"A","showLegend":true})")
                            .arg(type)
                            .toStdString()),
            "t");
        view.setChart(config, data);
        view.show();
        QApplication::processEvents();
        // Asks the renderer for the same layout the view uses, within its 12 px margin: 676 by 396
        // in a view of 700 by 420. With another rectangle the wheel positions and scroll ends
        // below would not match what the view does.
        const ChartScrollRegions regions = ChartRenderer::scrollRegions(
            QRectF(view.rect()).adjusted(12, 12, -12, -12), config, data, view.chartTheme(), view.highlight());
        ASSERT_TRUE(regions.legend) << type;
        // Bars that do not fit scroll, so "bar" has a region for them. Columns share the width
        // instead and have none, which is why the loop skips the remaining checks for "column".
        EXPECT_EQ(regions.bars.has_value(), std::string(type) == "bar");
        // The legend scrolls to its end and no further.
        wheel(regions.legend->viewport.center(), 100);
        EXPECT_EQ(view.highlight().legendScroll, regions.legend->maxScroll()) << type;
        // A single notch back must move the list at once. If the surplus notches had been added up
        // beyond the end, it would still stand still here.
        wheel(regions.legend->viewport.center(), -1);
        EXPECT_LT(view.highlight().legendScroll, regions.legend->maxScroll()) << type;
        if (!regions.bars)
            continue;
        // Forty rows of 28 px make 1120 px, well over the height of the view, so the bars have to
        // scroll.
        EXPECT_EQ(regions.bars->contentHeight, 40 * 28);
        // The wheel has been turned over the legend so far. The bars must not have moved, because
        // the two lists scroll separately, depending on where the pointer is.
        EXPECT_EQ(view.highlight().barScroll, 0);
        // 5 px above the lower edge lies well within a row of 28 px. Once the list is scrolled to
        // its end, this point is in the last row.
        const QPointF nearBottom(regions.bars->viewport.center().x(), regions.bars->viewport.bottom() - 5);
        wheel(nearBottom, 100);
        EXPECT_EQ(view.highlight().barScroll, regions.bars->maxScroll());
        QMouseEvent move(QEvent::MouseMove, nearBottom, view.mapToGlobal(nearBottom), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        // Index 39 is the fortieth row counted from 0. The pointer has to be matched against the
        // scrolled rows; without the offset it would hit a row much nearer the top.
        EXPECT_EQ(view.highlight().index, 39) << "the last bar is reached";
        // The drawn last row: its bar in its palette colour where the scrolled layout puts it.
        const QImage shot = view.grab().toImage();
        const QColor expected = QColor::fromRgba(chartPaletteColor(39));
        bool found = false;
        // Looks through a patch 120 px wide and 11 px high for one pixel of exactly that colour,
        // so a gap between rows or some text at a single spot does not decide the result. The
        // loops stop at the first hit.
        for (int x = int(nearBottom.x()) - 60; x < int(nearBottom.x()) + 60 && !found; ++x)
            for (int y = int(nearBottom.y()) - 10; y <= int(nearBottom.y()) && !found; ++y)
                found = QColor(shot.pixel(x, y)).rgb() == expected.rgb();
        EXPECT_TRUE(found) << "the 40th bar is drawn at the bottom";
    }
    // KTO_SCREENSHOT_DIR keeps a scrolled bar chart with its legend in both themes.
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    if (outDir.isEmpty())
        return;
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
        // This sets the theme of the whole application, so these views need no setChartTheme call.
        // The light theme is put back after the loop, since later tests run in the same process.
        AppTheme::apply(app, *theme);
        ChartView shot;
        shot.resize(700, 420);
        shot.setChart(
            VisualizationConfig::fromJson(
                Json::parse(
                    R"({"chartType":"bar","categoryField":"R","valueField":"A","showLegend":true,"showValue":true})"),
                "t"),
            data);
        shot.show();
        // Four notches down over the bars, so that the picture shows the list part of the way
        // through and not at its start.
        QWheelEvent down(QPointF(200, 300), shot.mapToGlobal(QPointF(200, 300)), QPoint(), QPoint(0, -120 * 4),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&shot, &down);
        QApplication::processEvents();
        shot.grab().save(QDir(outDir).filePath(QStringLiteral("bar_scroll_") + theme->name + ".png"));
    }
    AppTheme::apply(app, AppTheme::lightTheme());
}

// The combo box whose entries hold `name` as data, among the editor's field drop-downs.
QComboBox *fieldCombo(QWidget &editor, const QString &entry) {
    // Entries are compared by their whole visible text, such as "Region  (Character)" with two
    // spaces. The first match wins, and combo boxes hidden for the current chart type are passed
    // over. A null result means that no shown list offers the entry.
    for (QComboBox *combo : editor.findChildren<QComboBox *>())
        if (combo->findText(entry) >= 0 && combo->isVisibleTo(&editor))
            return combo;
    return nullptr;
}

// Typed as keys, so the field's character filter applies.
void typeText(QWidget *widget, const QString &text) {
    // One key press per character, sent straight to the widget. As with real typing, the first
    // character replaces whatever is selected and the others follow at the cursor.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

// Backspace has no text to insert, so it is sent by its key code. With a selection it removes all
// of it in one press, which the axis bound test uses to empty a field.
void pressBackspace(QWidget *widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// The shown child of `root` whose object name, text or placeholder is `key`.
template <typename T>
T *shownChild(QWidget &root, const QString &key) {
    // isVisibleTo asks whether the child would show if `root` were shown, so it works whatever the
    // state of the window. A widget without a text or placeholder property yields an empty string,
    // so `key` must not be empty. Tests also use a null result to prove that a control is hidden.
    for (T *widget : root.findChildren<T *>())
        if (widget->isVisibleTo(&root) && (widget->objectName() == key || widget->property("text").toString() == key ||
                                           widget->property("placeholderText").toString() == key))
            return widget;
    return nullptr;
}

// Chooses an entry as a user would. setCurrentIndex does not emit activated(), so the signal is
// sent by hand afterwards, when the new index is already in place. The text has to be in the list,
// since a miss gives -1 and clears the selection.
void pick(QComboBox *combo, const QString &text) {
    combo->setCurrentIndex(combo->findText(text));
    emit combo->activated(combo->currentIndex());
}

// The category chart's value list: it offers Amount and, unlike the optional lists, no "(None)".
QComboBox *valueCombo(QWidget &editor, QComboBox *category) {
    // The category list has to be handed in and left out, because it offers Amount too. If several
    // lists matched, the last one found would be returned.
    QComboBox *value = nullptr;
    for (QComboBox *combo : editor.findChildren<QComboBox *>())
        if (combo != category && combo->findText("Amount  (Numeric)") >= 0 && combo->findText("(None)") < 0 &&
            combo->isVisibleTo(&editor))
            value = combo;
    return value;
}

TEST_F(VisualizationEditorTest, TitleFollowsTheFieldsUntilTyped) {
    VisualizationEditor editor(manager, {path, "sales", "sales", std::nullopt, true, false});
    editor.resize(1200, 800);
    editor.show();
    QApplication::processEvents();
    auto *title = editor.findChild<QLineEdit *>("chartTitle");
    ASSERT_TRUE(title);
    QComboBox *category = fieldCombo(editor, "Region  (Character)");
    ASSERT_TRUE(category);
    pick(category, "Region  (Character)");
    // A title is made from both names, so with the category alone the field stays empty.
    EXPECT_EQ(title->text(), ""); // no value field yet
    QComboBox *value = valueCombo(editor, category);
    ASSERT_TRUE(value);
    pick(value, "Amount  (Numeric)");
    EXPECT_EQ(title->text(), "Amount by Region");
    EXPECT_EQ(editor.config().title, QString("Amount by Region"));
    // The aggregation takes part in title generation but is not in the title.
    QComboBox *aggregation = fieldCombo(editor, "Average");
    ASSERT_TRUE(aggregation);
    aggregation->setCurrentIndex(aggregation->findText("Average"));
    EXPECT_EQ(title->text(), "Amount by Region");
    // Once typed, the title is the user's, even emptied.
    title->setText("Mine");
    // setText does not emit textEdited, the signal Qt keeps for input by the user. Sending it by
    // hand is what makes "Mine" count as typed.
    emit title->textEdited("Mine");
    // Were the title still following the fields, this choice would turn it into "Amount by
    // Amount".
    pick(category, "Amount  (Numeric)");
    EXPECT_EQ(title->text(), "Mine");
    title->clear();
    // Emptying the title is an edit like any other. The next choice must not fill in "Amount by
    // Region" again, and the config holds no title at all.
    emit title->textEdited("");
    pick(category, "Region  (Character)");
    EXPECT_EQ(title->text(), "");
    EXPECT_FALSE(editor.config().title);
}

// A new chart is clean until the user changes something; a title made from the fields is replaced, not
// appended to, by what the user types after clicking into it.
TEST_F(VisualizationEditorTest, ANewChartIsCleanUntilEditedAndATypedTitleReplacesTheMadeOne) {
    VisualizationEditor editor(manager, {path, "sales", "sales", std::nullopt, true, false});
    QList<bool> reported;
    // Connected before the window is shown, so that reports sent while the editor opens are caught
    // as well.
    QObject::connect(&editor, &VisualizationEditor::dirtyChanged, [&](bool dirty) { reported << dirty; });
    editor.resize(1200, 800);
    editor.show();
    QApplication::processEvents();
    EXPECT_FALSE(editor.hasUnsavedChanges());
    QComboBox *category = fieldCombo(editor, "Region  (Character)");
    ASSERT_TRUE(category);
    pick(category, "Region  (Character)");
    EXPECT_TRUE(editor.hasUnsavedChanges());
    QComboBox *value = valueCombo(editor, category);
    ASSERT_TRUE(value);
    pick(value, "Amount  (Numeric)");
    auto *title = editor.findChild<QLineEdit *>("chartTitle");
    ASSERT_EQ(title->text(), "Amount by Region");
    editor.activateWindow();
    // A real click is needed here, because it is the click that must select the made title.
    // Otherwise the letters would go into "Amount by Region" instead of replacing it. The short
    // wait lets pending events run before the typing starts.
    QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
    QTest::qWait(20);
    QTest::keyClicks(title, "Sales");
    EXPECT_EQ(title->text(), "Sales");
    EXPECT_EQ(editor.config().title, QString("Sales"));
    // Two reports for two field choices and five typed letters: the signal tells of a change of
    // state and not of single edits.
    EXPECT_EQ(reported, (QList<bool>{false, true})) << "reported clean as it opened, then edited";
}

TEST_F(VisualizationEditorTest, ASavedFieldTheTableLacksStaysUntilReplaced) {
    // Country is in no column of sales. Region exists but holds text, while the value drop-down
    // takes numeric fields, so both saved names are unusable for different reasons.
    VisualizationRecord record = VisualizationRecord::fromConfig(
        VisualizationConfig::fromJson(
            Json::parse(R"({"chartType":"bar","categoryField":"Country","valueField":"Region"})"), "sales"),
        "9", "sales", "sales", {}, std::nullopt, std::nullopt);
    VisualizationEditor editor(manager, {path, "sales", "sales", record, true, false});
    editor.show();
    QApplication::processEvents();
    // The hints are compared as a list, so their order counts as well: category first, then value.
    // Hidden labels are left out, as they may belong to other chart types.
    QStringList hints;
    for (QLabel *label : editor.findChildren<QLabel *>())
        if (label->isVisibleTo(&editor) && label->text().endsWith("Select a replacement below."))
            hints << label->text();
    // The value field exists as text, which counts as missing for a numeric drop-down.
    EXPECT_EQ(hints,
              (QStringList{"Field \"Country\" is not available in the source table yet. Select a replacement below.",
                           "Field \"Region\" is not available in the source table yet. Select a replacement below."}));
    // Another control's change keeps both saved names.
    for (QCheckBox *box : editor.findChildren<QCheckBox *>())
        if (box->text() == "Show values")
            box->click();
    // The drop-downs cannot show either name. If the click rebuilt the config from what they
    // display, both saved fields would be lost.
    EXPECT_EQ(editor.config().categoryField, "Country");
    EXPECT_EQ(editor.config().valueField, "Region");
    EXPECT_TRUE(editor.config().showValue);
}

TEST_F(VisualizationEditorTest, SwitchingTableAsksWhenAnyConfiguredFieldIsMissing) {
    // Both tables have X and Y, and only Owner is missing from "other". The question can therefore
    // come from nothing but the tooltip field.
    manager.execute("CREATE TABLE pts AS SELECT * FROM (VALUES (1.0, 2.0, 'Ann')) t(X, Y, Owner)");
    manager.execute("CREATE TABLE other AS SELECT * FROM (VALUES (1.0, 2.0)) t(X, Y)");
    // Only the tooltip names a field: the switch to a table without it must still ask.
    VisualizationRecord record = VisualizationRecord::fromConfig(
        VisualizationConfig::fromJson(Json::parse(R"({"chartType":"scatter","tooltipFields":["Owner"]})"), "pts"), "12",
        "pts", "pts", {}, std::nullopt, std::nullopt);
    VisualizationEditor editor(manager, {path, "pts", "pts", record, true, false});
    editor.show();
    QApplication::processEvents();
    QComboBox *source = nullptr;
    for (QComboBox *combo : editor.findChildren<QComboBox *>())
        if (combo->placeholderText() == "Select a source table")
            source = combo;
    ASSERT_NE(source, nullptr);
    QString asked;
    // Set up before the switch, because the message box runs its own event loop and the code below
    // does not go on until it is closed. The handler notes title and text and then presses Cancel.
    test::whenModal<QMessageBox>([&](QMessageBox *box) {
        asked = box->windowTitle() + "|" + box->text();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Cancel")
                button->click();
    });
    const int other = source->findText("other");
    ASSERT_GE(other, 0);
    source->setCurrentIndex(other);
    // setCurrentIndex does not send textActivated, so the choice is announced by hand. The
    // question opens and is answered inside this call, which is why `asked` can be read on the
    // next line.
    emit source->textActivated("other");
    EXPECT_EQ(asked, "Table fields do not match|The table \"other\" is missing some fields this visualization "
                     "expects:\n• Tooltip field Owner is not available.\nIf you continue, the visualization may be "
                     "damaged until you remap those fields.");
    EXPECT_EQ(editor.config().sourceTable, "pts") << "Cancel keeps the table";
}

// A new chart before its table is picked says nothing of a table; once one is picked from the list, the
// preview's note names it.
TEST_F(VisualizationEditorTest, ThePreviewNoteNamesTheTableOnceOneIsPicked) {
    VisualizationEditor editor(manager, {path, "", "", std::nullopt, true, false});
    editor.resize(1200, 800);
    editor.show();
    QApplication::processEvents();
    auto *note = editor.findChild<QLabel *>("previewSourceNote");
    ASSERT_NE(note, nullptr);
    // The note is there but hidden, as there is no table yet that it could name.
    EXPECT_FALSE(note->isVisible()) << note->text().toStdString();
    QComboBox *source = nullptr;
    for (QComboBox *combo : editor.findChildren<QComboBox *>())
        if (combo->placeholderText() == "Select a source table")
            source = combo;
    ASSERT_NE(source, nullptr);
    const int sales = source->findText("sales");
    ASSERT_GE(sales, 0);
    source->setCurrentIndex(sales);
    emit source->textActivated("sales");
    // The note may appear a little after the choice, so it is awaited; its text is read once it is
    // visible.
    ASSERT_TRUE(test::waitFor([&] { return note->isVisible(); }));
    EXPECT_EQ(note->text(), "Preview uses the current contents of sales. The source table is not modified.");
}

// A chart saved on a flow's working table, opened after the project was closed and the table dropped:
// one written state with the way back, no field warnings, and no engine text in the preview.
TEST_F(VisualizationEditorTest, ASourceTableThatIsGoneSaysHowToBringItBack) {
    // `locked` goes into the last flag of the options, which the flow task tests set to true. The
    // message depends on the name as well as on the flag: Task003 is treated as a flow's working
    // table, old_sales as an ordinary one, and with the flag set the text points to the upstream
    // task.
    struct Case {
        const char *table;
        bool locked;
        const char *message;
    } cases[] = {
        {"Task003", false,
         "The source table \"Task003\" is no longer available. It is a flow's working table: run the flow that "
         "makes it to bring it back, or select a different table above."},
        {"old_sales", false, "The source table \"old_sales\" is no longer available. Select a different table above."},
        {"Task003", true,
         "The source table \"Task003\" is no longer available. Run the upstream task to generate data."},
    };
    for (const Case &c : cases) {
        VisualizationRecord record = VisualizationRecord::fromConfig(
            VisualizationConfig::fromJson(
                Json::parse(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"), c.table),
            "11", c.table, c.table, {}, std::nullopt, std::nullopt);
        VisualizationEditor editor(manager, {path, c.table, c.table, record, true, c.locked});
        editor.show();
        editor.refreshPreviewNow();
        ASSERT_TRUE(waitFor([&] { return !editor.previewLoading(); })) << c.table;
        // Gathers the shown labels that speak of something gone or missing. The list must hold
        // exactly one entry, so a separate warning for Region or Amount next to the table message
        // would make the test fail.
        QStringList shown;
        for (QLabel *label : editor.findChildren<QLabel *>())
            if (label->isVisibleTo(&editor) &&
                (label->text().contains("no longer available") || label->text().contains("missing")))
                shown << label->text();
        EXPECT_EQ(shown, QStringList{c.message}) << c.table;
        const ChartView *chart = editor.findChild<ChartView *>();
        ASSERT_TRUE(chart);
        // The chart area repeats the sentence of the label. It is shown as a plain message and not
        // as an error, since a table that is gone is an expected state.
        EXPECT_EQ(chart->message(), c.message);
        EXPECT_FALSE(chart->messageIsError());
        EXPECT_FALSE(editor.canExportPng());
        EXPECT_EQ(editor.config().categoryField, "Region") << "the saved settings stay for when the table is back";
    }
}

TEST_F(VisualizationEditorTest, ScatterTooltipChipsBubbleSlidersAndAxisBounds) {
    // One row is enough, as the test is about the controls. Name is the one text column and comes
    // last, which gives it index 3 in the menu below.
    manager.execute("CREATE TABLE pts AS SELECT * FROM (VALUES (1.0, 2.0, 3.0, 'a')) t(X, Y, S, Name)");
    VisualizationRecord record = VisualizationRecord::fromConfig(
        VisualizationConfig::fromJson(Json::parse(R"({"chartType":"scatter","xAxisField":"X","yAxisField":"Y",
            "pointStyle":"sizeByField","bubbleSizeField":"S","bubbleMinSize":4,"bubbleMaxSize":20,"yAxisMax":10})"),
                                      "pts"),
        "10", "pts", "pts", {}, std::nullopt, std::nullopt);
    VisualizationEditor editor(manager, {path, "pts", "pts", record, true, false});
    editor.resize(1200, 900);
    editor.show();
    QApplication::processEvents();

    auto *minimum = editor.findChild<QSlider *>("bubbleMinSize");
    auto *maximum = editor.findChild<QSlider *>("bubbleMaxSize");
    ASSERT_TRUE(minimum && maximum);
    EXPECT_TRUE(minimum->isVisibleTo(&editor));
    // The two sizes push each other so that the minimum never ends up above the maximum. Raising
    // the minimum to 24 takes the maximum from 20 to 24, and lowering the maximum to 3 then takes
    // the minimum down to 3. The config and the sliders must agree.
    minimum->setValue(24);
    EXPECT_EQ(editor.config().bubbleMinSize, 24);
    EXPECT_EQ(editor.config().bubbleMaxSize, 24);
    EXPECT_EQ(maximum->value(), 24);
    maximum->setValue(3);
    EXPECT_EQ(editor.config().bubbleMinSize, 3);
    EXPECT_EQ(editor.config().bubbleMaxSize, 3);

    // Adding a tooltip field takes it out of the add menu; deleting its chip offers it again.
    auto menuEntries = [&] {
        QStringList entries;
        for (QAction *action : editor.findChild<QToolButton *>("addTooltipField")->menu()->actions())
            entries << action->text();
        return entries;
    };
    EXPECT_EQ(menuEntries(), (QStringList{"X  (Numeric)", "Y  (Numeric)", "S  (Numeric)", "Name  (Character)"}));
    // Entry 3 is "Name  (Character)". The events are handled before the menu is read again, so
    // that any part of the update that is put off can take place.
    editor.findChild<QToolButton *>("addTooltipField")->menu()->actions().at(3)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(editor.config().tooltipFields, QStringList{"Name"});
    EXPECT_EQ(menuEntries(), (QStringList{"X  (Numeric)", "Y  (Numeric)", "S  (Numeric)"}));
    QToolButton *chip = nullptr;
    // The search stays inside the chip row, because other buttons of the editor could have a text
    // that begins the same way.
    for (QToolButton *button : editor.findChild<QWidget *>("tooltipChips")->findChildren<QToolButton *>())
        if (button->text().startsWith("Name"))
            chip = button;
    ASSERT_TRUE(chip);
    chip->click();
    QApplication::processEvents();
    EXPECT_TRUE(editor.config().tooltipFields.isEmpty());
    EXPECT_EQ(menuEntries().size(), 4);

    // A stored bound shows as 10.0; typing keeps it while the text is no number yet, and a letter is dropped.
    QLineEdit *yMax = nullptr;
    for (QLineEdit *edit : editor.findChildren<QLineEdit *>())
        if (edit->placeholderText() == "Y max (auto if blank)")
            yMax = edit;
    ASSERT_TRUE(yMax);
    EXPECT_EQ(yMax->text(), "10.0");
    // With the stored "10.0" selected, the minus sign replaces it. "-" alone is no number, so the
    // bound stays at 10. Adding 5 makes it -5, and of "e3" the e is dropped and the 3 kept, which
    // gives -53.
    yMax->selectAll();
    typeText(yMax, "-");
    EXPECT_EQ(editor.config().yAxisMax, 10);
    typeText(yMax, "5");
    EXPECT_EQ(editor.config().yAxisMax, -5);
    typeText(yMax, "e3");
    EXPECT_EQ(yMax->text(), "-53");
    EXPECT_EQ(editor.config().yAxisMax, -53);
    yMax->selectAll();
    pressBackspace(yMax);
    // An emptied field means no bound, so the axis goes back to automatic. It must not be stored
    // as 0.
    EXPECT_FALSE(editor.config().yAxisMax);
}

// Which scatter settings query again and which only redraw the last preview; switching the point style,
// or the chart type and back, keeps the hidden settings.
TEST_F(VisualizationEditorTest, ScatterSettingsRequeryOnlyWhenTheQueryChanges) {
    VisualizationEditor editor(
        manager, {path, "sales", "sales",
                  VisualizationRecord::fromConfig(
                      VisualizationConfig::fromJson(
                          Json::parse(R"({"chartType":"scatter","xAxisField":"Amount","yAxisField":"Amount",
                                       "pointOpacity":0.33})"),
                          "sales"),
                      "8", "sales", "sales", {}, std::nullopt, std::nullopt),
                  true, false});
    editor.resize(1200, 900);
    editor.show();
    ASSERT_TRUE(waitFor([&] { return !editor.previewLoading() && !editor.previewData().points.isEmpty(); }));
    // The three helpers search again on every call. That matters below, where a null result shows
    // that a control has gone from view.
    const auto box = [&](const char *text) { return shownChild<QCheckBox>(editor, text); };
    const auto slider = [&](const char *name) { return shownChild<QSlider>(editor, name); };
    const auto field = [&](const char *placeholder) { return shownChild<QLineEdit>(editor, placeholder); };
    // The slider moves in steps of 5%, so 0.33 lies between 30% and 35%. Opening the chart must
    // neither round the stored value nor mark the chart as changed, as the next check confirms.
    EXPECT_TRUE(shownChild<QLabel>(editor, "Point opacity: 33%")) << "the stored value, not the nearest step";
    EXPECT_FALSE(editor.hasUnsavedChanges());
    // A change made through the control, and whether it must start a new query.
    struct Case {
        const char *what;
        std::function<void()> change;
        bool requery;
    };
    // The order matters for the checks after the loop, as the changes add up: size 12, opacity 10
    // × 5% = 50% and a lower X bound of 5.
    const QList<Case> cases{
        {"point size", [&] { slider("pointSize")->setValue(12); }, false},
        {"opacity", [&] { slider("pointOpacity")->setValue(10); }, false},
        {"zero baseline", [&] { box("Show zero baseline")->toggle(); }, false},
        {"a bound",
         [&] {
             field("X min (auto if blank)")->setFocus();
             typeText(field("X min (auto if blank)"), "5");
         },
         false},
        {"gridlines", [&] { box("Show gridlines")->toggle(); }, true},
        {"legend", [&] { box("Show legend")->toggle(); }, true},
        {"point labels", [&] { box("Show point labels")->toggle(); }, true},
        {"trend statistics", [&] { box("Show R² and correlation on chart")->toggle(); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The load started by the case before has to be over; otherwise the loading state read
        // after the change could be left from that one.
        ASSERT_TRUE(waitFor([&] { return !editor.previewLoading(); }));
        c.change();
        // Read straight after the change with no events handled in between, so a new query must
        // have started within the change itself.
        EXPECT_EQ(editor.previewLoading(), c.requery);
    }
    EXPECT_EQ(editor.config().pointSize, 12);
    EXPECT_DOUBLE_EQ(editor.config().pointOpacity, 0.5);
    EXPECT_EQ(editor.config().xAxisMin, 5);

    QComboBox *style = nullptr;
    for (QComboBox *combo : editor.findChildren<QComboBox *>())
        if (combo->findText("Size by Field (Bubble Chart)") >= 0)
            style = combo;
    ASSERT_TRUE(style);
    // Entry 1 is the bubble style and entry 0 the one the chart opened with. Going there and back
    // must bring the size slider back with 12 on it and not with its default.
    style->setCurrentIndex(1);
    EXPECT_FALSE(slider("pointSize")) << "the bubble rows stand in its place";
    ASSERT_TRUE(slider("bubbleMinSize"));
    style->setCurrentIndex(0);
    ASSERT_TRUE(slider("pointSize"));
    EXPECT_EQ(slider("pointSize")->value(), 12);
    // Leaving for another chart type and returning hides the scatter settings and shows them
    // again. They must come back in the config and in the text of the field.
    editor.findChild<QToolButton *>("chartTypeTile_Bar")->click();
    editor.findChild<QToolButton *>("chartTypeTile_Scatter Diagram")->click();
    EXPECT_EQ(editor.config().pointSize, 12);
    EXPECT_DOUBLE_EQ(editor.config().pointOpacity, 0.5);
    EXPECT_EQ(editor.config().xAxisMin, 5);
    EXPECT_EQ(field("X min (auto if blank)")->text(), "5");
}

// A table without numeric fields: the numeric drop-downs offer nothing and say why under the Y-axis.
TEST_F(VisualizationEditorTest, ScatterOnATableWithoutNumericFields) {
    // Both columns hold text, so the lists that require numbers have nothing to offer while the
    // optional ones still have two fields.
    manager.execute("CREATE TABLE names AS SELECT 'a' AS Name, 'b' AS Code");
    VisualizationEditor editor(manager,
                               {path, "names", "names",
                                VisualizationRecord::fromConfig(
                                    VisualizationConfig::fromJson(
                                        Json::parse(R"({"chartType":"scatter","pointStyle":"sizeByField"})"), "names"),
                                    "9", "names", "names", {}, std::nullopt, std::nullopt),
                                true, false});
    editor.resize(1200, 900);
    editor.show();
    ASSERT_TRUE(waitFor([&] { return shownChild<QLabel>(editor, "No numeric fields found in this table."); }));
    QStringList empty, offered;
    for (QComboBox *combo : editor.findChildren<QComboBox *>()) {
        // Hidden lists are left out, and so is the point style list, which offers styles and not
        // fields.
        if (!combo->isVisibleTo(&editor) || combo->findText("Size by Field (Bubble Chart)") >= 0)
            continue;
        // An empty list is reported by the caption that shares its parent widget. The others are
        // recognised by "(None)" as their first entry and reported by size: (None), Name and Code
        // make 3.
        if (combo->count() == 0)
            empty << combo->parentWidget()->findChild<QLabel *>()->text();
        else if (combo->findText("(None)") == 0)
            offered << QString::number(combo->count());
    }
    EXPECT_EQ(empty, (QStringList{"X-Axis *", "Y-Axis *", "Bubble Size Field *"}));
    EXPECT_EQ(offered, (QStringList{"3", "3"})) << "Group and Point Label: (None) and both fields";
}

// The chart type tiles: one per type in a fixed order, each with its icon above its label.
TEST_F(VisualizationEditorTest, ChartTypeTilesCarryTheirIcons) {
    VisualizationEditor editor(manager, {path, "sales", "sales", std::nullopt, true, false});
    editor.show();
    QStringList labels;
    for (const char *label : {"Bar", "Column", "Line", "Area", "Pie", "Scatter Diagram"}) {
        SCOPED_TRACE(label);
        // The tiles are found by object name, a fixed prefix plus the label, so this also pins
        // down the names that other tests use to click them.
        auto *tile = editor.findChild<QToolButton *>(QString("chartTypeTile_") + label);
        ASSERT_TRUE(tile);
        EXPECT_FALSE(tile->icon().isNull());
        EXPECT_EQ(tile->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(tile->width(), 76);
    }
    // The bars of Bar lie flat: its icon is Column's turned a quarter.
    const QImage bar = editor.findChild<QToolButton *>("chartTypeTile_Bar")->icon().pixmap(22).toImage();
    const QImage column = editor.findChild<QToolButton *>("chartTypeTile_Column")->icon().pixmap(22).toImage();
    EXPECT_NE(bar, column);
    EXPECT_EQ(bar, column.transformed(QTransform().rotate(90)));

    // An editor on screen takes a theme switch: the tiles' icons and the preview are drawn again in its colours.
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    auto *preview = editor.findChild<ChartView *>();
    ASSERT_TRUE(preview);
    // Remembered before the switch, because the view's theme is about to be replaced.
    const QColor lightSurface = preview->chartTheme().surface;
    // Applies to the whole application. Between here and the return to the light theme there are
    // only EXPECT checks, which do not leave the test, so the theme is put back even when one of
    // them fails.
    AppTheme::apply(app, AppTheme::darkTheme());
    QApplication::processEvents();
    EXPECT_NE(editor.findChild<QToolButton *>("chartTypeTile_Column")->icon().pixmap(22).toImage(), column);
    EXPECT_NE(preview->chartTheme().surface, lightSurface);
    EXPECT_LT(preview->chartTheme().surface.lightness(), 128);
    AppTheme::apply(app, AppTheme::lightTheme());
}

// The split opens at the stored share, kept within a quarter and three quarters, and a finished drag of
// its handle stores the new share.
TEST_F(VisualizationEditorTest, TheSettingsPaneShareIsStoredAndRestored) {
    // The pane share is kept in the app's settings, outside the temporary project. The settings
    // are read first and written back at the end, so the test does not leave its own share behind.
    const AppSettings before = AppSettings::load();
    const VisualizationRecord bar = storedBar();
    // Wide enough that neither pane's minimum width bends the share.
    const int width = 2400;
    // The share found in the settings and the share the window must open with.
    struct Case {
        double stored, opened;
    };
    for (const Case &c : {Case{0.9, 0.75}, Case{0.1, 0.25}, Case{0.45, 0.45}}) {
        SCOPED_TRACE(c.stored);
        // Written before the editor is built, so that the editor finds it when it opens. 0.9 is
        // held to three quarters, 0.1 is raised to a quarter and 0.45 is used as it stands.
        ASSERT_TRUE(AppSettings::update([&](AppSettings &s) { s.visualizationEditorSettingsFraction = c.stored; }));
        VisualizationEditor editor(manager, {path, "sales", "sales", bar, true, false});
        editor.resize(width, 700);
        editor.show();
        QApplication::processEvents();
        auto *split = editor.findChild<QSplitter *>("visualizationSplit");
        ASSERT_TRUE(split);
        const QList<int> sizes = split->sizes();
        // Computed from the two pane sizes and not from the window width, since the handle takes
        // some pixels too. The tolerance of 0.01 allows for rounding to whole pixels.
        EXPECT_NEAR(double(sizes[0]) / (sizes[0] + sizes[1]), c.opened, 0.01);
    }
    // A new editor for the drags; it starts at 0.45, the share stored by the last case above.
    VisualizationEditor editor(manager, {path, "sales", "sales", bar, true, false});
    editor.resize(width, 700);
    editor.show();
    QApplication::processEvents();
    auto *split = editor.findChild<QSplitter *>("visualizationSplit");
    QSplitterHandle *handle = split->handle(1);
    const auto share = [&] { return double(split->sizes()[0]) / (split->sizes()[0] + split->sizes()[1]); };
    // Global points are turned into the handle's own coordinates again for each event, because the
    // handle moves with the drag and an earlier local point would no longer be right.
    const auto mouse = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        const QPointF local = handle->mapFromGlobal(global);
        QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle, &event);
    };
    // A drag past three quarters (or short of a quarter) stops the handle there while the button is down.
    struct Drag {
        double to, shown;
    };
    for (const Drag &d : {Drag{0.6, 0.6}, Drag{0.9, 0.75}, Drag{0.1, 0.25}}) {
        SCOPED_TRACE(d.to);
        const double stored = AppSettings::load().visualizationEditorSettingsFraction;
        // The grip is found anew for each drag, as the handle stands where the drag before has
        // left it.
        const QPoint grip = handle->mapToGlobal(QPoint(handle->width() / 2, 10));
        mouse(QEvent::MouseButtonPress, grip, Qt::LeftButton);
        const QPoint target = split->mapToGlobal(QPoint(int(d.to * split->width()), 10));
        mouse(QEvent::MouseMove, target, Qt::LeftButton);
        EXPECT_NEAR(share(), d.shown, 0.01);
        // The saved share must be the same as before the press, here within 1e-9. Writing during
        // the drag would save the settings for each movement of the mouse.
        EXPECT_NEAR(AppSettings::load().visualizationEditorSettingsFraction, stored, 1e-9) << "not during the drag";
        mouse(QEvent::MouseButtonRelease, target, Qt::NoButton);
        // The new share may reach the settings a little after the button is released, so it is
        // awaited. What is stored is the share shown: a drag to 0.9 stores 0.75.
        ASSERT_TRUE(waitFor([&] {
            return std::abs(AppSettings::load().visualizationEditorSettingsFraction - d.shown) < 0.01;
        })) << AppSettings::load().visualizationEditorSettingsFraction;
    }
    before.save();
}

// A flow task's chart is handed back under the task's name, whatever title it shows.
TEST_F(VisualizationEditorTest, AFlowTasksChartIsNamedAfterTheTask) {
    VisualizationEditor::Options options{path, "sales", "sales", storedBar(), false, true};
    options.taskVisualizationName = "Chart task";
    VisualizationEditor editor(manager, options);
    editor.show();
    // Gives the chart a title that differs from the task's name, so the two cannot be mixed up in
    // the checks. Here setText is enough for the title to reach the record.
    editor.findChild<QLineEdit *>("chartTitle")->setText("Amount by region");
    std::optional<VisualizationRecord> handed;
    // A task's chart is handed out through this signal. It comes during save(), so the record can
    // be checked as soon as the call returns.
    QObject::connect(&editor, &VisualizationEditor::saved, [&](const VisualizationRecord &record) { handed = record; });
    ASSERT_TRUE(editor.save());
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->name, "Chart task");
    EXPECT_EQ(handed->title, "Amount by region");
}

TEST_F(VisualizationEditorTest, TheTaskDialogFitsTheWindowButNotBelowItsMinimum) {
    // The expected sizes fit 92% of the width and 90% of the height with a floor of 900 by 560. A
    // window of 1000 by 600 gives 920 by 540, and the height rises to 560; one of 700 by 400 gives
    // 644 by 360, so both floors apply and the dialog is larger than its window.
    const struct {
        QSize window, dialog;
    } cases[] = {{{1400, 1000}, {1288, 900}}, {{1000, 600}, {920, 560}}, {{700, 400}, {900, 560}}};
    const VisualizationRecord record = storedBar();
    for (const auto &c : cases) {
        QWidget window;
        window.resize(c.window);
        window.show();
        QSize shown;
        // Set up first, because showDialog does not return while the dialog is open. Closing it as
        // rejected lets the loop go on with the next window.
        test::whenModal<QDialog>([&](QDialog *dialog) {
            shown = dialog->size();
            dialog->done(QDialog::Rejected);
        });
        VisualizationEditor::showDialog(&window, manager, {path, "sales", "sales", record, false, true});
        EXPECT_EQ(shown, c.dialog) << c.window.width() << "x" << c.window.height();
    }
}

TEST_F(VisualizationEditorTest, SettingsSwitchAndTheFlowTaskFrame) {
    int deletes = 0;
    VisualizationEditor::Options options{path, "sales", "sales", storedBar(), false, true};
    // The blanks around the name are deliberate: the frame must show "Task: Sales chart" without
    // them.
    options.taskVisualizationName = " Sales chart ";
    options.dataOutdated = true;
    options.offerUpdate = false;
    // The callback only counts, so pressing Delete can be checked without anything being removed.
    options.deleteAction = [&](QDialog *) { ++deletes; };
    // The action for the field flow is supplied although offerUpdate is false, so the check below
    // shows that the flag and not the action decides whether the button appears.
    options.updateFieldFlowAction = [&](QDialog *) {};
    VisualizationEditor editor(manager, options);
    editor.resize(1200, 800);
    editor.show();
    QApplication::processEvents();
    // Lists the texts on screen at the moment of the call. It uses isVisible, which needs the
    // editor to be shown, so it has to be called again after each switch.
    auto visibleTexts = [&] {
        QStringList texts;
        for (QLabel *label : editor.findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        for (QPushButton *button : editor.findChildren<QPushButton *>())
            if (button->isVisible())
                texts << button->text();
        return texts;
    };
    QStringList shown = visibleTexts();
    for (const char *text :
         {"Data is outdated", "Task: Sales chart", "Source: sales", "Edit Visualization Task", "Delete", "Save Changes",
          "Preview uses the current contents of sales. The source table is not modified."})
        EXPECT_TRUE(shown.contains(text)) << text;
    EXPECT_FALSE(shown.contains("Update Field Flow")); // offered only while the fields need attention
    for (QPushButton *button : editor.findChildren<QPushButton *>())
        if (button->text() == "Delete")
            button->click();
    EXPECT_EQ(deletes, 1);

    auto *showSettings = editor.findChild<QCheckBox *>("showSettings");
    ASSERT_TRUE(showSettings);
    // Hides the settings and with them the frame for editing: heading, note and save button. The
    // outdated notice stays, because it concerns the chart itself.
    showSettings->click();
    EXPECT_FALSE(editor.settingsShown());
    shown = visibleTexts();
    EXPECT_TRUE(shown.contains("Data is outdated"));
    // Without the settings the chart needs a heading, which is the typed title or, when that is
    // blank, the word Visualization.
    const QString typed = editor.findChild<QLineEdit *>("chartTitle")->text().trimmed();
    EXPECT_TRUE(shown.contains(typed.isEmpty() ? QString("Visualization") : typed)) << shown.join("|").toStdString();
    EXPECT_FALSE(shown.contains("Preview"));
    EXPECT_FALSE(shown.contains("Preview uses the current contents of sales. The source table is not modified."));
    EXPECT_FALSE(shown.contains("Save Changes"));
    EXPECT_FALSE(shown.contains("Edit Visualization Task"));
    showSettings->click();
    EXPECT_TRUE(visibleTexts().contains("Save Changes"));
}

// A flow task's chart titles take {{variables}}: F2 opens the variables picker and inserts at the cursor.
TEST_F(VisualizationEditorTest, F2InAFlowTasksTitleInsertsAVariableAtTheCursor) {
    const VisualizationRecord bar = storedBar();
    VisualizationEditor::Options options{path, "sales", "sales", bar, false, true};
    // The one variable the picker can offer. The text inserted later is its qualified name,
    // vYear.Task001, and not the bare vYear.
    options.taskVariables = {{.baseVariableName = "vYear",
                              .qualifiedName = "vYear.Task001",
                              .sourceTaskId = "Task001",
                              .sourceTableName = "Task001",
                              .sourceColumnName = "vYear",
                              .dataType = "Integer"}};
    VisualizationEditor editor(manager, options);
    editor.resize(1200, 800);
    editor.show();
    QApplication::processEvents();
    auto *title = editor.findChild<QLineEdit *>("chartTitle");
    ASSERT_TRUE(title);
    bool hinted = false;
    for (QLabel *label : editor.findChildren<QLabel *>())
        hinted |= label->text() == "Optional. Defaults to “[Value] by [Category]”. F2 for {{variables}}.";
    EXPECT_TRUE(hinted);
    title->setText("Sales ");
    // Position 6 is just after the blank in "Sales ", so the variable must land there and leave
    // the text before it alone.
    title->setCursorPosition(6);
    test::ModalWatchdog watchdog;
    QString pickerTitle;
    QStringList offered;
    // The picker opens inside the F2 event, so its handler is set up before the key is sent. It
    // waits until the picker has finished loading, as rows read earlier could be incomplete, then
    // notes them and chooses the first.
    test::whenModalNamed<QDialog>("fieldVariablePicker", [&](QDialog *picker) {
        pickerTitle = picker->windowTitle();
        test::waitFor([picker] { return !picker->property("loading").toBool(); });
        for (const test::PickerRow &row : test::pickerRows(picker))
            offered << row.text();
        test::choosePickerRow(picker, 0);
    });
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(title, &f2);
    // Asked before the results, since texts gathered from a picker that had to be cut short would
    // only confuse the report.
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(pickerTitle, "Insert variable");
    EXPECT_EQ(offered, QStringList{"vYear.Task001 | — | Integer"});
    EXPECT_EQ(title->text(), "Sales {{vYear.Task001}}");
    // An insertion by the picker has to reach the config like typed text, not just the field on
    // screen.
    EXPECT_EQ(editor.config().title.value_or(QString()), "Sales {{vYear.Task001}}");

    // A chart stored in the project has no variables to resolve: F2 there is an ordinary key.
    VisualizationEditor embedded(manager, {path, "sales", "sales", bar, true, false});
    embedded.show();
    QApplication::processEvents();
    auto *plain = embedded.findChild<QLineEdit *>("chartTitle");
    plain->setText("Sales");
    // The same key event is sent to the plain editor. The text must be unchanged and no modal
    // window left open, which is what a picker would be.
    QApplication::sendEvent(plain, &f2);
    EXPECT_EQ(plain->text(), "Sales");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(VisualizationEditorTest, EmbeddedFooterOnlyOffersTheOpenersActions) {
    VisualizationEditor editor(manager, {path, "sales", "sales", storedBar(), true, false});
    editor.show();
    QApplication::processEvents();
    // The options name no actions of the opener, so not one push button may show. Tool buttons
    // such as the chart type tiles are another class and not covered here.
    for (QPushButton *button : editor.findChildren<QPushButton *>())
        EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
}

TEST_F(VisualizationEditorTest, LineChartHoverMarksTheNearestPointAndSummarises) {
    ChartView view;
    view.resize(600, 400);
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"line","categoryField":"M","valueField":"Amount","showLegend":false})"), "t");
    ChartData data;
    data.rows = {{"Jan", 1, {}, {}}, {"Feb", 2, {}, {}}, {"Mar", 3, {}, {}}};
    view.setChart(config, data);
    view.show();
    // The right end of the plot is Mar.
    QMouseEvent move(QEvent::MouseMove, QPointF(560, 200), QPointF(560, 200), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.highlight().index, 2);
    // The summary is made up of the value field, the category and the value.
    EXPECT_EQ(view.highlight().summary, QString("Amount · Mar: 3"));
    QImage shot(view.size(), QImage::Format_ARGB32);
    view.render(&shot); // paints the tooltip without faults
    // At x = 170 the pointer is in the open stretch between two points. None is near enough, so
    // the summary of Mar must go away and not linger.
    QMouseEvent away(QEvent::MouseMove, QPointF(300 - 130, 200), QPointF(170, 200), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&view, &away);
    EXPECT_FALSE(view.highlight().summary);
}

TEST_F(VisualizationEditorTest, BarLengthsAnimateToNewRowsAndPieSectionsGrow) {
    ChartView view;
    view.resize(600, 400);
    view.show();
    VisualizationConfig bar =
        VisualizationConfig::fromJson(Json::parse(R"({"chartType":"bar","categoryField":"R","valueField":"A"})"), "t");
    // The same category with two values, so the change from one to the other is a matter of bar
    // length alone.
    ChartData first, second;
    first.rows = {{"a", 10, {}, {}}};
    second.rows = {{"a", 30, {}, {}}};
    view.setChart(bar, first);
    EXPECT_EQ(view.drawnRows().first().value, 10); // the first drawing does not animate
    // Read straight after the call, the drawn value must still be on its way from 10 to 30. The
    // wait then asks for exactly 30, so the animation has to end on the true value and not just
    // close to it.
    view.setChart(bar, second);
    EXPECT_LT(view.drawnRows().first().value, 30);
    ASSERT_TRUE(waitFor([&] { return view.drawnRows().first().value == 30; }));

    VisualizationConfig pie = bar;
    pie.chartType = VisualizationChartType::pie;
    // One row makes a single section that fills the pie, so a pointer at the centre of the view is
    // bound to be over index 0.
    view.setChart(pie, second);
    const QPoint centre = view.rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(centre), QPointF(centre), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    ASSERT_EQ(view.highlight().index, 0);
    // The emphasis grows from below 1 up to exactly 1 while the pointer rests there; no further
    // events are sent to drive it.
    EXPECT_LT(view.highlight().emphasis, 1);
    ASSERT_TRUE(waitFor([&] { return view.highlight().emphasis == 1; }));
}

TEST_F(VisualizationEditorTest, BenfordDialogCopiesItsPicture) {
    // A results table with a single digit row, written out by hand so that the dialog can be
    // tested without running the analysis. Its count of 30 is also the expected total.
    manager.execute("CREATE TABLE b AS SELECT * FROM (VALUES (1, 30, 30.1, 30.1, 0.0, 0.0, 'Low')) "
                    "t(digit, actual_count, actual_percent, expected_percent, difference_percent, "
                    "chi_square_component, risk_flag)");
    BenfordResultsDialog dialog(BenfordResults::read(manager, 1, "b", "Amount", "sales"));
    dialog.show();
    EXPECT_EQ(dialog.results().summary.totalAnalyzed, 30);
    EXPECT_TRUE(dialog.copyToClipboard());
    // Read back from the application's clipboard, so the test shows that a picture of the fixed
    // width really got there.
    EXPECT_EQ(QApplication::clipboard()->image().width(), 1840);
}

} // namespace
} // namespace kto

namespace kto {
namespace {

TEST_F(VisualizationEditorTest, LivePreviewDrawsTheTaskChartAndSaysWhyNot) {
    // Declared before the preview, whose callback appends to it by reference; it therefore
    // outlives the preview.
    QStringList summaries;
    VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"pie","categoryField":"Region","valueField":"Amount"})"), "sales");
    VisualizationLivePreview preview(manager, path, config, [&](const QString &s) { summaries << s; });
    ASSERT_TRUE(waitFor([&] { return !preview.loading(); }));
    EXPECT_EQ(preview.data().rows.size(), 3);
    EXPECT_EQ(summaries.last(), "3 categories");

    // A blank in place of a name counts as no table. The message is there as soon as setInputs
    // returns, without a query.
    config.sourceTable = " ";
    preview.setInputs(path, config);
    EXPECT_EQ(preview.message(), "Connect this Visualization to an upstream table and run the flow.");
    // This name is not empty, so the preview has to ask the database. The failure arrives like any
    // other answer, hence the wait, and an empty summary replaces "3 categories".
    config.sourceTable = "missing";
    preview.setInputs(path, config);
    ASSERT_TRUE(waitFor([&] { return !preview.loading(); }));
    EXPECT_TRUE(preview.error().contains("missing")) << preview.error().toStdString();
    EXPECT_EQ(summaries.last(), "");
    // The table is still the one that does not exist, yet the message is about the fields.
    // Required fields are checked before anything is queried.
    config.valueField.clear();
    preview.setInputs(path, config);
    EXPECT_EQ(preview.message(), "Select a category and value field to preview the chart.");
}

// A preview that opened the closed project itself closes it again, also when it goes mid-query; an older
// load's answer leaves the project open under the newer load.
TEST_F(VisualizationEditorTest, LivePreviewClosesTheProjectItOpenedOnlyAfterItsNewestLoad) {
    // Three million rows keep the query busy long enough to be overtaken or cut off, while the
    // answer is still just three categories.
    manager.execute("CREATE TABLE big AS SELECT CAST(range % 3 AS VARCHAR) AS Region, range * 1.0 AS Amount "
                    "FROM range(3000000)");
    // The preview must find the project closed; otherwise it would not be the one that opened it
    // and would have no reason to close it.
    manager.closeProject();
    VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"pie","categoryField":"Region","valueField":"Amount"})"), "big");
    {
        // The project is open as soon as the constructor returns, while the load has only begun.
        auto gone = std::make_unique<VisualizationLivePreview>(manager, path, config);
        EXPECT_TRUE(manager.isOpen());
        // Destroyed in the middle of its query. The events are handled before the check, so that
        // closing work put off to the event loop can take place.
        gone.reset();
        QApplication::processEvents();
        EXPECT_FALSE(manager.isOpen()) << "the preview that opened the project went mid-query";
    }
    VisualizationLivePreview preview(manager, path, config);
    config.title = "Retitled";
    // A second load begins while the first is still going. A new title is enough of a change for
    // that, and the rows to expect stay the same.
    preview.setInputs(path, config);
    ASSERT_TRUE(waitFor([&] { return !preview.loading(); }));
    // If the older load's answer had closed the project, the newer query would have failed. An
    // empty error and three rows show that it did not, and the project is closed once that load is
    // done.
    EXPECT_EQ(preview.error(), "");
    EXPECT_EQ(preview.data().rows.size(), 3);
    EXPECT_FALSE(manager.isOpen());
}

} // namespace
} // namespace kto

#include "charts/visualization_item_dialogs.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kto {
namespace {

// Needs no project, so it does without the fixture.
TEST(VisualizationItemDialogsTest, RenameCannotBeConfirmedWithABlankName) {
    bool blankRefused = false;
    // askNewName blocks in a modal dialog, so the checks are queued beforehand. The timer fires in
    // the dialog's own event loop, when the dialog is already the active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto *field = dialog->findChild<QLineEdit *>();
        QPushButton *rename = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Rename")
                rename = button;
        ASSERT_TRUE(field && rename);
        // Blanks alone count as no name, so the button must be disabled. The state is kept in a
        // variable and checked once the dialog has closed.
        field->setText("   ");
        blankRefused = !rename->isEnabled();
        // A name with blanks around it is accepted, and the caller gets it trimmed: "  Quarterly "
        // comes back as "Quarterly". The click closes the dialog and lets askNewName return.
        field->setText("  Quarterly ");
        rename->click();
    });
    EXPECT_EQ(VisualizationItemDialogs::askNewName(nullptr, "Sales"), "Quarterly");
    EXPECT_TRUE(blankRefused);
}

} // namespace
} // namespace kto
