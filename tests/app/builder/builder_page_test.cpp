#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/execution_order_dialog.h"
#include "builder/flow_name_dialog.h"
#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

using namespace kto;
using test::waitFor;
using test::whenModal;

namespace {

class BuilderPageTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QString path;

    void SetUp() override {
        TempAppSupport::SetUp();
        path = service->createProject(projects.path(), "Sales");
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
        page->resize(1200, 700);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
    }
    void TearDown() override {
        page.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    QPushButton *button(const QString &name) { return page->findChild<QPushButton *>(name); }
    QString flowLabel() { return page->findChild<QLabel *>("flowLabel")->text(); }
    void createFlow(const QString &name) {
        whenModal<FlowNameDialog>([name](FlowNameDialog *d) {
            d->field()->setText(name);
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        button("newFlow")->click();
    }
};

TEST_F(BuilderPageTest, NewFlowThroughItsDialogShowsOnThePageAndInTheSidebar) {
    EXPECT_EQ(page->projectName(), "Sales");
    EXPECT_EQ(flowLabel(), "No flow open");
    EXPECT_FALSE(button("runFlow")->isEnabled()); // nothing on the canvas view yet
    createFlow("Monthly close");
    EXPECT_EQ(flowLabel(), "Flow: Monthly close");
    auto *flows = page->findChild<QListWidget *>("flowList");
    ASSERT_EQ(flows->count(), 1);
    EXPECT_EQ(flows->item(0)->text(), "Monthly close");
    EXPECT_TRUE(button("runFlow")->isEnabled());
    EXPECT_FALSE(button("stopFlow")->isEnabled());

    page->controller().addTask({.type = "Open Table", .position = {0, 0}, .name = "Sales"});
    EXPECT_EQ(flowLabel(), "Flow: Monthly close  \u2022 unsaved changes");
    auto *workspace = page->findChild<QStackedWidget *>("workspace");
    EXPECT_EQ(workspace->currentWidget(), page->findChild<QWidget *>("flowCanvas")); // the flow is on the canvas
}

TEST_F(BuilderPageTest, TheUnsavedChangesQuestionAndItsCancel) {
    createFlow("Monthly close");
    page->controller().addTask({.type = "Open Table", .position = {0, 0}, .name = "Sales"});
    QString title, text;
    QStringList buttons;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton *each : box->findChild<QDialogButtonBox *>()->buttons())
            buttons.append(each->text());
        for (QAbstractButton *each : box->buttons())
            if (each->text() == "Cancel")
                each->click();
    });
    button("newFlow")->click();
    EXPECT_EQ(title, "Unsaved Changes");
    EXPECT_EQ(text, "You have unsaved changes to your flow \"Monthly close\". Do you want to save before switching?");
    EXPECT_EQ(QSet<QString>(buttons.begin(), buttons.end()), (QSet<QString>{"Cancel", "Don't Save", "Save"}));
    EXPECT_EQ(page->controller().flow().tasks.size(), 1);
    EXPECT_EQ(page->controller().flow().flowName, "Monthly close");
}

TEST_F(BuilderPageTest, TheNameDialogRefusesABlankName) {
    FlowNameDialog dialog({"Save Workflow As", "Enter a name for the workflow:", "Workflow Name", "Old", {}}, "Save");
    EXPECT_EQ(dialog.windowTitle(), "Save Workflow As");
    EXPECT_EQ(dialog.field()->text(), "Old");
    dialog.show();
    dialog.field()->setText("   ");
    dialog.findChild<QPushButton *>("acceptButton")->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.field()->setText("  New name ");
    QMetaObject::invokeMethod(dialog.field(), "returnPressed");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.name(), "New name");
}

TEST_F(BuilderPageTest, TheTaskExecutionOrderDialogNumbersItsRows) {
    ExecutionOrderDialog dialog({{1, "Sales", "Open Table - Sales", 0xFF1E88E5u}, {2, "Big", "Extract Data", 0xFF43A047u}},
                                page.get());
    EXPECT_EQ(dialog.windowTitle(), "Task Execution Order");
    EXPECT_EQ(dialog.width(), 400);
    EXPECT_EQ(dialog.findChildren<QWidget *>("executionOrderRow").size(), 2);
    QStringList texts;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("The workflow is valid! Tasks will be executed in the following order:"));
    EXPECT_TRUE(texts.contains("Open Table - Sales"));
    EXPECT_LE(dialog.maximumHeight(), int(page->height() * 0.7) + 1);
}

} // namespace
