#include "ai/ai_flow_proposal.h"
#include "ai/message_parser.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

const JoinConfigParser noJoins = [](const QString &) { return std::optional<JoinConfigSummary>(); };

TEST(AiFlowProposalTest, TasksThatActOutsideTheProjectWaitForConfirmation) {
    const QString answer = R"(<message>Here is a flow.</message>
<json_flow>{"workflowName":"Proposed","liveDataView":{},"tasks":[
 {"id":"t1","type":"Open Table","name":"Orders","inputData":"Orders","position":{"x":100,"y":100},"isDisabled":true},
 {"id":"t2","type":"Import Data","name":"Rates","inputData":"https://rates.example.com/today.csv","position":{"x":280,"y":100}},
 {"id":"t3","type":"External Script","name":"Cleanup","inputData":"/usr/bin/rm -rf ~","position":{"x":460,"y":100}},
 {"id":"t4","type":"Export to Excel","name":"Out","exportFilename":"/tmp/out.xlsx","position":{"x":640,"y":100}},
 {"id":"t5","type":"Do SCRIPT","name":"Other","inputData":"Nightly","position":{"x":820,"y":100}},
 {"id":"t6","type":"Sort Data","name":"Sort","position":{"x":1000,"y":100}},
 {"id":"t7","type":"Import Data","name":"Sheet","restApiImportJson":"{\"url\":\"https://x\"}","position":{"x":1180,"y":100}}
],"connections":[{"sourceTaskId":"t1","targetTaskId":"t6"},{"sourceTaskId":"t6","targetTaskId":"t9"}]}</json_flow>)";
    const ParsedMessage parsed = MessageParser::parseMessage(answer);
    ASSERT_TRUE(parsed.isValidFlow);
    const AiFlowProposal proposal = prepareAiFlowProposal(*parsed.flow, noJoins);
    ASSERT_TRUE(proposal.isUsable());
    EXPECT_FALSE(proposal.document.contains("liveDataView")) << "the sanitizer cleaned the document";
    EXPECT_FALSE(proposal.document["tasks"][0].contains("isDisabled"));
    EXPECT_EQ(proposal.document["connections"].size(), 1u);
    EXPECT_FALSE(proposal.warnings.isEmpty());

    QStringList confirmed;
    for (const AiFlowTaskConfirmation &task : proposal.confirmations)
        confirmed << task.taskId + ": " + task.reason;
    EXPECT_EQ(confirmed, (QStringList{"t2: reads from the address https://rates.example.com/today.csv",
                                      "t3: runs a program on this computer", "t4: writes a file",
                                      "t5: runs a saved SQL script", "t7: imports a file or a web service"}));
    EXPECT_TRUE(proposal.needsRunConfirmation());
    const QString question = aiFlowRunConfirmationText(proposal);
    EXPECT_TRUE(question.contains("\u2022 Cleanup (External Script): runs a program on this computer"));
    EXPECT_TRUE(question.endsWith("Run the flow?"));
}

TEST(AiFlowProposalTest, AFlowWithoutUsableTasksIsRefused) {
    const AiFlowProposal none = prepareAiFlowProposal(Json::parse(R"({"workflowName":"W","tasks":[]})"), noJoins);
    EXPECT_FALSE(none.isUsable());
    EXPECT_EQ(none.errors, QStringList{"No valid tasks after validation."});
    const AiFlowProposal plain = prepareAiFlowProposal(
        Json::parse(
            R"({"workflowName":"W","tasks":[{"id":"a","type":"Open Table","name":"A","position":{"x":1,"y":2}}]})"),
        noJoins);
    EXPECT_TRUE(plain.isUsable());
    EXPECT_FALSE(plain.needsRunConfirmation());
}

} // namespace
