#pragma once

// A builder page over a fresh Korvel project with one flow, for opening task editors off screen.

#include "../builder/builder_page_fixture.h"
#include "../shell/modal_helper.h"
#include "builder/builder_controller.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "history/history_manager.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace kto::test {

class EditorDialogTest : public BuilderPageFixture {
protected:
    QStringList notices;
    // An editor that opens after its watch gave up would hold the suite until CTest's limit, for every
    // case; this fails the case and closes it instead.
    ModalWatchdog unansweredEditor{120000};

    void SetUp() override {
        TempAppSupport::SetUp();
        ASSERT_NO_FATAL_FAILURE(openPage({1200, 800}));
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 2.5, 'North'), (2, 7.0, 'South'), "
                        "(3, 1.25, 'North')) t(id, amount, region)");
        whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("Edits");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->controller().newFlow();
        ASSERT_TRUE(page->controller().flow().flowId);
        QObject::connect(&page->controller(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
    }
    BuilderController &controller() { return page->controller(); }
    RaruzazizTask *task(const QString &id) { return const_cast<RaruzazizTask *>(controller().flow().task(id)); }
    static QPushButton *button(QWidget *dialog, const char *name) { return dialog->findChild<QPushButton *>(name); }
    // Lets the editor handle what a click queued (list rows are redrawn after the click).
    static void settle() { QCoreApplication::processEvents(); }

    // An Open Table over Sales and a task of the given type fed by it, with the fields propagated.
    QString addFedTask(const QString &type, const QString &name, const QString &inputData = {}) {
        const QString source = controller().addTask({.type = "Open Table",
                                                     .position = {0, 0},
                                                     .name = "Source",
                                                     .inputData = "Sales",
                                                     .outputTableName = "Sales"});
        FieldList fields{AclField("id", "Numeric", 1, 4), AclField("amount", "Numeric", 5, 8, 2),
                         AclField("region", "Character", 13, 20)};
        task(source)->setOutputFields(fields);
        QString id = controller().addTask({.type = type, .position = {200, 0}, .name = name, .inputData = inputData});
        controller().connectTasks(source, id);
        if (task(id)->getPrimaryInputFields().isEmpty())
            task(id)->setPrimaryInputFields(fields);
        return id;
    }
};

} // namespace kto::test
