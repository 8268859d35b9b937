#include "../builder/builder_page_fixture.h"
#include "../busy_engine.h"
#include "../shell/modal_helper.h"
#include "alteryx/alteryx_import_coordinator.h"
#include "alteryx/alteryx_import_name_dialog.h"
#include "alteryx/alteryx_import_review_panel.h"
#include "runner/script_failure_dialog.h"
#include "builder/builder_page.h"
#include "canvas/flow_canvas.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <gtest/gtest.h>

using namespace kto;
using test::waitFor;
using test::whenModal;
using Outcome = AlteryxImportOutcome;

namespace {

QList<AlteryxImportMappingRow> sampleRows() {
    return {{"1", "Tool 1 Sort", "Task001 · Sort Data", "Task001", Outcome::mappedDirect, "Nothing to do."},
            {"2", "Tool 2 Select", "Task002 · Cleanse Fields", "Task002", Outcome::needsAttention, "Casts."},
            {"3", "Tool 3 BrowseV2", "— (not placed)", std::nullopt, Outcome::ignored, "Browse is view-only."}};
}

QStringList labelTexts(QWidget *root) {
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            texts << label->text().remove(QChar(0x200B)); // the places a tile's line may break
    return texts;
}

} // namespace

TEST(AlteryxImportNameDialog, SummarisesTheConversionAndFallsBackToTheInitialName) {
    AlteryxImportNameDialog dialog("Monthly", 7, 2, 3);
    EXPECT_EQ(dialog.windowTitle(), "Import Alteryx flow");
    EXPECT_TRUE(labelTexts(&dialog).contains("7 Korvel task(s) · 2 Comment(s) · 3 item(s) to review after import"));
    dialog.field()->setText("   ");
    EXPECT_EQ(dialog.chosenName(), "Monthly");
    dialog.field()->setText(" Close ");
    EXPECT_EQ(dialog.chosenName(), "Close");
    AlteryxImportNameDialog none("Monthly", 1, 0, 0);
    EXPECT_TRUE(labelTexts(&none).contains("1 Korvel task(s) · 0 Comment(s)"));
}

TEST(AlteryxImportReviewPanel, TicksFiltersAndReopens) {
    AlteryxImportReviewPanel panel(sampleRows());
    panel.show();
    EXPECT_EQ(panel.tabs()->tabText(0), "Open (2)");
    EXPECT_TRUE(labelTexts(&panel).contains("Not on canvas — nothing to strobe"));

    QStringList located;
    QObject::connect(&panel, &AlteryxImportReviewPanel::locateRequested,
                     [&](const AlteryxImportMappingRow &row) { located << row.toolId; });
    auto *tile = panel.findChild<QWidget *>("tile_3");
    ASSERT_NE(tile, nullptr);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 10), tile->mapToGlobal(QPointF(40, 10)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tile, &release);
    EXPECT_EQ(located, QStringList({"3"}));

    tile->findChild<QCheckBox *>("tick")->setChecked(true);
    EXPECT_EQ(panel.tabs()->tabText(0), "Open (2)"); // still on its way out
    ASSERT_TRUE(waitFor([&] { return panel.tabs()->tabText(1) == "Closed (1)"; }, 3000));
    EXPECT_EQ(panel.tabs()->tabText(0), "Open (1)");

    panel.setFilter(Outcome::mappedDirect);
    EXPECT_EQ(panel.tabs()->tabText(0), "Open (1)");
    EXPECT_NE(panel.findChild<QWidget *>("tile_1"), nullptr);
    panel.setFilter(Outcome::mappedDirect);
    EXPECT_EQ(panel.state().filter(), std::nullopt);

    panel.reopenClosed("3");
    EXPECT_EQ(panel.tabs()->tabText(0), "Open (2)");
    EXPECT_EQ(panel.tabs()->tabText(1), "Closed (0)");
}

class AlteryxImportPage : public test::BuilderPageFixture {
protected:
    void SetUp() override {
        TempAppSupport::SetUp();
        ASSERT_NO_FATAL_FAILURE(openPage({1200, 760}));
    }
    AlteryxImportCoordinator *coordinator() {
        return AlteryxImportCoordinator::forPage(page.get(), page->controller(), page->findChild<FlowCanvas *>());
    }
    // The conversion runs off the window's thread; the name dialog and the import follow it.
    void importFile(const QString &path) {
        coordinator()->importFile(path);
        ASSERT_TRUE(waitFor([&] { return !coordinator()->converting(); }, 20000));
    }
};

TEST_F(AlteryxImportPage, ImportsAWorkflowShowsTheReviewAndLocatesTasks) {
    whenModal<AlteryxImportNameDialog>([](AlteryxImportNameDialog *d) {
        d->field()->setText("Sales Review");
        d->findChild<QPushButton *>("importButton")->click();
    });
    importFile(test::fixturesDir() + "/alteryx/whole_workflow.yxmd");
    const BuilderController &c = page->controller();
    EXPECT_EQ(c.flow().flowName, "Sales Review");
    // With the rename, the selections of the columns the tools give and the Join's names and order of its fields.
    EXPECT_EQ(c.flow().tasks.size(), 14);
    EXPECT_TRUE(c.flow().saved);
    EXPECT_TRUE(c.session().ktoTableNames.contains("Sales"));
    AlteryxImportReviewPanel *panel = coordinator()->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->state().rows().size(), 11);

    coordinator()->locate(panel->state().rows()[0]);
    EXPECT_EQ(coordinator()->strobeTaskId(), "Task001");
    AlteryxImportMappingRow ghost = panel->state().rows()[0];
    ghost.taskId = "Task999";
    coordinator()->locate(ghost); // a notice only; the strobe stays where it was
    EXPECT_EQ(coordinator()->strobeTaskId(), "Task001");
    // The rightmost task comes into view beside the panel, not behind it, in a window where the middle of
    // the canvas is under the panel.
    page->resize(940, 760);
    auto *canvas = page->findChild<FlowCanvas *>();
    ASSERT_TRUE(waitFor([&] { return panel->x() < canvas->viewport()->width() / 2 + 80; }, 3000));
    const auto rightmost =
        std::max_element(c.flow().tasks.begin(), c.flow().tasks.end(),
                         [](const auto &a, const auto &b) { return a.position.x() < b.position.x(); });
    const auto row = std::find_if(panel->state().rows().begin(), panel->state().rows().end(),
                                  [&](const AlteryxImportMappingRow &r) { return r.taskId == rightmost->id; });
    ASSERT_NE(row, panel->state().rows().end());
    coordinator()->locate(*row);
    ASSERT_TRUE(waitFor(
        [&] {
            auto *strobe = canvas->widget()->findChild<QWidget *>("alteryxTaskStrobe_" + rightmost->id);
            if (!strobe)
                return false;
            const QRect shown(strobe->mapTo(canvas, QPoint(0, 0)), strobe->size());
            return shown.left() >= 0 && shown.right() < panel->x();
        },
        3000));

    // Another view in the workspace ends the review.
    page->controller().viewTableData("Sales");
    ASSERT_TRUE(waitFor([&] { return coordinator()->panel() == nullptr; }, 3000));
}

// What a converted step loses is on its tile in the review panel; the imported Text Inputs reach the
// sidebar under their tools' own names.
TEST_F(AlteryxImportPage, TheReviewSaysWhatAStepLostAndTheSidebarShowsTheToolsNames) {
    const auto importAs = [&](const QString &fixture, const QString &name) {
        whenModal<AlteryxImportNameDialog>([name](AlteryxImportNameDialog *d) {
            d->field()->setText(name);
            d->findChild<QPushButton *>("importButton")->click();
        });
        importFile(test::fixturesDir() + "/alteryx/" + fixture);
    };
    importAs("sum_on_text.yxmd", "Sales Report");
    AlteryxImportReviewPanel *panel = coordinator()->panel();
    ASSERT_NE(panel, nullptr);
    QWidget *tile = panel->findChild<QWidget *>("tile_2");
    ASSERT_NE(tile, nullptr);
    const QStringList texts = labelTexts(tile);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString &text) {
        return text.contains("its Sum of Amount, which arrives as text");
    })) << texts.join('\n').toStdString();

    importAs("named_text_inputs.yxmd", "Usage");
    ASSERT_TRUE(waitFor(
        [&] {
            QStringList names;
            for (QWidget *item : page->findChildren<QWidget *>("sidebarItem"))
                if (auto *label = item->findChild<QLabel *>())
                    names << (item->toolTip().isEmpty() ? label->text() : item->toolTip());
            return names.contains("Servers") && names.contains("Usage_days") && names.contains("Task058_Usage");
        },
        3000));
}

// The tiles of the review say what a converted step could not take over, a function the engine lacks, and
// where an input's table and an output's file came from.
TEST_F(AlteryxImportPage, TheReviewTilesNameWhatWasNotTranslatedAndWhereTheFilesCameFrom) {
    const struct {
        const char *fixture;
        const char *tile;
        const char *text;
    } cases[] = {
        {"untranslated_functions.yxmd", "tile_3", "which the engine cannot compute as translated"},
        {"untranslated_functions.yxmd", "tile_4", "its function DateTimeDiff, which KTO does not translate"},
        {"file_paths.yxmd", "tile_1", "The workflow reads C:\\Data\\raw customers.csv"},
        {"file_paths.yxmd", "tile_3", "Export Data (csv) path imported"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.tile);
        whenModal<AlteryxImportNameDialog>([](AlteryxImportNameDialog *d) {
            d->field()->setText("Reviewed");
            d->findChild<QPushButton *>("importButton")->click();
        });
        importFile(test::fixturesDir() + "/alteryx/" + c.fixture);
        AlteryxImportReviewPanel *panel = coordinator()->panel();
        ASSERT_NE(panel, nullptr);
        QWidget *tile = panel->findChild<QWidget *>(c.tile);
        ASSERT_NE(tile, nullptr);
        const QStringList texts = labelTexts(tile);
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString &text) { return text.contains(c.text); }))
            << texts.join('\n').toStdString();
    }
}

// The run stops at a stand-in until the user ticks, in its Comments editor, that it may hand its first
// input on; the tick is kept in the task and the next run goes through.
TEST_F(AlteryxImportPage, AStandInRunsOnlyOnceItsEditorAcceptsItAsAPassThrough) {
    whenModal<AlteryxImportNameDialog>([](AlteryxImportNameDialog *d) {
        d->field()->setText("Accounts");
        d->findChild<QPushButton *>("importButton")->click();
    });
    importFile(test::fixturesDir() + "/alteryx/stand_in_union.yxmd");
    BuilderController &c = page->controller();
    const auto run = [&] {
        c.runCode();
        ASSERT_TRUE(waitFor([&] { return !c.runState().isFlowRunning(); }, 30000));
    };
    run();
    EXPECT_EQ(c.flow().task("Task004")->status, TaskStatus::failed);
    EXPECT_EQ(c.flow().task("Task005")->status, TaskStatus::notProcessed);

    whenModal<QDialog>([](QDialog *dialog) {
        auto *accept = dialog->findChild<QCheckBox *>("standInPassThrough");
        if (!accept) {
            dialog->reject();
            FAIL() << "no pass-through box in the stand-in's editor";
        }
        EXPECT_FALSE(accept->isChecked());
        QTest::mouseClick(accept, Qt::LeftButton, {}, QPoint(8, accept->height() / 2)); // on its box
        EXPECT_TRUE(
            dialog->findChild<QPlainTextEdit *>("commentText")->toPlainText().contains("Accepted as a pass-through"));
        dialog->findChild<QPushButton *>("taskEditorSave")->click();
    });
    page->openTaskEditor("Task004");
    EXPECT_TRUE(c.flow().task("Task004")->inputData.contains(
        "Accepted as a pass-through: its first input goes on unchanged, without the tool's work."));
    run();
    EXPECT_EQ(c.flow().task("Task004")->status, TaskStatus::completed);
    EXPECT_EQ(c.flow().task("Task005")->status, TaskStatus::completed);
}

// A review note that names some forty tasks wraps inside the panel over the canvas and is shown whole: the
// list scrolls down to it, never sideways, and its tile is as tall as its wrapped text.
TEST_F(AlteryxImportPage, ALongNoteWrapsWithinTheReviewPanel) {
    QStringList ids;
    for (int i = 3; i < 43; ++i)
        ids << QString("Task%1").arg(i, 3, 10, QChar('0'));
    QList<AlteryxImportMappingRow> rows = sampleRows();
    rows[1].note = "Its input comes through " + ids.join(", ") + ", which stand in for tools without a KTO task.";
    // A path or a list written without blanks has no place to break a line at.
    rows[2].note = "The workflow reads \\\\fileserver\\Finance\\Monthly\\2024\\Sales_Review_" + ids.join("_") + ".csv";
    whenModal<AlteryxImportNameDialog>(
        [](AlteryxImportNameDialog *d) { d->findChild<QPushButton *>("importButton")->click(); });
    importFile(test::fixturesDir() + "/alteryx/missing_table.yxmd"); // a flow for the review to stand over
    coordinator()->showReview(rows, page->controller().flow().flowId.value_or(QString()));
    QTest::qWait(100); // the layout settles
    QPointer<AlteryxImportReviewPanel> panel = coordinator()->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    QLabel *note = nullptr;
    for (QLabel *label : panel->findChildren<QLabel *>())
        if (label->text().startsWith("Its input comes through"))
            note = label;
    ASSERT_NE(note, nullptr);
    auto *scroll = qobject_cast<QScrollArea *>(panel->findChild<QStackedWidget *>()->currentWidget());
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (QLabel *label : scroll->widget()->findChildren<QLabel *>())
        EXPECT_LE(label->mapTo(scroll->viewport(), QPoint(label->width(), 0)).x(), scroll->viewport()->width())
            << label->text().toStdString();
    EXPECT_LE(panel->geometry().right(), panel->parentWidget()->width());
    // The wrapped text's height, not one line's.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    EXPECT_GT(note->height(), 4 * note->fontMetrics().height());
}

// Creating a converted flow takes seconds for a large workflow on the window's thread: a dialog naming the
// flow is up and painted the whole time, and gone once the flow is on the canvas.
TEST_F(AlteryxImportPage, CreatingTheConvertedFlowShowsWhatTheWindowIsDoing) {
    whenModal<AlteryxImportNameDialog>([](AlteryxImportNameDialog *d) {
        d->field()->setText("Checks");
        d->findChild<QPushButton *>("importButton")->click();
    });
    QStringList seen; // the dialog's text each time the flow changes during the import
    QObject::connect(&page->controller(), &BuilderController::workspaceChanged, page.get(), [&] {
        if (auto *creating = page->findChild<QProgressDialog *>("alteryxCreateProgress");
            creating && creating->isVisible())
            seen.append(creating->labelText());
    });
    coordinator()->importFile(test::fixturesDir() + "/alteryx/expression_checks.yxmd");
    ASSERT_TRUE(waitFor([&] { return !coordinator()->converting(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return page->controller().flow().flowName == "Checks"; }, 20000));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().startsWith("Creating the flow \u201CChecks\u201D from ")) << seen.first().toStdString();
    auto *left = page->findChild<QProgressDialog *>("alteryxCreateProgress");
    EXPECT_TRUE(!left || !left->isVisible());
}

// A large workflow is created off the window's thread: the window keeps painting under the dialog, which
// stays up until the flow is there, and the user's clicks meanwhile go nowhere but the dialog.
TEST_F(AlteryxImportPage, TheWindowKeepsPaintingWhileALargeFlowIsCreated) {
    // Branches of a typed Text Input, each followed by a chain of row tools: a few hundred tools whose
    // fields are typed from the tables the import creates.
    constexpr int kBranches = 30, kChain = 9;
    QString nodes, connections;
    const QStringList plugins{"Formula.Formula", "Sort.Sort", "Filter.Filter"};
    int id = 0;
    for (int b = 0; b < kBranches; ++b) {
        const int input = ++id;
        nodes +=
            QString(R"(<Node ToolID="%1"><GuiSettings Plugin="AlteryxBasePluginsGui.TextInput.TextInput">)"
                    R"(<Position x="0" y="%2"/></GuiSettings><Properties><Configuration><NumRows value="2"/>)"
                    R"(<Fields><Field name="Region"/><Field name="Target"/></Fields><Data>)"
                    R"(<r><c>East</c><c>%1</c></r><r><c>West</c><c>20</c></r></Data></Configuration>)"
                    R"(<MetaInfo connection="Output"><RecordInfo><Field name="Region" size="254" type="V_WString"/>)"
                    R"(<Field name="Target" type="Int32"/></RecordInfo></MetaInfo></Properties></Node>)")
                .arg(input)
                .arg(b * 100);
        int previous = input;
        QString previousOutput = "Output";
        for (int c = 0; c < kChain; ++c) {
            const int tool = ++id;
            const QString &plugin = plugins.at(c % plugins.size());
            const QString configuration =
                c % 3 == 0 ? QString(R"(<FormulaFields><FormulaField expression="[Target] * %1" field="F%1" )"
                                     R"(size="8" type="Double"/></FormulaFields>)")
                                 .arg(c)
                : c % 3 == 1 ? QString(R"(<SortInfo><Field field="Target" order="Descending"/></SortInfo>)")
                             : QString(R"(<Mode>Custom</Mode><Expression>[Target] &gt; %1</Expression>)").arg(c);
            nodes += QString(R"(<Node ToolID="%1"><GuiSettings Plugin="AlteryxBasePluginsGui.%2">)"
                             R"(<Position x="%3" y="%4"/></GuiSettings><Properties><Configuration>%5)"
                             R"(</Configuration></Properties></Node>)")
                         .arg(tool)
                         .arg(plugin)
                         .arg((c + 1) * 100)
                         .arg(b * 100)
                         .arg(configuration);
            connections += QString(R"(<Connection><Origin ToolID="%1" Connection="%3"/>)"
                                   R"(<Destination ToolID="%2" Connection="Input"/></Connection>)")
                               .arg(previous)
                               .arg(tool)
                               .arg(previousOutput);
            previous = tool;
            previousOutput = plugin == "Filter.Filter" ? "True" : "Output";
        }
    }
    QTemporaryDir dir;
    const QString path = kto::testing::writeBytes(
        dir.filePath("large.yxmd"), (R"(<?xml version="1.0"?><AlteryxDocument yxmdVer="2020.1"><Nodes>)" + nodes +
                                     "</Nodes><Connections>" + connections + "</Connections></AlteryxDocument>")
                                        .toUtf8());

    // The longest gap between two turns of a 10 ms timer, from the name's confirmation to the flow.
    QElapsedTimer clock;
    qint64 last = 0, worstGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QString shown; // the dialog's text, as the window shows it between two turns
    Qt::WindowModality modality = Qt::NonModal;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstGap = std::max(worstGap, clock.elapsed() - last);
        last = clock.elapsed();
        if (auto *dialog = page->findChild<QProgressDialog *>("alteryxCreateProgress"); dialog && dialog->isVisible()) {
            shown = dialog->labelText();
            modality = dialog->windowModality();
        }
    });
    whenModal<AlteryxImportNameDialog>([&](AlteryxImportNameDialog *d) {
        d->field()->setText("Large");
        d->findChild<QPushButton *>("importButton")->click();
        clock.start();
        ticker.start();
    });
    coordinator()->importFile(path);
    ASSERT_TRUE(waitFor([&] { return !coordinator()->converting(); }, 60000));
    const qint64 took = clock.elapsed();
    ticker.stop();
    worstGap = std::max(worstGap, took - last); // up to the end, which a blocked window reaches without a turn
    EXPECT_EQ(shown, QString("Creating the flow \u201CLarge\u201D from %1 task(s) …").arg(kBranches * (kChain + 1)));
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(page->controller().flow().flowName, "Large");
    EXPECT_EQ(page->controller().flow().tasks.size(), kBranches * (kChain + 1));
    EXPECT_TRUE(page->controller().flow().saved);
    auto *left = page->findChild<QProgressDialog *>("alteryxCreateProgress");
    EXPECT_TRUE(!left || !left->isVisible());
    // Blocked, the window misses nearly every turn of the creation; a loaded machine can still hold one turn
    // back for a part of it, and the page's take-over of the flow and its save run on the window's thread.
    EXPECT_LT(worstGap, took * 3 / 5) << "the window was not painted for " << worstGap << " ms of " << took << " ms";
}

// The flow's creation is stopped by the dialog's Cancel, or by closing the window (as File > Exit and a stop
// signal do): the dialog goes at once and the window answers, the work takes back the flow's row and the
// Text Input tables it made, and the page shows what it showed before; a closed window closes once that
// is done. The engine is held while the creation starts, so the stop comes before the work has finished.
TEST_F(AlteryxImportPage, CancellingTheFlowsCreationLeavesThePageAndProjectAsTheyWere) {
    enum class Stop { cancelButton, closeWindow };
    for (const Stop stop : {Stop::cancelButton, Stop::closeWindow}) {
        SCOPED_TRACE(stop == Stop::cancelButton ? "Cancel" : "close");
        page->show();
        const std::optional<QString> flowName = page->controller().flow().flowName;
        const qsizetype tasks = page->controller().flow().tasks.size();
        const auto count = [&](const char *sql) { return manager.query(sql).first().values().first().toLongLong(); };
        const qint64 flows = count("SELECT count(*) FROM kto_meta.flows");
        const qint64 tables = count("SELECT count(*) FROM duckdb_tables()");
        std::unique_ptr<test::BusyEngine> busy;
        whenModal<AlteryxImportNameDialog>([&](AlteryxImportNameDialog *d) {
            d->field()->setText("Stopped");
            busy = std::make_unique<test::BusyEngine>(manager, 20000);
            d->findChild<QPushButton *>("importButton")->click();
        });
        coordinator()->importFile(test::fixturesDir() + "/alteryx/whole_workflow.yxmd");
        QPointer<QProgressDialog> creating;
        ASSERT_TRUE(waitFor(
            [&] {
                creating = page->findChild<QProgressDialog *>("alteryxCreateProgress");
                return creating && creating->isVisible();
            },
            20000));
        if (stop == Stop::cancelButton) {
            auto *cancel = creating->findChild<QPushButton *>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), "Cancel");
            QTest::mouseClick(cancel, Qt::LeftButton);
        } else {
            EXPECT_FALSE(page->close()); // refused until the work has taken itself back
        }
        EXPECT_TRUE(!creating || !creating->isVisible());
        EXPECT_TRUE(coordinator()->converting());
        busy->release();
        ASSERT_TRUE(waitFor([&] { return !coordinator()->converting(); }, 20000));
        EXPECT_EQ(page->controller().flow().flowName, flowName);
        EXPECT_EQ(page->controller().flow().tasks.size(), tasks);
        EXPECT_EQ(count("SELECT count(*) FROM kto_meta.flows"), flows);
        EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables()"), tables);
        if (stop == Stop::closeWindow)
            EXPECT_TRUE(waitFor([&] { return !page->isVisible(); }, 5000));
    }
}

// The review panel steps aside while a run's "SQL Script Failed" dialog is over the canvas, so it never
// covers the dialog, which names the statement that failed in the flow's whole script, and comes back once
// the dialog is closed.
TEST_F(AlteryxImportPage, TheReviewStepsAsideForARunsFailureDialog) {
    whenModal<AlteryxImportNameDialog>(
        [](AlteryxImportNameDialog *d) { d->findChild<QPushButton *>("importButton")->click(); });
    // The conversion leaves the window's thread free, under a progress dialog that says what is going on.
    coordinator()->importFile(test::fixturesDir() + "/alteryx/expression_checks.yxmd");
    EXPECT_TRUE(coordinator()->converting());
    auto *progress = page->findChild<QProgressDialog *>("alteryxConvertProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->labelText(), "Converting expression_checks.yxmd …");
    ASSERT_TRUE(waitFor([&] { return !coordinator()->converting(); }, 20000));
    ASSERT_TRUE(waitFor([&] {
        auto *left = page->findChild<QProgressDialog *>("alteryxConvertProgress");
        return !left || !left->isVisible();
    }));
    QPointer<AlteryxImportReviewPanel> panel = coordinator()->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    page->controller().runCode(); // the Run button's command
    ScriptFailureDialog *failure = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<ScriptFailureDialog *>(w); dialog && dialog->isVisible())
                    failure = dialog;
            return failure != nullptr;
        },
        20000));
    // After the Open Table's check, in the converted flow's second step.
    EXPECT_TRUE(failure->headline().startsWith("Flow failed at task \"")) << failure->headline().toStdString();
    EXPECT_TRUE(failure->headline().endsWith("\" (statement 2)")) << failure->headline().toStdString();
    EXPECT_TRUE(failure->errorText().startsWith("Statement 2: ")) << failure->errorText().toStdString();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(failure->findChild<QPushButton *>("failureOk"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible(); }, 3000));
}
