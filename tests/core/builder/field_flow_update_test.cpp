// The field flow update dialogs' lists, and their OK on a real flow: one undo step that takes over the
// delivered fields and carries them downstream.

#include "../project/project_fixture.h"
#include "builder/builder_controller.h"
#include "builder/field_flow_update.h"
#include "editors/task_edit_apply.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

AclField field(const QString &name, const QString &type = "Character", std::optional<int> decimals = std::nullopt) {
    return AclField(name, type, 0, 10, decimals);
}

QStringList names(const FieldList &fields) {
    QStringList out;
    for (const AclField &f : fields)
        out << f.name();
    return out;
}

RaruzazizTask task(const QString &id, const QString &type, const QString &name, const QString &inputData = {}) {
    return RaruzazizTask({.id = id, .type = type, .name = name, .inputData = inputData});
}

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

} // namespace

TEST(FieldFlowUpdatePlan, SectionsOfAOneInputTask) {
    RaruzazizTask source = task("s", "Open Table", "Task001");
    source.setOutputFields(
        {field("id", "Numeric", 0), field("Name"), field("skip", "Ignore"), field("amount", "Numeric", 2)});
    struct Case {
        const char *what;
        QStringList inputs;
        FieldList current;
        QStringList matching, removed, added, proposed;
    } cases[] = {
        {"changes by exact name",
         {"s"},
         {field("id"), field("name"), field("skip")},
         {"id"},
         {"name", "skip"},
         {"Name", "amount"},
         {"id", "Name", "amount"}},
        {"identical names: only matching",
         {"s"},
         {field("id"), field("Name"), field("amount")},
         {"id", "Name", "amount"},
         {},
         {},
         {"id", "Name", "amount"}},
        {"no input connection proposes nothing", {}, {field("id")}, {}, {"id"}, {}, {}},
        {"a missing source proposes nothing", {"gone"}, {field("id")}, {}, {"id"}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RaruzazizTask target = task("t", "Sort Data", "Task002");
        target.inputConnections = c.inputs;
        target.setPrimaryInputFields(c.current);
        const FieldFlowUpdatePlan plan = fieldFlowUpdatePlan(target, {source, target});
        EXPECT_EQ(names(plan.matching), c.matching);
        EXPECT_EQ(names(plan.removed), c.removed);
        EXPECT_EQ(names(plan.added), c.added);
        EXPECT_EQ(names(plan.proposed), c.proposed);
    }
    EXPECT_EQ(fieldFlowTypeText(field("amount", "Numeric", 2)), " (Numeric, 2 decimals)");
    EXPECT_EQ(fieldFlowTypeText(field("amount", "Numeric")), " (Numeric)");
    EXPECT_TRUE(usesTwoInputFieldUpdate(task("j", "Join Table", "J")));
    EXPECT_TRUE(usesTwoInputFieldUpdate(task("f", "Find and Replace", "F")));
    EXPECT_FALSE(usesTwoInputFieldUpdate(task("x", "Sort Data", "S")));
}

TEST(FieldFlowUpdatePlan, JoinSidesCategoriesAndLabels) {
    RaruzazizTask left = task("l", "Open Table", "Customers", "customers");
    left.setOutputFields(
        {field("id", "Numeric", 0), field("amount", "Numeric", 4), field("name", "Character"), field("new")});
    RaruzazizTask right = task("r", "Extract Data", "Orders");
    right.setOutputFields({field("id", "Numeric", 0)});
    RaruzazizTask join = task("j", "Join Table", "Task003");
    join.inputConnections = {"l", "r"};
    // Length alone changes nothing; decimals do.
    join.inputFieldLists = {
        {AclField("id", "Numeric", 0, 99, 0), field("amount", "Numeric", 2), field("name"), field("old")},
        {field("id", "Numeric", 0)}};
    join.incomingComparisonFields.insert("r", {field("id", "Numeric", 0)});

    const JoinFieldUpdatePlan quindle = joinFieldUpdatePlan(join, {left, right, join}, true);
    EXPECT_EQ(quindle.intro, "The incoming fields for \"Task003\" have changed:");
    EXPECT_EQ(quindle.first.heading, "Left Table: Customers (customers)");
    EXPECT_EQ(names(quindle.first.unchanged), (QStringList{"id", "name"}));
    ASSERT_EQ(quindle.first.typeChanged.size(), 1);
    EXPECT_EQ(joinTypeChangedLine(quindle.first.typeChanged.first().first, quindle.first.typeChanged.first().second),
              "• amount (Numeric(2) → Numeric(4))");
    EXPECT_EQ(names(quindle.first.removed), QStringList{"old"});
    EXPECT_EQ(names(quindle.first.added), QStringList{"new"});
    EXPECT_FALSE(quindle.first.noChangesDetected());
    EXPECT_EQ(quindle.second.heading, "Right Table: Orders");
    EXPECT_TRUE(quindle.second.noChangesDetected());

    join.inputConnections = {"l"};
    const JoinFieldUpdatePlan acl = joinFieldUpdatePlan(join, {left, right, join}, false);
    EXPECT_TRUE(acl.first.heading.startsWith("Primary Table: "));
    EXPECT_TRUE(acl.second.sourceId.isEmpty()) << "no table connected";
    EXPECT_EQ(acl.second.heading, "Secondary Table");
    EXPECT_EQ(joinTypeChangedLine(field("x", "Numeric", 0), field("x", "Character")), "• x (Numeric → Character)");
}

class FieldFlowUpdateControllerTest : public ProjectFixture {
protected:
    QuietDialogs dialogs;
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
        exportTask = page->addTask(
            {.type = "Export Data", .position = {400, 0}, .name = "Out", .inputData = "csv|/reports/out|||,|\""});
        page->connectTasks(source, sort);
        page->connectTasks(sort, exportTask);
        // The source now reads another table: the sort keeps its old fields and needs attention.
        ASSERT_TRUE(page->applyTaskEdit(source, {.title = "Other codes", .configuration = "Other"}));
    }
    const RaruzazizTask &at(const QString &id) { return *page->flow().task(id); }
};

TEST_F(FieldFlowUpdateControllerTest, OkTakesTheDeliveredFieldsOnInOneUndoStep) {
    ASSERT_EQ(at(sort).fieldPropagationStatus, kFieldFlowNeedsAttention);
    const FieldFlowUpdatePlan plan = fieldFlowUpdatePlan(at(sort), page->flow().tasks);
    EXPECT_EQ(names(plan.removed), (QStringList{"id", "amount"}));
    EXPECT_EQ(names(plan.added), QStringList{"code"});
    EXPECT_EQ(names(at(sort).getPrimaryInputFields()), (QStringList{"id", "amount"})) << "nothing changes before OK";

    ASSERT_EQ(at(exportTask).fieldPropagationStatus, kFieldFlowComplete);
    ASSERT_TRUE(page->applyFieldFlowUpdate(sort));
    EXPECT_EQ(names(at(sort).getPrimaryInputFields()), QStringList{"code"});
    EXPECT_EQ(at(sort).fieldPropagationStatus, kFieldFlowComplete);
    // Carried downstream: the export's fields now differ by name, so it asks for its own update.
    EXPECT_EQ(at(exportTask).fieldPropagationStatus, kFieldFlowNeedsAttention);
    ASSERT_TRUE(page->applyFieldFlowUpdate(exportTask));
    EXPECT_EQ(names(at(exportTask).getPrimaryInputFields()), QStringList{"code"});
    page->undo();
    EXPECT_FALSE(page->flow().saved);

    page->undo();
    EXPECT_EQ(names(at(sort).getPrimaryInputFields()), (QStringList{"id", "amount"})) << "one undo step";
    EXPECT_EQ(at(sort).fieldPropagationStatus, kFieldFlowNeedsAttention);
    EXPECT_FALSE(page->applyFieldFlowUpdate("gone"));
    EXPECT_FALSE(page->acceptJoinFieldUpdate("gone"));
}
