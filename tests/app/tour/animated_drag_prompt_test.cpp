// The empty-canvas prompt follows the flow: shown on an empty canvas of an open project, gone with the
// first task and back with the last one deleted.

#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "canvas/canvas_payload.h"
#include "canvas/flow_canvas.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "tour/animated_drag_prompt.h"

#include <QApplication>
#include <QDropEvent>
#include <QLineF>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class AnimatedDragPromptTest : public test::TempAppSupport {};

// A drag from the task ribbon let go at a point of the window, delivered as the window delivers it: to the
// widget under the pointer, or the nearest of its parents that takes drops. False when none takes it.
bool dropRibbonEntryAt(QWidget &window, const QPoint &at, const QString &json) {
    QWidget *target = window.childAt(at);
    while (target && !target->isWindow() && !target->acceptDrops())
        target = target->parentWidget();
    if (!target || !target->acceptDrops())
        return false;
    QMimeData mime;
    mime.setData(QString::fromLatin1(kCanvasEntryMimeType), json.toUtf8());
    const QPoint local = target->mapFrom(&window, at);
    QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(local), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TEST_F(AnimatedDragPromptTest, ShowsOnAnEmptyCanvasOfAnOpenProjectOnly) {
    test::ModalWatchdog watchdog(20000);
    QTemporaryDir projects;
    DuckDbManager manager;
    auto service = std::make_shared<DuckDbProjectFileService>(manager);
    BuilderPage page(AppMode::Quindle, manager, service);
    page.resize(1200, 700);
    page.show();
    auto *prompt = page.findChild<AnimatedDragPrompt *>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(prompt->isVisible()) << "no project";
    ASSERT_TRUE(page.controller().openProject(service->createProject(projects.path(), "Prompt")));
    EXPECT_FALSE(prompt->isVisible()) << "the blank view";
    whenModal<FlowNameDialog>([](FlowNameDialog *dialog) {
        dialog->field()->setText("Empty");
        dialog->findChild<QPushButton *>("acceptButton")->click();
    });
    page.runCommand(FrameCommand::newVisualFlow);
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_LE(prompt->width(), 532);
    EXPECT_TRUE(waitFor([&] { return prompt->cardOpacity() > 0.56; }, 3000)) << "it pulses";
    const QString id = page.controller().addCanvasTask("Sort Data", {0, 0});
    EXPECT_FALSE(prompt->isVisible());
    page.controller().deleteTasks({id});
    EXPECT_TRUE(prompt->isVisible());
    page.controller().saveFlow();
    page.controller().closeCurrentViewToBlank();
    EXPECT_FALSE(prompt->isVisible());
}

// The card stands where its hints send the user: a task dragged from the ribbon and let go over it lands on
// the canvas beneath, where the pointer was, instead of vanishing.
TEST_F(AnimatedDragPromptTest, ATaskDroppedOnTheCardLandsOnTheCanvas) {
    test::ModalWatchdog watchdog(20000);
    QTemporaryDir projects;
    DuckDbManager manager;
    auto service = std::make_shared<DuckDbProjectFileService>(manager);
    BuilderPage page(AppMode::Quindle, manager, service);
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(page.controller().openProject(service->createProject(projects.path(), "Prompt")));
    whenModal<FlowNameDialog>([](FlowNameDialog *dialog) {
        dialog->field()->setText("Dropped");
        dialog->findChild<QPushButton *>("acceptButton")->click();
    });
    page.runCommand(FrameCommand::newVisualFlow);
    auto *prompt = page.findChild<AnimatedDragPrompt *>();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(prompt->isVisible());

    const QPoint onCard = prompt->mapTo(&page, prompt->rect().center());
    ASSERT_EQ(page.childAt(onCard) == prompt || prompt->isAncestorOf(page.childAt(onCard)), true);
    EXPECT_TRUE(dropRibbonEntryAt(page, onCard, R"({"name":"Import Data","icon":"upload","color":4280391411})"))
        << "the card swallowed the drop";
    ASSERT_EQ(page.controller().flow().tasks.size(), 1);
    EXPECT_EQ(page.controller().flow().tasks.first().type, "Import Data");
    QWidget *surface = page.findChild<FlowCanvas *>()->surface();
    const QPointF dropped = surface->mapFrom(&page, onCard);
    EXPECT_LT(QLineF(page.controller().flow().tasks.first().position, dropped).length(), 120)
        << "the task landed away from the pointer";
    EXPECT_FALSE(prompt->isVisible());
}

} // namespace
