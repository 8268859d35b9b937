// The empty-canvas prompt follows the flow: shown on an empty canvas of an open project, gone with the
// first task and back with the last one deleted.

#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "tour/animated_drag_prompt.h"

#include <QPushButton>
#include <QTemporaryDir>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class AnimatedDragPromptTest : public test::TempAppSupport {};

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

} // namespace
