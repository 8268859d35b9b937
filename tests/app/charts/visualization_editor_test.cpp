#include "charts/benford_results_dialog.h"
#include "charts/chart_view.h"
#include "charts/visualization_editor.h"
#include "charts/visualization_live_preview.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "text/json.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

namespace kto {
namespace {

class VisualizationEditorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QString path;

    void SetUp() override {
        path = dir.filePath("project.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE sales AS SELECT * FROM (VALUES ('North', 10.0), ('South', 30.0), ('East', 20.0)) t(Region, Amount)");
    }

    static bool waitFor(const std::function<bool()> &done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return done();
    }

    VisualizationRecord storedBar() {
        VisualizationRecord record = VisualizationRecord::fromConfig(
            VisualizationConfig::fromJson(Json::parse(R"({"chartType":"bar","categoryField":"Region","valueField":"Amount"})"),
                                          "sales"),
            "7", "sales", "sales", {}, std::nullopt, std::nullopt);
        VisualizationRepository::insert(manager, record);
        return record;
    }
};

TEST_F(VisualizationEditorTest, OpensAStoredChartAndPreviewsItOffTheUiThread) {
    VisualizationEditor editor(manager, {path, "sales", "sales", storedBar(), true, false});
    editor.resize(1200, 800);
    editor.show();
    ASSERT_TRUE(waitFor([&] { return !editor.previewLoading() && !editor.previewData().rows.isEmpty(); }));
    EXPECT_EQ(editor.previewData().rows.size(), 3);
    EXPECT_EQ(editor.previewData().rows.first().category, "South");
    EXPECT_TRUE(editor.canExportPng());
    EXPECT_FALSE(editor.hasUnsavedChanges());

    // A switch of chart type redraws from a new query; an older run's answer is ignored.
    QToolButton *pie = nullptr;
    for (QToolButton *button : editor.findChildren<QToolButton *>())
        if (button->text() == "Pie")
            pie = button;
    ASSERT_TRUE(pie);
    pie->click();
    editor.refreshPreviewNow();
    editor.refreshPreviewNow();
    EXPECT_TRUE(editor.previewLoading());
    ASSERT_TRUE(waitFor([&] { return !editor.previewLoading(); }));
    EXPECT_EQ(editor.config().chartType, VisualizationChartType::pie);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_TRUE(editor.save());
    EXPECT_FALSE(editor.hasUnsavedChanges());
    EXPECT_EQ(VisualizationRepository::loadById(manager, "7")->chartType, VisualizationChartType::pie);
    editor.grab().save(dir.filePath("editor.png"));
}

// Ten million rows: the chart reads a thousand groups, and the window keeps handling events meanwhile.
TEST_F(VisualizationEditorTest, ALargeTableIsAggregatedInTheEngineWhileTheWindowStaysResponsive) {
    manager.execute("CREATE TABLE big AS SELECT 'c' || (i % 1000) AS cat, (i % 97)::DOUBLE AS amount FROM range(10000000) t(i)");
    VisualizationRecord record = VisualizationRecord::fromConfig(
        VisualizationConfig::fromJson(Json::parse(R"({"chartType":"column","categoryField":"cat","valueField":"amount",
            "aggregation":"average"})"), "big"),
        "8", "big", "big", {}, std::nullopt, std::nullopt);
    VisualizationEditor editor(manager, {path, "big", "big", record, true, false});
    editor.show();
    editor.refreshPreviewNow();
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    int turns = 0;
    QDeadlineTimer deadline(60000);
    while (editor.previewLoading() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        ++turns;
    }
    ASSERT_FALSE(editor.previewLoading());
    EXPECT_EQ(editor.previewData().rows.size(), 1000);
    EXPECT_GT(turns, 1);
    EXPECT_LT(longestGap, 250) << "the event loop stalled for " << longestGap << " ms";
}

TEST_F(VisualizationEditorTest, NewChartWithoutTableAsksForOne) {
    VisualizationEditor editor(manager, {path, "", "", std::nullopt, true, false});
    editor.show();
    QApplication::processEvents();
    QComboBox *tables = editor.findChild<QComboBox *>();
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->count(), 1); // the project's one table
    EXPECT_EQ(tables->currentIndex(), -1);
    EXPECT_TRUE(editor.hasUnsavedChanges());
    EXPECT_FALSE(editor.save()); // "Select a source table before saving."
    EXPECT_TRUE(VisualizationRepository::listSummaries(manager).size() == 0);
    EXPECT_FALSE(editor.canExportPng());
}

TEST_F(VisualizationEditorTest, ChartViewHighlightsTheRowUnderThePointer) {
    ChartView view;
    view.resize(600, 400);
    const VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"bar","categoryField":"R","valueField":"A","showLegend":false})"), "t");
    ChartData data;
    data.rows = {{"a", 1, {}, {}}, {"b", 2, {}, {}}};
    view.setChart(config, data);
    view.show();
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 380), QPointF(300, 380), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.highlight().index, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.highlight().index);
}

TEST_F(VisualizationEditorTest, BenfordDialogCopiesItsPicture) {
    manager.execute("CREATE TABLE b AS SELECT * FROM (VALUES (1, 30, 30.1, 30.1, 0.0, 0.0, 'Low')) "
                    "t(digit, actual_count, actual_percent, expected_percent, difference_percent, chi_square_component, risk_flag)");
    BenfordResultsDialog dialog(BenfordResults::read(manager, 1, "b", "Amount", "sales"));
    dialog.show();
    EXPECT_EQ(dialog.results().summary.totalAnalyzed, 30);
    EXPECT_TRUE(dialog.copyToClipboard());
    EXPECT_EQ(QApplication::clipboard()->image().width(), 1840);
}

} // namespace
} // namespace kto

namespace kto {
namespace {

TEST_F(VisualizationEditorTest, LivePreviewDrawsTheTaskChartAndSaysWhyNot) {
    QStringList summaries;
    VisualizationConfig config = VisualizationConfig::fromJson(
        Json::parse(R"({"chartType":"pie","categoryField":"Region","valueField":"Amount"})"), "sales");
    VisualizationLivePreview preview(manager, path, config, [&](const QString &s) { summaries << s; });
    ASSERT_TRUE(waitFor([&] { return !preview.loading(); }));
    EXPECT_EQ(preview.data().rows.size(), 3);
    EXPECT_EQ(summaries.last(), "3 categories");

    config.sourceTable = " ";
    preview.setInputs(path, config);
    EXPECT_EQ(preview.message(), "Connect this Visualization to an upstream table and run the flow.");
    config.sourceTable = "missing";
    preview.setInputs(path, config);
    ASSERT_TRUE(waitFor([&] { return !preview.loading(); }));
    EXPECT_TRUE(preview.error().contains("missing")) << preview.error().toStdString();
    EXPECT_EQ(summaries.last(), "");
    config.valueField.clear();
    preview.setInputs(path, config);
    EXPECT_EQ(preview.message(), "Select a category and value field to preview the chart.");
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

TEST(VisualizationItemDialogsTest, RenameCannotBeConfirmedWithABlankName) {
    bool blankRefused = false;
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto *field = dialog->findChild<QLineEdit *>();
        QPushButton *rename = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Rename")
                rename = button;
        ASSERT_TRUE(field && rename);
        field->setText("   ");
        blankRefused = !rename->isEnabled();
        field->setText("  Quarterly ");
        rename->click();
    });
    EXPECT_EQ(VisualizationItemDialogs::askNewName(nullptr, "Sales"), "Quarterly");
    EXPECT_TRUE(blankRefused);
}

} // namespace
} // namespace kto
