/*
 * Checks the validator in two parts: the run over a whole flow, which ends in one notice and, if
 * it succeeds, a list of tasks in execution order, and describe, which makes the text for a single
 * task. RecordingView takes the place of the screen and keeps what it was shown. The flow cases
 * sit in one table, each with a new view, so a notice or dialog from one case cannot leak into the
 * next.
 */
#include "model/flow/workflow_validator.h"
#include "core/model/qt_print.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;

namespace {

class RecordingView : public WorkflowValidationView {
public:
    void showNotice(const QString &text, NoticeTone tone, int seconds) override {
        notices.append(text);
        tones.append(tone);
        // The display time is checked here, so it holds for each notice in these tests without a
        // line in every case.
        EXPECT_EQ(seconds, 4);
    }
    void showExecutionOrder(const QList<ExecutionOrderRow> &shown) override {
        rows = shown;
        ++dialogs;
    }

    QStringList notices;
    QList<NoticeTone> tones;
    QList<ExecutionOrderRow> rows;
    int dialogs = 0;
};

// Failures reach the user with this prefix in front of the reason, so the texts are compared in
// full.
const QString kCycle = "Validation error: Exception: Workflow contains a cycle. Unable to determine execution order.";
const QString kStart = "Validation error: Exception: Workflow must start with at least one \"Open Table\", \"Import "
                       "Data\", \"Do Script\", or \"Set Variable\" task";

// A task becomes ready once all its inputs have run. In the chain o feeds e and e feeds s, so the
// order is o, e, s although s is listed first. A doubled connection must not list e twice or leave
// it waiting. An input from an unknown task never runs, so that flow is reported as a cycle, while
// a connection to an unknown task does no harm. When all tasks are on a cycle there is no valid
// start either, yet the cycle is what gets reported. Do Flow is accepted as a start, Extract Data
// is not.
TEST(WorkflowValidator, ShowsTheOrderOrTheFailure) {
    const struct {
        const char *what;
        QList<RaruzazizTask> tasks;
        QList<TaskConnection> connections;
        QString notice;
        QStringList order; // names
    } cases[] = {
        {"chain, listed out of order",
         {makeTask("s", "Summarize"), makeTask("o", "Open Table"), makeTask("e", "Extract Data")},
         {{"o", "e"}, {"e", "s"}},
         "Workflow validated successfully! The order of operations is correct.",
         {"Task o", "Task e", "Task s"}},
        {"doubled connection",
         {makeTask("o", "Open Table"), makeTask("e", "Extract Data")},
         {{"o", "e"}, {"o", "e"}},
         "Workflow validated successfully! The order of operations is correct.",
         {"Task o", "Task e"}},
        {"cycle behind a start",
         {makeTask("a", "Sort Data"), makeTask("b", "Sort Data"), makeTask("c", "Open Table")},
         {{"a", "b"}, {"b", "a"}},
         kCycle,
         {}},
        {"everything on a cycle",
         {makeTask("a", "Sort Data"), makeTask("b", "Sort Data")},
         {{"a", "b"}, {"b", "a"}},
         kCycle,
         {}},
        {"connection from no task",
         {makeTask("o", "Open Table"), makeTask("e", "Extract Data")},
         {{"ghost", "e"}},
         kCycle,
         {}},
        {"extract data start", {makeTask("e", "Extract Data")}, {}, kStart, {}},
        {"Do Flow starts",
         {makeTask("f", "Do Flow"), makeTask("x", "Sort Data")},
         {{"f", "x"}, {"x", "nowhere"}},
         "Workflow validated successfully! The order of operations is correct.",
         {"Task f", "Task x"}},
        {"no tasks", {}, {}, "No tasks to validate", {}},
    };
    for (const auto &c : cases) {
        RecordingView view;
        WorkflowValidator::validateWorkflow(c.connections, view, c.tasks);
        EXPECT_EQ(view.notices, QStringList({c.notice})) << c.what;
        QStringList names;
        for (const ExecutionOrderRow &row : view.rows) {
            names.append(row.name);
            // The name was added just before, so its size is the row's number counted from 1.
            EXPECT_EQ(row.number, names.size());
        }
        EXPECT_EQ(names, c.order) << c.what;
        // Counting the dialogs tells a failure that opens none from one that would open an empty
        // list.
        EXPECT_EQ(view.dialogs, c.order.isEmpty() ? 0 : 1) << c.what;
    }
}

// A join is described by its first two connected inputs, so the third input n of task j does not
// appear. An input shows its own configuration text if it has one, as with Orders, and otherwise
// its name, as with Sorted.
TEST(WorkflowValidator, DescribesJoinInputsAndOtherConfigurations) {
    RaruzazizTask named = makeTask("n", "Sort Data");
    named.name = "Sorted";
    const QList<RaruzazizTask> tasks = {makeTask("o", "Open Table", {}, "Orders"),
                                        makeTask("c", "Open Table", {}, "Customers"),
                                        named,
                                        makeTask("j", "Join Table"),
                                        makeTask("k", "Join Table"),
                                        makeTask("x", "Extract Data", {}, "Amount > 3")};
    // Task k has one input from a task that does not exist; it is passed over, and no gap is left
    // in the text.
    const QList<TaskConnection> three = {{"o", "j"}, {"c", "j"}, {"n", "j"}, {"ghost", "k"}, {"n", "k"}};
    EXPECT_EQ(WorkflowValidator::describe(tasks[3], tasks, three), "Join Table - Orders, Customers");
    EXPECT_EQ(WorkflowValidator::describe(tasks[4], tasks, three), "Join Table - Sorted");
    EXPECT_EQ(WorkflowValidator::describe(tasks[4], tasks, {}), "Join Table");
    EXPECT_EQ(WorkflowValidator::describe(tasks[5], tasks, {}), "Extract Data - Amount > 3");
    // Outside a join the task's name is not used: without a configuration only the type remains.
    EXPECT_EQ(WorkflowValidator::describe(tasks[2], tasks, {}), "Sort Data");
}

} // namespace
