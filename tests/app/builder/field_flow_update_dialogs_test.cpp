// The field flow update dialogs over a real flow: Cancel changes nothing; OK (Accept Changes) updates
// the task once and tells the editor.

#include "../shell/modal_helper.h"
#include "builder/builder_controller.h"
#include "builder/field_flow_update_dialogs.h"
#include "editors/task_edit_apply.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Answers the controller's questions at once with fixed values, so no real window opens for them
// and the only modal dialogs in these tests are the ones being tested.
class QuietDialogs : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return QString("Flow"); }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
};

// Keeps the order of the fields, so the comparisons below check order as well as names.
QStringList names(const FieldList &fields) {
    QStringList out;
    for (const AclField &f : fields)
        out << f.name();
    return out;
}

// Brings a flow to the point where a task's fields are out of date: the sort was connected to
// "Sales", and its source was then switched to "Other". The controller is given the manager and
// the dialogs and is declared after them, so it is destroyed before they are.
class FieldFlowUpdateDialogsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    DuckDbManager manager;
    QuietDialogs dialogs;
    std::unique_ptr<BuilderController> controller;
    QWidget page;
    QString source, sort, other, join;

    void SetUp() override {
        const QString path = dir.filePath("fields.kto");
        manager.openProject(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        // The two tables share no column name, so the switch means two fields removed (id, amount)
        // and one added (code).
        manager.execute("CREATE TABLE Sales AS SELECT 1 AS id, 2.5 AS amount");
        manager.execute("CREATE TABLE Other AS SELECT 'x' AS code");
        controller = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        ASSERT_TRUE(controller->openProject(path));
        controller->newFlow();
        source = controller->addTask({.type = "Open Table",
                                      .position = {0, 0},
                                      .name = "Sales",
                                      .inputData = "Sales",
                                      .outputTableName = "Sales"});
        sort = controller->addTask({.type = "Sort Data", .position = {200, 0}, .name = "Sorted"});
        controller->connectTasks(source, sort);
        // Has to come after the connection: the sort has already taken id and amount and still
        // holds them, which gives the dialog a difference to show.
        ASSERT_TRUE(controller->applyTaskEdit(source, {.title = "Other codes", .configuration = "Other"}));
        page.show();
    }
    // Looks the task up on each call, so the checks see its state after an update or undo. The id
    // must belong to a task of the flow.
    const RaruzazizTask &at(const QString &id) { return *controller->flow().task(id); }
};

} // namespace

TEST_F(FieldFlowUpdateDialogsTest, OneInputCancelKeepsAndOkTakesTheSourceFields) {
    int updated = 0;
    QStringList titles;
    // The handler is set before the dialog is opened, because the call below returns only when it
    // is closed. The titles are copied while the dialog still exists.
    test::whenModal<UpdateFieldFlowDialog>([&](UpdateFieldFlowDialog *dialog) {
        titles = dialog->sectionTitles();
        dialog->cancelButton()->click();
    });
    showUpdateFieldFlowDialog(&page, *controller, sort, [&] { ++updated; });
    EXPECT_EQ(titles, (QStringList{"Fields Being Removed (2)", "Fields Being Added (1)"}));
    EXPECT_EQ(names(at(sort).getPrimaryInputFields()), (QStringList{"id", "amount"}));
    EXPECT_EQ(updated, 0);

    test::whenModal<UpdateFieldFlowDialog>([](UpdateFieldFlowDialog *dialog) { dialog->okButton()->click(); });
    showUpdateFieldFlowDialog(&page, *controller, sort, [&] { ++updated; });
    EXPECT_EQ(names(at(sort).getPrimaryInputFields()), QStringList{"code"});
    EXPECT_EQ(at(sort).fieldPropagationStatus, kFieldFlowComplete);
    EXPECT_EQ(updated, 1);
    // A single undo has to bring back both old fields, so the update must not be split into
    // several steps.
    controller->undo();
    EXPECT_EQ(names(at(sort).getPrimaryInputFields()), (QStringList{"id", "amount"})) << "one undo step";
}

TEST_F(FieldFlowUpdateDialogsTest, AJoinGoesToItsOwnDialogAndAcceptTakesThePendingFields) {
    other = controller->addTask({.type = "Open Table",
                                 .position = {0, 200},
                                 .name = "Codes",
                                 .inputData = "Other",
                                 .outputTableName = "Other"});
    join = controller->addTask({.type = "Join Table", .position = {400, 100}, .name = "Joined"});
    // The order of the two connections matters: the sort becomes the first input and the other
    // table the second, so its fields are looked for at index 1 below.
    controller->connectTasks(sort, join);
    controller->connectTasks(other, join);
    // A pending list for the second input, as propagation leaves it when a source changes.
    RaruzazizTask &live = const_cast<RaruzazizTask &>(at(join));
    // The key is the id of the source task. The field "extra" is not in the table "Other", so
    // finding it after Accept shows that the fields came from this pending list and not from the
    // table.
    live.incomingComparisonFields.insert(other,
                                         {AclField("code", "Character", 0, 10), AclField("extra", "Character", 0, 5)});

    QString intro;
    test::whenModal<JoinTableFieldUpdateDialog>([&](JoinTableFieldUpdateDialog *dialog) {
        // Picks the label by its first words; if none fits, "intro" stays empty and the comparison
        // fails.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text().startsWith("The incoming fields"))
                intro = label->text();
        dialog->cancelButton()->click();
    });
    int updated = 0;
    // The same function that served the sort is called for the join. The handler waits for the
    // join's own dialog type, so it answers only if the right one opens.
    showUpdateFieldFlowDialog(&page, *controller, join, [&] { ++updated; });
    EXPECT_EQ(intro, "The incoming fields for \"Joined\" have changed:");
    EXPECT_FALSE(at(join).incomingComparisonFields.isEmpty()) << "Cancel keeps the pending lists";

    test::whenModal<JoinTableFieldUpdateDialog>(
        [](JoinTableFieldUpdateDialog *dialog) { dialog->acceptButton()->click(); });
    showUpdateFieldFlowDialog(&page, *controller, join, [&] { ++updated; });
    EXPECT_TRUE(at(join).incomingComparisonFields.isEmpty());
    // Must hold before the next line reads index 1.
    ASSERT_EQ(at(join).inputFieldLists.size(), 2);
    EXPECT_EQ(names(at(join).inputFieldLists.at(1)), (QStringList{"code", "extra"}));
    // The counter runs across both calls, so 1 means that Cancel told the editor nothing and
    // Accept told it once.
    EXPECT_EQ(updated, 1);
}
