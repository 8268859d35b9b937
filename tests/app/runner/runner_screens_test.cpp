#include "../builder/builder_page_fixture.h"
#include "../ai/ai_screen_support.h"
#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/status_bar_widget.h"
#include "builder/menu_bar_widget.h"
#include "builder/flow_name_dialog.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "runner/command_log_viewer.h"
#include "runner/generate_sql_dialog.h"
#include "runner/generated_sql.h"
#include "runner/manual_sql_window.h"
#include "runner/run_progress_dialog.h"
#include "runner/save_log_script_dialog.h"
#include "runner/script_failure_dialog.h"
#include "runner/script_run.h"
#include "runner/sql_command_log_preview.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "widgets/execution_pill_button.h"
#include "widgets/progress_ring.h"
#include "widgets/notice.h"
#include "support/engine_gate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

QStringList buttonTexts(QWidget *dialog) {
    QStringList texts;
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        texts.append(button->text());
    return texts;
}

QStringList noticeTexts() {
    QStringList texts;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QLabel *label : top->findChildren<QLabel *>(Notice::objectName()))
            texts.append(label->text());
    return texts;
}

TEST(RunProgressDialogTest, StopAsksOnceAndOnlyTheRunClosesTheDialog) {
    QWidget owner;
    owner.show();
    int stops = 0;
    RunProgressDialog *dialog = RunProgressDialog::present(&owner, [&] { ++stops; });
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->width(), 320);
    EXPECT_EQ(dialog->statusText(), "Executing query...");
    EXPECT_EQ(dialog->stopButton()->text(), "Stop");
    EXPECT_EQ(dialog->stopButton()->toolTip(), "Stop the current execution.");
    dialog->reject(); // Escape
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    dialog->stopButton()->click();
    dialog->stopButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dialog->statusText(), "Stopping...");
    EXPECT_EQ(dialog->stopButton()->text(), "Stopping...");
    EXPECT_FALSE(dialog->stopButton()->isEnabled());

    QPointer<RunProgressDialog> gone(dialog);
    RunProgressDialog::dismiss(&owner);
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); }));
}

// The ring of a running query: 120 px with an 8 px stroke, blue with a light blue lead, whatever the
// theme, one turn in 2 s.
TEST(RunProgressDialogTest, TheRingTurnsBlueAndLightBlueOnceInTwoSeconds) {
    QWidget owner;
    owner.show();
    RunProgressDialog *dialog = RunProgressDialog::present(&owner, [] {});
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    auto *ring = dialog->findChild<ProgressRing *>("runProgressRing");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->size(), QSize(120, 120));
    QImage image(ring->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    ring->render(&image, {}, {}, QWidget::DrawChildren);
    const auto inked = [&](QRgb rgb) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == rgb)
                    ++count;
        return count;
    };
    EXPECT_GT(inked(0xFF2196F3), 100) << "the head in blue";
    EXPECT_GT(inked(0xFF03A9F4), 50) << "its lead in light blue";
    // How far the head turns in a known time gives the period.
    QElapsedTimer clock;
    clock.start();
    const qreal before = ring->progress();
    while (clock.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const qreal turned = std::fmod(ring->progress() - before + 1.0, 1.0);
    const qint64 elapsed = clock.elapsed();
    EXPECT_NEAR(elapsed / turned, 2000, 300) << turned << " of a turn in " << elapsed << " ms";
    RunProgressDialog::dismiss(&owner);
}

TEST(ScriptFailureDialogTest, ActionsFollowWhatTheRunAndTheCallerOffer) {
    const struct {
        std::optional<int> number;
        bool highlight, offerLog, viewLog, ai;
        QStringList buttons;
        const char *headline;
    } cases[] = {
        {3,
         true,
         true,
         true,
         true,
         {"OK", "Show in script", "AI assist", "View Log File"},
         "Script failed at statement 3"},
        {3, false, true, false, false, {"OK"}, "Script failed at statement 3"},
        {std::nullopt, true, false, true, false, {"OK"}, "Script execution failed"},
        {2, true, false, true, false, {"OK", "Show in script"}, "Script failed at statement 2"},
    };
    for (const auto &c : cases) {
        ScriptFailureReport report{c.number, "Statement 3: Binder Error: no such column", {}};
        report.offerViewLog = c.offerLog;
        ScriptFailureDialog::Actions actions;
        if (c.highlight)
            actions.highlightStatement = [](int) {};
        if (c.viewLog)
            actions.viewLog = [] {};
        ScriptFailureDialog dialog(report, actions, c.ai);
        EXPECT_EQ(dialog.windowTitle(), "SQL Script Failed");
        EXPECT_EQ(buttonTexts(&dialog), c.buttons) << c.headline;
        EXPECT_EQ(dialog.headline(), c.headline);
        EXPECT_EQ(dialog.findChild<QLabel *>("failureError")->text(), "Statement 3: Binder Error: no such column");
    }
}

TEST(ScriptFailureDialogTest, ShowInScriptAndTheAssistOpenAfterTheDialogHasClosed) {
    QWidget owner;
    owner.show();
    int marked = 0;
    bool closedBeforeMark = false;
    ScriptFailureReport report{4, "boom", {}};
    auto *dialog = ScriptFailureDialog::present(&owner, report,
                                                {[&](int n) {
                                                     marked = n;
                                                     closedBeforeMark =
                                                         !owner.findChild<ScriptFailureDialog *>() ||
                                                         !owner.findChild<ScriptFailureDialog *>()->isVisible();
                                                 },
                                                 {}});
    dialog->findChild<QPushButton *>("failureShowInScript")->click();
    EXPECT_EQ(marked, 4);
    EXPECT_TRUE(closedBeforeMark);

    ScriptFailureDialog withAi(ScriptFailureReport{std::nullopt, "boom", {}, QString("threw")}, {}, true, &owner);
    EXPECT_EQ(withAi.headline(), "Unexpected error executing SQL:");
    EXPECT_EQ(withAi.findChild<QLabel *>("failureError")->text(), "Unexpected error executing SQL:\n\nthrew");
    EXPECT_EQ(buttonTexts(&withAi), (QStringList{"OK", "AI assist"}));
    withAi.show();
    bool assisted = false;
    test::whenModalNamed<QDialog>("sqlErrorAiAssistDialog", [&](QDialog *assist) {
        assisted = true;
        assist->reject();
    });
    withAi.findChild<QPushButton *>("failureAiAssist")->click();
    EXPECT_TRUE(waitFor([&] { return assisted; }));
    EXPECT_FALSE(withAi.isVisible());
}

class RunnerScreensTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    QString path;

    void SetUp() override {
        TempAppSupport::SetUp();
        path = projects.filePath("log.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }
    void TearDown() override {
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    // Entries one second apart whose commands are "SELECT <index>".
    void addEntries(int n) {
        manager.execute(QString("INSERT INTO kto_meta.command_log (log_id, ts_utc, command_text, source, status) "
                                "SELECT i + 1, TIMESTAMP '2024-01-01' + to_seconds(i), 'SELECT ' || i, 'manual_entry', "
                                "'success' FROM range(%1) t(i)")
                            .arg(n));
    }
    std::unique_ptr<CommandLogViewer> openViewer(const std::optional<QString> &project) {
        auto viewer = std::make_unique<CommandLogViewer>(manager, project);
        viewer->resize(1300, 800);
        viewer->show();
        EXPECT_TRUE(waitFor([&] { return !viewer->isLoading(); }));
        return viewer;
    }
    void tick(CommandLogViewer &viewer, int row) { viewer.table()->item(row, 0)->setCheckState(Qt::Checked); }
};

TEST_F(RunnerScreensTest, LogPanePagesThroughALongLogByWindowsOfItsHeight) {
    addEntries(201);
    auto viewer = openViewer(path);
    ASSERT_TRUE(viewer->logWindow().windowed());
    viewer->table()->setFixedHeight(600);
    ASSERT_TRUE(
        waitFor([&] { return viewer->countText() == QString("Showing 193\u2013201 of 201") && !viewer->isLoading(); }));
    EXPECT_EQ(viewer->entries().size(), 9);
    EXPECT_EQ(viewer->entries().last().value("command_text").toString(), "SELECT 200");
    auto *newer = viewer->findChild<QToolButton *>("logNewer");
    auto *older = viewer->findChild<QToolButton *>("logOlder");
    EXPECT_FALSE(newer->isEnabled());
    older->click();
    ASSERT_TRUE(waitFor([&] { return viewer->countText() == QString("Showing 192\u2013200 of 201"); }));
    EXPECT_TRUE(newer->isEnabled());
    viewer->moveSliderTo(1.0); // the top: the oldest window
    ASSERT_TRUE(
        waitFor([&] { return viewer->countText().startsWith(QString("Showing 1\u2013")) && !viewer->isLoading(); }));
    EXPECT_FALSE(older->isEnabled());
    EXPECT_EQ(viewer->entries().first().value("command_text").toString(), "SELECT 0");
}

TEST_F(RunnerScreensTest, LogPaneShowsAWholeShortLogWithTheNewestInView) {
    addEntries(200);
    auto viewer = openViewer(path);
    EXPECT_EQ(viewer->countText(), "200 entries");
    EXPECT_FALSE(viewer->findChild<QWidget *>("logNavigation")->isVisible());
    ASSERT_EQ(viewer->entries().size(), 200);
    EXPECT_EQ(viewer->entries().first().value("command_text").toString(), "SELECT 0");
    QScrollBar *bar = viewer->table()->verticalScrollBar();
    EXPECT_TRUE(waitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
}

// A statement running now, one the application never finished and one whose work was rolled back are shown
// with their state, not left out and not shown as successes.
TEST_F(RunnerScreensTest, LogPaneShowsUnfinishedEntriesWithTheirState) {
    manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, command_text, source, status, error_message) "
                    "VALUES (1, TIMESTAMP '2024-01-01 10:00:00', 'SELECT 1', 'manual_entry', 'success', NULL), "
                    "(2, TIMESTAMP '2024-01-01 10:00:01', 'SELECT x', 'manual_entry', 'error', 'Binder Error: x'), "
                    "(3, TIMESTAMP '2024-01-01 10:00:02', 'CREATE TABLE big AS SELECT 1', 'Visual Flow', "
                    "'interrupted', 'Interrupted: the application ended before this statement finished'), "
                    "(4, TIMESTAMP '2024-01-01 10:00:03', 'SELECT 4', 'manual_entry', 'pending', NULL), "
                    "(5, TIMESTAMP '2024-01-01 10:00:04', 'INSERT INTO t VALUES (1)', 'manual_entry', 'rolled back', "
                    "'Rolled back: its transaction ended with \"ROLLBACK\", so its work is not in the project.')");
    auto viewer = openViewer(path);
    EXPECT_EQ(viewer->countText(), "5 entries");
    const QStringList shown = {"success", "Binder Error: x", "Interrupted", "Running", "Rolled back"};
    for (int row = 0; row < shown.size(); ++row) {
        SCOPED_TRACE(row);
        QWidget *cell = viewer->table()->cellWidget(row, viewer->table()->columnCount() - 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->findChild<QLabel *>("logStatusText")->text(), shown.at(row));
    }
    EXPECT_TRUE(
        viewer->table()->cellWidget(2, viewer->table()->columnCount() - 1)->toolTip().startsWith("Interrupted:"));
    EXPECT_EQ(viewer->table()->cellWidget(4, viewer->table()->columnCount() - 1)->toolTip(),
              "Rolled back: its transaction ended with \"ROLLBACK\", so its work is not in the project.");
}

// On a pane narrower than the columns' widths the status column stays in view and holds "Interrupted" whole,
// where the SQL column kept its width and the status ran off the pane, cut to "Interrupt".
TEST_F(RunnerScreensTest, ANarrowLogPaneShowsTheStatusWhole) {
    manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, command_text, source, status, error_message) "
                    "VALUES (1, TIMESTAMP '2024-01-01 10:00:02', 'CREATE TABLE big AS SELECT 1', 'Visual Flow', "
                    "'interrupted', 'Interrupted: the application ended before this statement finished')");
    auto viewer = openViewer(path);
    for (const int width : {1300, 1000, 920, 800}) {
        SCOPED_TRACE(width);
        viewer->resize(width, 800);
        QApplication::processEvents();
        QTableWidget *table = viewer->table();
        const int status = table->columnCount() - 1;
        EXPECT_TRUE(waitFor([&] {
            return table->columnViewportPosition(status) + table->columnWidth(status) <= table->viewport()->width();
        })) << table->columnViewportPosition(status) + table->columnWidth(status)
            << " " << table->viewport()->width();
        QLabel *text = table->cellWidget(0, status)->findChild<QLabel *>("logStatusText");
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), "Interrupted");
        EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance("Interrupted"));
    }
}

TEST_F(RunnerScreensTest, LogPaneStatesWithoutProjectOrTable) {
    auto none = openViewer(std::nullopt);
    EXPECT_EQ(none->findChild<QLabel *>("logMessage")->text(), "No project open");
    EXPECT_TRUE(none->findChild<QLabel *>("logMessage")->isVisible());
    manager.execute("DROP TABLE kto_meta.command_log");
    auto empty = openViewer(path);
    EXPECT_TRUE(empty->findChild<QLabel *>("logEmpty")->isVisible());
}

TEST_F(RunnerScreensTest, TicksSpanWindowsAndAreSavedInLogOrder) {
    addEntries(300);
    auto viewer = openViewer(path);
    viewer->table()->setFixedHeight(600);
    ASSERT_TRUE(waitFor([&] { return viewer->entries().size() == 9 && !viewer->isLoading(); }));
    tick(*viewer, 8); // the newest, SELECT 299
    viewer->moveSliderTo(1.0);
    ASSERT_TRUE(waitFor([&] { return viewer->logWindow().windowStart() == 0 && !viewer->isLoading(); }));
    tick(*viewer, 1); // SELECT 1
    EXPECT_EQ(viewer->selection().size(), 2);
    EXPECT_EQ(viewer->findChild<QLabel *>("logSelectedCount")->text(), "2 selected");
    // Select-all over this window: mixed, so it unticks this window's tick and keeps the other one.
    EXPECT_EQ(viewer->selectAllState(), Qt::PartiallyChecked);
    viewer->findChild<QToolButton *>("logSelectAll")->click();
    EXPECT_EQ(viewer->selectAllState(), Qt::Unchecked);
    EXPECT_EQ(viewer->selection(), QSet<QString>{"300"});
    tick(*viewer, 1);

    QString saved;
    bool blankRefused = false;
    whenModal<SaveLogScriptDialog>([&](SaveLogScriptDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Save As SQL Script");
        EXPECT_EQ(dialog->findChild<QLabel *>("scriptLengthLabel")->text(), "22 characters");
        dialog->nameField()->setText("   ");
        dialog->findChild<QPushButton *>("saveButton")->click();
        blankRefused = dialog->isVisible();
        dialog->nameField()->setText(" Replay's ");
        dialog->findChild<QPushButton *>("saveButton")->click();
    });
    QObject::connect(viewer.get(), &CommandLogViewer::scriptSaved, [&](const QString &id) { saved = id; });
    viewer->findChild<QPushButton *>("logSaveScript")->click();
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty(); }));
    EXPECT_TRUE(blankRefused);
    const ResultRows rows =
        manager.query("SELECT name, description, body FROM kto_meta.sql_scripts WHERE script_id = ?", {saved});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("name").toString(), "Replay's");
    EXPECT_TRUE(rows[0].value("description").isNull());
    EXPECT_EQ(rows[0].value("body").toString(), "SELECT 1;\n\nSELECT 299;");
    EXPECT_TRUE(viewer->selection().isEmpty());
    EXPECT_TRUE(noticeTexts().contains("SQL script \"Replay's\" saved successfully"));
}

// The dialog reads the oldest entries once, up to its cap, and holds the page in the log view while up.
TEST_F(RunnerScreensTest, LogDialogIsASnapshotOfTheOldestEntries) {
    addEntries(12000);
    QWidget owner;
    owner.resize(1400, 900);
    owner.show();
    QList<UiViewMode> modes;
    CommandLogViewer::showDialog(&owner, manager, path, {}, {}, [&](UiViewMode mode) { modes << mode; });
    EXPECT_EQ(modes, QList<UiViewMode>{UiViewMode::viewLog});
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = owner.findChild<QDialog *>("commandLogDialog")); }, 15000));
    auto *viewer = dialog->findChild<CommandLogViewer *>();
    ASSERT_EQ(viewer->snapshotEntries().size(), CommandLogViewer::kDialogEntryLimit);
    EXPECT_EQ(viewer->snapshotEntries().first().value("command_text").toString(), "SELECT 0");
    EXPECT_EQ(viewer->snapshotEntries().last().value("command_text").toString(), "SELECT 9999");
    EXPECT_FALSE(viewer->findChild<QPushButton *>("logRefresh")->isVisible());
    // The snapshot is shown a window at a time, newest first, so opening it never builds 10,000 rows.
    EXPECT_TRUE(viewer->findChild<QWidget *>("logNavigation")->isVisible());
    EXPECT_LE(viewer->table()->rowCount(), CommandLogWindow::kMaxRecords);
    EXPECT_EQ(viewer->entries().last().value("command_text").toString(), "SELECT 9999");
    EXPECT_TRUE(viewer->countText().endsWith(" of 10000")) << viewer->countText().toStdString();
    QScrollBar *bar = viewer->table()->verticalScrollBar();
    EXPECT_TRUE(waitFor([&] { return bar->value() == bar->maximum(); }));
    // Entries logged while it is open stay out; the slider reaches the oldest entry of the snapshot.
    manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, command_text, source, status) VALUES "
                    "(99999, TIMESTAMP '2025-01-01', 'SELECT late', 'manual_entry', 'success')");
    auto *slider = viewer->findChild<QSlider *>("logSlider");
    slider->setSliderDown(true); // a drag to the top, the oldest window
    slider->setSliderPosition(slider->maximum());
    slider->setSliderDown(false);
    EXPECT_TRUE(waitFor([&] { return viewer->entries().first().value("command_text").toString() == "SELECT 0"; }));
    auto *newer = viewer->findChild<QToolButton *>("logNewer");
    QTest::mouseClick(newer, Qt::LeftButton);
    EXPECT_EQ(viewer->entries().first().value("command_text").toString(), "SELECT 1");
    EXPECT_TRUE(viewer->countText().endsWith(" of 10000")) << viewer->countText().toStdString();
    QTest::mouseClick(viewer->findChild<QPushButton *>("logClose"), Qt::LeftButton);
    EXPECT_EQ(modes, (QList<UiViewMode>{UiViewMode::viewLog, UiViewMode::viewFlow}));
}

// The dialog shows its snapshot a window at a time, yet its select-all box means every entry it read.
TEST_F(RunnerScreensTest, LogDialogSelectAllSavesEveryEntryOfTheSnapshot) {
    addEntries(400);
    QWidget owner;
    owner.resize(1400, 900);
    owner.show();
    CommandLogViewer::showDialog(&owner, manager, path);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = owner.findChild<QDialog *>("commandLogDialog")); }, 15000));
    auto *viewer = dialog->findChild<CommandLogViewer *>();
    ASSERT_LT(viewer->table()->rowCount(), 400);
    auto *selectAll = viewer->findChild<QToolButton *>("logSelectAll");
    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(viewer->selectAllState(), Qt::Checked);
    EXPECT_EQ(viewer->findChild<QLabel *>("logSelectedCount")->text(), "400 selected");
    QString body;
    whenModal<SaveLogScriptDialog>([&](SaveLogScriptDialog *save) {
        save->nameField()->setText("Everything");
        save->findChild<QPushButton *>("saveButton")->click();
    });
    QTest::mouseClick(viewer->findChild<QPushButton *>("logSaveScript"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        const ResultRows rows = manager.query("SELECT body FROM kto_meta.sql_scripts WHERE name = 'Everything'");
        body = rows.isEmpty() ? QString() : rows[0].value("body").toString();
        return !body.isEmpty();
    }));
    const QStringList statements = body.split(";\n\n");
    EXPECT_EQ(statements.size(), 400);
    EXPECT_EQ(statements.first(), "SELECT 0");
    EXPECT_EQ(statements.last(), "SELECT 399;");
}

TEST_F(RunnerScreensTest, LogDialogWithoutProjectOrLogTable) {
    QWidget owner;
    owner.resize(900, 600);
    owner.show();
    QList<UiViewMode> modes;
    const auto record = [&](UiViewMode mode) { modes << mode; };
    CommandLogViewer::showDialog(&owner, manager, std::nullopt, {}, {}, record);
    EXPECT_EQ(modes, (QList<UiViewMode>{UiViewMode::viewLog, UiViewMode::viewFlow}));
    EXPECT_TRUE(noticeTexts().contains("Please open a Korvel project first"));

    manager.execute("DROP TABLE kto_meta.command_log");
    modes.clear();
    QString title;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        box->accept();
    });
    CommandLogViewer::showDialog(&owner, manager, path, {}, {}, record);
    ASSERT_TRUE(waitFor([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, "No Log Entries");
    EXPECT_EQ(modes, QList<UiViewMode>{UiViewMode::viewLog}); // no log shown: the view stays
    EXPECT_EQ(owner.findChild<QDialog *>("commandLogDialog"), nullptr);
}

// Hovering a command too long for its three lines opens the whole text over the cell; a short one
// does not. The pointer may move into the panel without it closing; leaving both closes it.
TEST_F(RunnerScreensTest, SqlCellOpensTheWholeCommandOnHover) {
    const QString fourLines = "SELECT a,\nb,\nc\nFROM t";
    const QString threeLines = "SELECT a,\nb\nFROM t";
    const QString longLine = "SELECT '" + QString(181 - 10, 'x') + "' ";
    const QString limitLine = "SELECT '" + QString(180 - 10, 'x') + "' ";
    QStringList tall;
    for (int i = 0; i < 400; ++i)
        tall << QString("SELECT %1 FROM DuckDB_tables()").arg(i);
    const struct {
        QString command;
        bool opens;
    } cases[] = {{fourLines, true}, {threeLines, false}, {longLine, true}, {limitLine, false}, {tall.join('\n'), true}};
    int id = 0;
    for (const auto &c : cases)
        manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, command_text, source, status) "
                        "VALUES (?, TIMESTAMP '2024-01-01' + to_seconds(?), ?, 'manual_entry', 'success')",
                        {++id, id, c.command});
    auto viewer = openViewer(path);
    ASSERT_EQ(viewer->table()->rowCount(), 5);
    const auto preview = [&](int row) {
        return qobject_cast<SqlCommandLogPreview *>(viewer->table()->cellWidget(row, 5));
    };
    QHeaderView *elsewhere = viewer->table()->horizontalHeader(); // above every cell and panel
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        viewer->table()->scrollToItem(viewer->table()->item(row, 0));
        SqlCommandLogPreview *cell = preview(row);
        ASSERT_NE(cell, nullptr);
        QTest::mouseMove(cell, QPoint(20, 10));
        EXPECT_EQ(cell->overlay() != nullptr, cases[row].opens);
        if (cell->overlay()) // the panel opened under the pointer, which moves on it, then away
            QTest::mouseMove(cell->overlay(), QPoint(24, 12));
        QTest::mouseMove(elsewhere, QPoint(60, 5));
        EXPECT_TRUE(waitFor([&] { return cell->overlay() == nullptr; }));
    }

    SqlCommandLogPreview *cell = preview(4);
    viewer->table()->scrollToItem(viewer->table()->item(4, 0));
    QTest::mouseMove(cell, QPoint(20, 10));
    ASSERT_NE(cell->overlay(), nullptr);
    QFrame *overlay = cell->overlay();
    EXPECT_EQ(overlay->height(), int(viewer->height() * 0.65)); // capped; the rest scrolls
    EXPECT_EQ(overlay->width(), cell->width());
    EXPECT_LE(overlay->geometry().bottom(), viewer->height()); // within the window, not cut off
    auto *full = overlay->findChild<QTextBrowser *>("logSqlOverlayText");
    EXPECT_EQ(full->toPlainText(), QString(tall.join('\n')).replace("DuckDB", "Korvel"));
    EXPECT_TRUE(full->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_GT(full->verticalScrollBar()->maximum(), 0);
    // Into the panel, below the cell: it stays open well past the 120 ms.
    QTest::mouseMove(overlay, QPoint(40, overlay->height() - 20));
    QTest::qWait(SqlCommandLogPreview::kHideDelayMs * 3);
    EXPECT_EQ(cell->overlay(), overlay);
    // Out of both: still there at once, gone after the delay.
    QTest::mouseMove(elsewhere, QPoint(60, 5));
    EXPECT_NE(cell->overlay(), nullptr);
    EXPECT_TRUE(waitFor([&] { return cell->overlay() == nullptr; }));
}

TEST_F(RunnerScreensTest, RefreshKeepsTicksAndAnotherProjectClearsThem) {
    addEntries(3);
    auto viewer = openViewer(path);
    tick(*viewer, 0);
    addEntries(0);
    viewer->findChild<QPushButton *>("logRefresh")->click();
    ASSERT_TRUE(waitFor([&] { return !viewer->isLoading(); }));
    EXPECT_EQ(viewer->selection(), QSet<QString>{"1"});
    EXPECT_EQ(viewer->table()->item(0, 0)->checkState(), Qt::Checked);
    viewer->setProjectPath(projects.filePath("other.kto"));
    EXPECT_TRUE(viewer->selection().isEmpty());
}

TEST_F(RunnerScreensTest, ManualSqlWindowRunsOnlyText) {
    ManualSqlWindow window("  ");
    window.show();
    window.findChild<QPushButton *>("executeButton")->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
    window.editor()->setPlainText("  SELECT 1;  ");
    window.findChild<QPushButton *>("executeButton")->click();
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.sqlCode(), "SELECT 1;");
}

TEST_F(RunnerScreensTest, ManualSqlFailureShowsTheEngineMessageThenTheSummary) {
    QWidget owner;
    owner.resize(900, 600);
    owner.show();
    ManualSqlContext context{&manager, path, std::nullopt, projects.filePath("scratch.duckdb"), {}};
    int refreshed = 0;
    context.refreshAfterRun = [&] { ++refreshed; };
    QString headline, error, summary;
    whenModal<ScriptFailureDialog>([&](ScriptFailureDialog *dialog) {
        headline = dialog->headline();
        error = dialog->errorText();
        whenModal<QDialog>([&](QDialog *next) {
            for (QLabel *label : next->findChildren<QLabel *>())
                summary += label->text() + "\n";
            next->accept();
        });
        dialog->accept();
    });
    bool finished = false;
    ManualSqlWindow::executeSqlCode(&owner, context, "CREATE TABLE m AS SELECT 1 AS a;\nSELECT 2;\nSELECT nope FROM m;",
                                    [&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }, 15000));
    EXPECT_EQ(headline, "Script failed at statement 3");
    EXPECT_TRUE(error.contains("Referenced column \"nope\" not found")) << error.toStdString();
    EXPECT_TRUE(summary.contains("Statements executed: 2\n")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Errors: 1\n"));
    EXPECT_TRUE(summary.contains("Statement 2: 1 row\n"));
    EXPECT_EQ(refreshed, 1);
    EXPECT_FALSE(noticeTexts().join("|").contains("SQL executed successfully"));
    EXPECT_TRUE(manager.isOpen()); // the project stays open
    EXPECT_TRUE(waitFor([&] { return owner.findChild<RunProgressDialog *>() == nullptr; }));
}

TEST_F(RunnerScreensTest, ManualSqlNamesAScriptsNonZeroExitInsteadOfASuccess) {
    QWidget owner;
    owner.resize(900, 600);
    owner.show();
    const QString exits = projects.filePath("exits.sh");
    QFile file(exits);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("exit 3\n");
    file.close();
    ManualSqlContext context{&manager, path, std::nullopt, projects.filePath("scratch.duckdb"), {}};
    const test::ModalWatchdog watchdog;
    test::whenModalNamed<QDialog>("sqlExecutionCompleteDialog", [](QDialog *summary) { summary->accept(); });
    bool finished = false;
    ManualSqlWindow::executeSqlCode(&owner, context,
                                    "RUN EXTERNAL SCRIPT\nPATH = '" + exits + "'\nSTATUS_TASK = 'Job';\nSELECT 1;",
                                    [&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }, 15000));
    const QString notices = noticeTexts().join("|");
    EXPECT_TRUE(notices.contains("The run went to its end, but not everything succeeded:\nExternal Script \"" + exits +
                                 "\" ended with exit code 3 (vScriptStatus.Job)."))
        << notices.toStdString();
    EXPECT_FALSE(notices.contains("SQL executed successfully"));
}

TEST_F(RunnerScreensTest, GeneratedScriptIsShownThenSavedIntoTheProjectUnderItsName) {
    QWidget owner;
    owner.resize(1000, 700);
    owner.show();
    GenerateSqlRequest request;
    request.mode = AppMode::Quindle;
    request.projectPath = path;
    request.tasks = {RaruzazizTask({.id = "a", .type = "Open Table", .name = "Ledger", .icon = {}, .position = {}})};
    QString shown;
    bool blankRefused = false;
    whenModal<GenerateSqlDialog>([&](GenerateSqlDialog *dialog) {
        shown = dialog->scriptView()->toPlainText();
        EXPECT_TRUE(dialog->scriptView()->isReadOnly());
        whenModal<GeneratedScriptNameDialog>([&](GeneratedScriptNameDialog *names) {
            EXPECT_EQ(names->windowTitle(), "Save SQL Script");
            EXPECT_EQ(names->nameField()->placeholderText(), "e.g., AR_Aging_2024");
            names->findChild<QPushButton *>("saveButton")->click();
            blankRefused = names->isVisible();
            names->nameField()->setText("Ledger's script");
            names->findChild<QPushButton *>("saveButton")->click();
        });
        dialog->findChild<QPushButton *>("saveButton")->click();
    });
    int reloaded = 0;
    GenerateSqlDialog::generateSqlCode(&owner, manager, request, [&] { ++reloaded; });
    ASSERT_TRUE(waitFor([&] { return reloaded == 1; }));
    EXPECT_TRUE(blankRefused);
    EXPECT_TRUE(shown.contains("Ledger"));
    const ResultRows rows = manager.query("SELECT name, body FROM kto_meta.sql_scripts");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("name").toString(), "Ledger's script");
    EXPECT_EQ(rows[0].value("body").toString(), shown);
    EXPECT_TRUE(noticeTexts().contains("SQL script \"Ledger's script\" saved successfully"));

    request.tasks.clear(); // nothing to generate: a notice, no dialog
    GenerateSqlDialog::generateSqlCode(&owner, manager, request, {});
    EXPECT_TRUE(waitFor([&] {
        return noticeTexts().contains("Error generating SQL code: Exception: No tasks to generate code from");
    }));
}

// A script saved from Generate SQL is run later on its own: the chart its Visualization step draws is saved as the
// script is generated, so the script's output has a chart to show.
TEST_F(RunnerScreensTest, AGeneratedScriptKeepsTheChartOfItsVisualizationStep) {
    manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES ('N', 2), ('S', 5)) t(Region, Amount)");
    QWidget owner;
    owner.show();
    GenerateSqlRequest request;
    request.mode = AppMode::Quindle;
    request.projectPath = path;
    RaruzazizTask open({.id = "o", .type = "Open Table", .name = "Sales", .icon = {}, .position = {}});
    open.inputData = "Sales";
    RaruzazizTask chart({.id = "v", .type = "Visualization", .name = "Chart", .icon = {}, .position = {0, 100}});
    chart.inputData = R"({"version":1,"visualizationId":"171","visualizationName":"Sales by region",)"
                      R"("config":{"chartType":"bar","categoryField":"Region","valueField":"Amount"}})";
    chart.inputConnections = {"o"};
    request.tasks = {open, chart};
    request.connections = {{.sourceTaskId = "o", .targetTaskId = "v"}};
    QString shown;
    whenModal<GenerateSqlDialog>([&](GenerateSqlDialog *dialog) {
        shown = dialog->scriptView()->toPlainText();
        dialog->reject();
    });
    GenerateSqlDialog::generateSqlCode(&owner, manager, request, {});
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(shown.contains("-- Created visualization \"Sales by region\".")) << shown.toStdString();
    const ResultRows charts = manager.query("SELECT name, chart_type FROM kto_meta.visualizations");
    ASSERT_EQ(charts.size(), 1);
    EXPECT_EQ(charts[0].value("name").toString(), "Sales by region");
    EXPECT_EQ(charts[0].value("chart_type").toString(), "bar");
}

class BuilderRunScreensTest : public test::BuilderPageFixture {
protected:
    void SetUp() override {
        TempAppSupport::SetUp();
        ASSERT_NO_FATAL_FAILURE(openPage({1200, 700}));
    }
    bool running() { return page->controller().runState().isRunning(); }
    // A CSV the engine takes some seconds to read, so that a run's progress shows before its end.
    QString writeLongCsv() {
        QString file = projects.filePath("long.csv");
        manager.execute(QStringLiteral("COPY (SELECT i AS n, 'Customer ' || (i % 997) AS text, (i * 7919 % 100000) / "
                                       "100.0 AS amount FROM range(6000000) t(i)) TO '%1' (FORMAT csv, HEADER)")
                            .arg(file));
        return file;
    }
};

TEST_F(BuilderRunScreensTest, ScriptRunShowsProgressThenTheFailedStatement) {
    bool sawProgress = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { sawProgress |= page->findChild<RunProgressDialog *>() != nullptr; });
    probe.start(5);
    page->controller().runSqlCodeFromString(
        "CREATE TABLE a AS SELECT 1 AS x;\nSELECT sum(i) FROM range(30000000) t(i);\n"
        "SELECT missing FROM a;\nCREATE TABLE never AS SELECT 1;");
    ASSERT_TRUE(waitFor([&] { return !running(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return page->findChild<ScriptFailureDialog *>() != nullptr; }));
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(waitFor([&] { return page->findChild<RunProgressDialog *>() == nullptr; }));
    auto *failure = page->findChild<ScriptFailureDialog *>();
    EXPECT_EQ(failure->headline(), "Script failed at statement 3");
    EXPECT_TRUE(failure->errorText().contains("missing"));
    EXPECT_FALSE(buttonTexts(failure).contains("View Log File")); // script runs offer no log button
    failure->accept();
}

TEST_F(BuilderRunScreensTest, StopInTheDialogEndsALongStatementWhileTheWindowRepaints) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(20);
    page->controller().runSqlCodeFromString(
        "SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);\nCREATE TABLE after_stop AS SELECT 1;");
    ASSERT_TRUE(waitFor([&] { return page->findChild<RunProgressDialog *>() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return manager.hasActiveOperation(); }));
    const int before = ticks;
    waitFor([] { return false; }, 300);
    EXPECT_GT(ticks, before + 5); // the UI thread is free while the engine works
    page->findChild<RunProgressDialog *>()->stopButton()->click();
    ASSERT_TRUE(waitFor([&] { return !running(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return page->findChild<RunProgressDialog *>() == nullptr; }));
    EXPECT_FALSE(page->findChild<ScriptFailureDialog *>());
    EXPECT_TRUE(waitFor([&] { return noticeTexts().contains("SQL script stopped."); }));
    EXPECT_TRUE(manager.query("SELECT * FROM duckdb_tables() WHERE table_name = 'after_stop'").isEmpty());
}

// A flow run on the canvas whose import reads a large file: the status bar names the step that runs and
// how far the engine is with it while the window stays free, and the Stop pill ends the import with no table.
TEST_F(BuilderRunScreensTest, ACanvasRunShowsItsStepAndHowFarItsImportIsAndStops) {
    const QString file = writeLongCsv();
    // One engine thread reads the file for some seconds on any machine, so that Stop lands while it reads
    // and not in the count of unread values that follows, after which the table made is whole and stays.
    manager.execute("SET threads = 1");
    test::whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        d->field()->setText("Nightly");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    page->runCommand(FrameCommand::newVisualFlow);
    page->controller().addTask({.type = "Import Data",
                                .position = {100, 100},
                                .name = "Import long",
                                .inputData = encodeCsvImportTaskInputData(file, ",", 0),
                                .outputTableName = "Long"});
    const auto pill = [&](const QString &name) {
        return page->menuBar()->findChild<QAbstractButton *>("pill_" + name);
    };
    ASSERT_NE(pill("Run"), nullptr);
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(20);
    QTest::mouseClick(pill("Run"), Qt::LeftButton);
    const QRegularExpression shown(QStringLiteral("  \\|  Running Import long \u00b7 \\d{1,3}% done\\b"));
    const auto status = [&] { return page->statusBar()->plainText(); };
    ASSERT_TRUE(waitFor([&] { return shown.match(status()).hasMatch() || (ticks > 50 && !running()); }, 60000))
        << status().toStdString();
    ASSERT_TRUE(running()) << "the run ended before it showed how far it was";
    const int before = ticks;
    waitFor([] { return false; }, 300);
    EXPECT_GT(ticks, before + 5); // the UI thread is free while the engine reads
    ASSERT_TRUE(pill("Stop")->isEnabled());
    QTest::mouseClick(pill("Stop"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !running(); }, 30000));
    EXPECT_FALSE(status().contains("Running")) << status().toStdString();
    EXPECT_TRUE(manager.query("SELECT * FROM duckdb_tables() WHERE table_name = 'Long'").isEmpty());
}

// A script run's dialog says how far the engine is with the statement that runs.
TEST_F(BuilderRunScreensTest, TheScriptRunDialogSaysHowFarItsStatementIs) {
    const QString file = writeLongCsv();
    page->controller().runSqlCodeFromString(
        QStringLiteral("CREATE TABLE copied AS SELECT * FROM read_csv('%1', all_varchar = true);").arg(file));
    const QRegularExpression shown(QStringLiteral("^\\d{1,3}% done$"));
    const auto detail = [&] {
        auto *dialog = page->findChild<RunProgressDialog *>();
        return dialog ? dialog->progressText() : QString();
    };
    ASSERT_TRUE(waitFor([&] { return shown.match(detail()).hasMatch() || !running(); }, 60000));
    EXPECT_TRUE(running()) << "the run ended before its dialog showed how far it was";
    ASSERT_TRUE(waitFor([&] { return !running(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return page->findChild<RunProgressDialog *>() == nullptr; }));
}

} // namespace

// A flow that fails on the canvas says so in the flow's words: the dialog names the flow and the task whose
// statement failed, and gives the engine's message without its class of error.
TEST_F(BuilderRunScreensTest, AFailedFlowsDialogNamesTheFlowAndItsTask) {
    manager.execute("CREATE TABLE orders AS SELECT 'abc' AS code");
    test::whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        d->field()->setText("Monthly close");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    page->runCommand(FrameCommand::newVisualFlow);
    const QString open = page->controller().addTask(
        {.type = "Open Table", .position = {40, 40}, .name = "Orders", .inputData = "orders"});
    const QString define = page->controller().addTask(
        {.type = "Define Field", .position = {300, 40}, .name = "As number", .inputData = "Num|CAST(code AS INTEGER)"});
    ASSERT_EQ(page->controller().connectTasks(open, define), BuilderFlow::ConnectRefusal::none);
    QTest::mouseClick(page->menuBar()->findChild<QAbstractButton *>("pill_Run"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !running(); }, 20000));
    ScriptFailureDialog *failure = nullptr;
    ASSERT_TRUE(waitFor([&] { return (failure = page->findChild<ScriptFailureDialog *>()) != nullptr; }));
    EXPECT_EQ(failure->windowTitle(), "Flow Failed");
    EXPECT_TRUE(failure->headline().startsWith("Flow failed at task \"As number\" (statement "))
        << failure->headline().toStdString();
    EXPECT_TRUE(failure->errorText().contains("Could not convert string 'abc'")) << failure->errorText().toStdString();
    EXPECT_FALSE(failure->errorText().contains(" Error: ")) << failure->errorText().toStdString();
    QStringList labels;
    for (QLabel *label : failure->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_FALSE(labels.join('\n').contains("SQL Script")) << labels.join('\n').toStdString();
    ScriptFailureReport report;
    report.flowRun = true;
    report.failedTask = "As number";
    report.failedStatementNumber = 3;
    report.formattedError = failure->errorText();
    report.offerViewLog = true;
    test::renderScreen(
        [&report] {
            auto shown = std::make_unique<ScriptFailureDialog>(report, ScriptFailureDialog::Actions{}, true);
            shown->resize(shown->sizeHint());
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "flow_failed_dialog");
    failure->accept();
}
