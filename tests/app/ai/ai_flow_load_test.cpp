// A flow proposed in the chat loads as a new flow of the project, after its name and, for tasks that act
// outside the project, after the user's confirmation.

#include "../editors/editor_dialog_fixture.h"
#include "ai/ai_flow_proposal.h"
#include "builder/flow_name_dialog.h"

#include <QLineEdit>

using namespace kto;
using test::whenModal;

namespace {

// Each test hands a two-task proposal to loadWorkflowFromChatbot and compares the open flow and
// the session's flow count before and after. The name dialog is modal, so answerName has to be
// armed before the load call that opens it. The callback given to the load plays the user's
// confirmation, and its return value decides whether the load goes on. Both arguments here are
// pasted raw into the JSON text, so a quote or backslash in them must come already escaped.
Json proposedFlow(const std::string &secondType, const std::string &secondInput) {
    return Json::parse(R"({"workflowName":"Dups","tasks":[
        {"id":"1","type":"Open Table","name":"Task001","inputData":"Sales","position":{"x":10,"y":10}},
        {"id":"2","type":")" +
                       secondType + R"(","name":"Task002","inputData":")" + secondInput +
                       R"(","position":{"x":200,"y":10}}],
        "connections":[{"from":"1","to":"2"}]})");
}

class AiFlowLoadTest : public test::EditorDialogTest {
protected:
    // The handler runs after this method has returned, which is why it captures by value. With
    // accept false the name is ignored and the dialog is cancelled.
    void answerName(const QString &name, bool accept = true) {
        whenModal<FlowNameDialog>([name, accept](FlowNameDialog *d) {
            if (!accept) {
                d->reject();
                return;
            }
            d->field()->setText(name);
            d->findChild<QPushButton *>("acceptButton")->click();
        });
    }
    int flowRows() { return int(controller().session().flows.size()); }
};

} // namespace

TEST_F(AiFlowLoadTest, AProposedFlowBecomesANewStoredFlow) {
    const int before = flowRows();
    answerName("Duplicates check");
    int asked = 0;
    EXPECT_TRUE(controller().loadWorkflowFromChatbot(proposedFlow("Count", ""), [&](const AiFlowProposal &) {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 0) << "nothing here acts outside the project";
    EXPECT_EQ(controller().flow().flowName, "Duplicates check");
    EXPECT_EQ(controller().flow().tasks.size(), 2);
    EXPECT_EQ(flowRows(), before + 1);
    EXPECT_TRUE(controller().flow().saved);

    // A cancelled name dialog makes the load return false, and the count stays at the one flow
    // added above. The empty callback is enough because Count asks for no confirmation.
    answerName({}, false);
    EXPECT_FALSE(controller().loadWorkflowFromChatbot(proposedFlow("Count", ""), {}));
    EXPECT_EQ(flowRows(), before + 1);
}

TEST_F(AiFlowLoadTest, TasksThatActOutsideTheProjectNeedTheUsersYes) {
    const int before = flowRows();
    QString shown;
    answerName("Export it");
    EXPECT_FALSE(controller().loadWorkflowFromChatbot(proposedFlow("Export Data", "CSV|/tmp/out.csv"),
                                                      [&](const AiFlowProposal &proposal) {
                                                          shown = aiFlowLoadConfirmationText(proposal);
                                                          return false;
                                                      }));
    EXPECT_TRUE(shown.contains("Task002 (Export Data")) << shown.toStdString();
    EXPECT_EQ(flowRows(), before) << "a refused flow leaves nothing behind";
    EXPECT_NE(controller().flow().flowName, "Export it");

    // The handler is armed again for the second load. The same proposal, now confirmed, takes the
    // name that the refused one left free.
    answerName("Export it");
    EXPECT_TRUE(controller().loadWorkflowFromChatbot(proposedFlow("Export Data", "CSV|/tmp/out.csv"),
                                                     [](const AiFlowProposal &) { return true; }));
    EXPECT_EQ(controller().flow().flowName, "Export it");
}

TEST_F(AiFlowLoadTest, AFlowThatFailsTheChecksIsNotLoaded) {
    const int before = flowRows();
    answerName("Broken");
    // Here tasks is a string where a list of tasks belongs.
    EXPECT_FALSE(controller().loadWorkflowFromChatbot(Json{{"workflowName", "x"}, {"tasks", "nope"}}, {}));
    EXPECT_EQ(flowRows(), before);
    EXPECT_FALSE(notices.isEmpty());
}
