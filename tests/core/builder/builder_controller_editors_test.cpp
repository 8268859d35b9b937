// The controller's side of the task editors on a real project: a save is one undo step that resets the
// run status downstream and marks the flow unsaved; a delete removes the task and joins its neighbours.

#include "../project/project_fixture.h"
#include "builder/builder_controller.h"
#include "editors/task_edit_apply.h"
#include "model/settings/app_settings.h"
#include "sqlgen/extract_append.h"
#include "propagation/field_propagation_status.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class SilentDialogs : public BuilderDialogs {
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

class BuilderControllerEditorsTest : public ProjectFixture {
protected:
    SilentDialogs dialogs;
    std::unique_ptr<BuilderController> page;
    QString source, sort, exportTask;

    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE Sales AS SELECT 1 AS id, 2.5 AS amount");
        manager.execute("CREATE TABLE Other AS SELECT 'x' AS code");
        page = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        ASSERT_TRUE(page->openProject(path));
        page->newFlow();
        source = page->addTask({.type = "Open Table",
                                .position = {0, 0},
                                .name = "Sales",
                                .inputData = "Sales",
                                .outputTableName = "Sales"});
        sort = page->addTask({.type = "Sort Data", .position = {200, 0}, .name = "Sorted"});
        exportTask = page->addTask({.type = "Export Data", .position = {400, 0}, .name = "Out"});
        page->connectTasks(source, sort);
        page->connectTasks(sort, exportTask);
    }
    const RaruzazizTask &task(const QString &id) { return *page->flow().task(id); }
};

TEST_F(BuilderControllerEditorsTest, ASaveIsOneUndoStepThatResetsTheRunStatusDownstream) {
    for (const QString &id : {source, sort, exportTask})
        const_cast<RaruzazizTask &>(task(id)).status = TaskStatus::completed;
    page->saveFlow();
    ASSERT_TRUE(page->flow().saved);
    ASSERT_TRUE(page->applyTaskEdit(sort, {.title = "Sorted by id", .configuration = "id|ASC"}));
    EXPECT_EQ(task(sort).name, "Sorted by id");
    EXPECT_EQ(task(sort).status, TaskStatus::notProcessed);
    EXPECT_EQ(task(exportTask).status, TaskStatus::notProcessed);
    EXPECT_EQ(task(source).status, TaskStatus::completed); // upstream keeps its run
    EXPECT_FALSE(page->flow().saved);
    page->undo();
    EXPECT_EQ(task(sort).name, "Sorted");
    EXPECT_EQ(task(sort).inputData, "");
    page->redo();
    EXPECT_EQ(task(sort).name, "Sorted by id");
    EXPECT_FALSE(page->applyTaskEdit("gone", {.title = "x"}));
}

TEST_F(BuilderControllerEditorsTest, OpenTableSaveLoadsTheNewTablesFieldsAndCompletesAtOnce) {
    ASSERT_TRUE(page->applyTaskEdit(source, {.title = "Other codes", .configuration = "Other"}));
    EXPECT_EQ(task(source).outputTableName, "Other");
    ASSERT_EQ(task(source).outputFieldList.size(), 1);
    EXPECT_EQ(task(source).outputFieldList.first().name(), "code");
    EXPECT_EQ(task(source).status, TaskStatus::completed);
    EXPECT_EQ(task(source).fieldPropagationStatus, kFieldFlowComplete);
    // Other field names downstream: the task there keeps its fields and asks for a field-flow update.
    ASSERT_FALSE(task(sort).inputFieldLists.isEmpty());
    EXPECT_EQ(task(sort).inputFieldLists.first().first().name(), "id");
    EXPECT_EQ(task(sort).fieldPropagationStatus, kFieldFlowNeedsAttention);
}

TEST_F(BuilderControllerEditorsTest, DeleteJoinsTheSourceToTheTargetAsOneUndoStep) {
    ASSERT_TRUE(page->deleteEditedTask(sort));
    EXPECT_EQ(page->flow().task(sort), nullptr);
    EXPECT_EQ(page->flow().connections,
              (QList<TaskConnection>{{source, exportTask, page->flow().connections.value(0).color}}));
    EXPECT_EQ(task(exportTask).inputConnections, QStringList{source});
    EXPECT_EQ(task(source).outputConnections, QStringList{exportTask});
    EXPECT_EQ(task(exportTask).inputFieldLists.size(), 1);
    page->undo();
    ASSERT_NE(page->flow().task(sort), nullptr);
    EXPECT_EQ(task(exportTask).inputConnections, QStringList{sort});
    EXPECT_FALSE(page->deleteEditedTask("gone"));
}

TEST_F(BuilderControllerEditorsTest, DeletingATaskWithSeveralInputsJoinsNothing) {
    const QString join = page->addTask({.type = "Append", .position = {200, 200}, .name = "Both"});
    const QString other =
        page->addTask({.type = "Open Table", .position = {0, 200}, .name = "Other", .inputData = "Other"});
    page->connectTasks(source, join);
    page->connectTasks(other, join);
    const QString after = page->addTask({.type = "Sort Data", .position = {400, 200}, .name = "After"});
    page->connectTasks(join, after);
    ASSERT_TRUE(page->deleteEditedTask(join));
    EXPECT_TRUE(task(after).inputConnections.isEmpty());
    EXPECT_EQ(task(other).outputConnections, QStringList{});
}

} // namespace

namespace {

TEST_F(BuilderControllerEditorsTest, AnExtractThatAppendsToADifferentTableWarnsBeforeTheSnapshot) {
    manager.execute("CREATE TABLE Archive (id VARCHAR)"); // id is a number in the extract
    QStringList warnings;
    QObject::connect(page.get(), &BuilderController::notice, [&](const QString &text, NoticeTone tone, int seconds) {
        if (tone == NoticeTone::warning && seconds == 6)
            warnings.append(text);
    });
    const QString extract = page->addTask({.type = "Extract Data", .position = {200, 100}, .name = "Keep"});
    page->connectTasks(source, extract);
    const QString appendMark = setExtractAppendMode(QString(), true);
    ASSERT_TRUE(page->applyTaskEdit(
        extract, {.title = "Keep", .configuration = "id,amount", .filter = appendMark, .outputTableName = "Archive"}));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains("Archive")) << warnings.first().toStdString();
    EXPECT_EQ(task(extract).fieldPropagationStatus, kFieldFlowNeedsAttention);

    // A table that does not exist yet, or no append: no warning.
    ASSERT_TRUE(page->applyTaskEdit(
        extract, {.title = "Keep", .configuration = "id,amount", .filter = appendMark, .outputTableName = "NotYet"}));
    ASSERT_TRUE(page->applyTaskEdit(
        extract, {.title = "Keep", .configuration = "id,amount", .filter = QString(), .outputTableName = "Archive"}));
    EXPECT_EQ(warnings.size(), 1);
}

} // namespace

namespace {

TEST_F(BuilderControllerEditorsTest, AMemberOfALoopingGroupOffersTheLoopVariablesFirst) {
    page->setFlowGroups(Json::parse(QString(R"([{"id": "grp_1", "name": "Per region", "memberTaskIds": ["%1"],
        "loop": {"mode": "distinct", "driverTable": "", "sourceColumn": ""}}])")
                                        .arg(sort)
                                        .toStdString()));
    page->prepareTaskEditor(sort);
    const QList<TaskScalarVariable> &variables = task(sort).scalarVariables;
    ASSERT_GE(variables.size(), 2);
    EXPECT_EQ(variables.at(0),
              (TaskScalarVariable{"vGroupField", "vGroupField", "grp_1", "Per region", "variable_value", "Character"}));
    EXPECT_EQ(variables.at(1).qualifiedName, "vGroupLoopOrd");
    EXPECT_EQ(variables.at(1).sourceColumnName, "loop_ordinal");
    page->prepareTaskEditor(exportTask); // not a member
    for (const TaskScalarVariable &variable : task(exportTask).scalarVariables)
        EXPECT_NE(variable.qualifiedName, "vGroupField");
}

} // namespace

namespace {

// After a save, a deletion or a duplication the whole flow is brought back in line, not only the tasks
// the operation touched: an Append elsewhere whose input lists went stale gets them again, and an Extract
// that appends to a table which no longer fits is marked quietly (no notice, unlike its own save).
TEST_F(BuilderControllerEditorsTest, EverySaveDeletionAndDuplicationKeepsTheWholeFlowsFieldsConsistent) {
    manager.execute("CREATE TABLE Archive AS SELECT * FROM Sales");
    const QString other =
        page->addTask({.type = "Open Table", .position = {0, 200}, .name = "Other", .inputData = "Other"});
    const QString both = page->addTask({.type = "Append", .position = {200, 200}, .name = "Both"});
    page->connectTasks(source, both);
    page->connectTasks(other, both);
    const QString extract = page->addTask({.type = "Extract Data", .position = {200, 100}, .name = "Keep"});
    page->connectTasks(source, extract);
    QStringList notices;
    QObject::connect(page.get(), &BuilderController::notice,
                     [&](const QString &text, NoticeTone, int) { notices.append(text); });
    ASSERT_TRUE(page->applyTaskEdit(extract, {.title = "Keep",
                                              .configuration = "id,amount",
                                              .filter = setExtractAppendMode(QString(), true),
                                              .outputTableName = "Archive"}));
    ASSERT_EQ(task(extract).fieldPropagationStatus, kFieldFlowComplete) << notices.join('\n').toStdString();
    ASSERT_EQ(task(both).inputFieldLists.size(), 2);
    // The archive changes behind the flow's back: its id is text now.
    manager.execute("DROP TABLE Archive");
    manager.execute("CREATE TABLE Archive (id VARCHAR, amount DECIMAL(2,1))");

    const struct {
        const char *operation;
        std::function<void()> run;
    } cases[] = {
        {"editor save",
         [&] { ASSERT_TRUE(page->applyTaskEdit(sort, {.title = "Sorted", .configuration = "id|ASC"})); }},
        {"duplication", [&] { ASSERT_FALSE(page->duplicateTask(sort).isEmpty()); }},
        {"deletion", [&] { ASSERT_EQ(page->deleteTasks({exportTask}), 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.operation);
        const_cast<RaruzazizTask &>(task(both)).clearInputFieldLists();
        const_cast<RaruzazizTask &>(task(extract)).fieldPropagationStatus = kFieldFlowComplete;
        notices.clear();
        c.run();
        EXPECT_EQ(task(both).inputFieldLists.size(), 2);
        EXPECT_EQ(task(extract).fieldPropagationStatus, kFieldFlowNeedsAttention);
        for (const QString &text : notices)
            EXPECT_FALSE(text.contains("Archive")) << text.toStdString();
    }
}

} // namespace

namespace {

// A Summarize whose settings are cleared gives no fields; the Sort after it, which had taken the
// Summarize's fields, holds none either (nothing stale to offer), needs attention saying why, and so
// does the export after the Sort. Set up again, the Summarize's fields come back down at once.
TEST_F(BuilderControllerEditorsTest, ATaskAfterASummarizeThatWasClearedHoldsNoStaleFields) {
    const QString summarize = page->addTask({.type = "Summarize", .position = {200, 300}, .name = "Totals"});
    const QString after = page->addTask({.type = "Sort Data", .position = {400, 300}, .name = "After"});
    const QString out = page->addTask({.type = "Export Data", .position = {600, 300}, .name = "Written"});
    page->connectTasks(source, summarize);
    page->connectTasks(summarize, after);
    page->connectTasks(after, out);
    const auto names = [](const FieldList &fields) {
        QStringList list;
        for (const AclField &field : fields)
            list.append(field.name());
        return list;
    };
    ASSERT_TRUE(page->applyTaskEdit(summarize, {.title = "Totals", .configuration = "id|amount||1"}));
    ASSERT_TRUE(page->applyFieldFlowUpdate(after));
    ASSERT_TRUE(page->applyFieldFlowUpdate(out));
    ASSERT_EQ(names(task(after).getPrimaryInputFields()), (QStringList{"id", "amount", "COUNT"}));
    ASSERT_EQ(task(after).fieldPropagationStatus, kFieldFlowComplete);
    EXPECT_EQ(FieldPropagationStatus::emptySourceNote(task(after), page->flow().tasks), std::nullopt);

    // "|||1" is what the editor saves with nothing chosen; "" a configuration never set.
    for (const QString &unset : {QStringLiteral("|||1"), QString()}) {
        SCOPED_TRACE(unset.toStdString());
        ASSERT_TRUE(page->applyTaskEdit(summarize, {.title = "Totals", .configuration = unset}));
        EXPECT_TRUE(task(summarize).getOutputFields().isEmpty());
        EXPECT_TRUE(task(after).getPrimaryInputFields().isEmpty());
        EXPECT_TRUE(task(after).getOutputFields().isEmpty());
        EXPECT_EQ(task(after).fieldPropagationStatus, kFieldFlowNeedsAttention);
        EXPECT_EQ(FieldPropagationStatus::emptySourceNote(task(after), page->flow().tasks),
                  "Totals (Summarize) gives no fields, so this task has none to work with. Set up Totals first.");
        EXPECT_TRUE(task(out).getPrimaryInputFields().isEmpty());
        EXPECT_EQ(task(out).fieldPropagationStatus, kFieldFlowNeedsAttention);

        ASSERT_TRUE(page->applyTaskEdit(summarize, {.title = "Totals", .configuration = "id|amount||1"}));
        EXPECT_EQ(names(task(after).getPrimaryInputFields()), (QStringList{"id", "amount", "COUNT"}));
        EXPECT_EQ(names(task(out).getPrimaryInputFields()), (QStringList{"id", "amount", "COUNT"}));
        EXPECT_EQ(task(after).fieldPropagationStatus, kFieldFlowComplete);
    }
}

} // namespace
