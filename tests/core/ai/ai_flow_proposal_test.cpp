#include "ai/ai_flow_proposal.h"
#include "ai/message_parser.h"
#include "platform/user_folders.h"

#include <QDir>

#include <QTemporaryDir>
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
    EXPECT_EQ(confirmed, (QStringList{"t2: imports from the address \"https://rates.example.com/today.csv\"",
                                      "t3: runs the program \"/usr/bin/rm -rf ~\" on this computer",
                                      "t4: writes a file", "t5: runs the saved SQL script \"Nightly\"",
                                      "t7: reads the REST API at an address its configuration does not name"}));
    EXPECT_TRUE(proposal.needsRunConfirmation());
    const QString question = aiFlowLoadConfirmationText(proposal);
    EXPECT_TRUE(question.contains("\u2022 Cleanup (External Script): runs the program \"/usr/bin/rm -rf ~\""));
    EXPECT_TRUE(question.endsWith("Load the flow? Before its first run you are asked again."));
    EXPECT_TRUE(aiFlowRunConfirmationText(proposal.confirmations).endsWith("Run the flow?"));
}

// The first run refuses a program or a written file of the answer outside the project's folder; a task the
// user has configured since is theirs.
TEST(AiFlowProposalTest, TheFirstRunRefusesTheAnswersPlacesOutsideTheProject) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString evil = outside.filePath("evil.sh");
    const QString leak = outside.filePath("flowleak.csv");
    const QString kept = project.filePath("kept.csv");
    const struct {
        QString type;
        QString proposed;
        QString current;
        QString refusal;
    } cases[] = {
        {"External Script", evil, evil, "T (External Script) runs \"" + evil + "\", outside the project's folder."},
        {"Export Data", "csv|" + leak + "|*", "csv|" + leak + "|*",
         "T (Export Data) writes to \"" + leak + "\", outside the project's folder."},
        {"Export Data", "csv|" + kept, "csv|" + kept, ""},
        {"External Script", evil, outside.filePath("mine.sh"), ""}, // the user's own choice since
        {"Do SCRIPT", "Nightly", "Nightly", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type.toStdString() + " " + c.current.toStdString());
        const std::optional<AiFlowTaskConfirmation> task = aiFlowTaskSideEffect("t", "T", c.type, c.current);
        ASSERT_TRUE(task);
        const QSet<QString> answered = c.proposed == c.current ? QSet<QString>{"t"} : QSet<QString>{};
        const QStringList refusals = aiFlowRefusals({*task}, answered, project.path());
        EXPECT_EQ(refusals, c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
    }
}

// An import of the answer that reads from the network, or names an address where a file stands, refuses
// the first run naming the address, a credential in it masked; what the user has configured since is theirs.
TEST(AiFlowProposalTest, TheFirstRunRefusesTheAnswersReadsFromAddresses) {
    QTemporaryDir project;
    const QString rates = project.filePath("rates.csv");
    const QString rest = R"({"url":"https://api.example.com/rates?api_key=K9x2Secret&page=2","tableName":"Rates",)"
                         R"("columnNames":["r"],"columnTypes":["string"]})";
    const QString sheet = R"({"spreadsheetUrl":"https://docs.google.com/spreadsheets/d/other/edit",)"
                          R"("spreadsheetId":"1AbC_d-9","sheetGid":"0","sheetName":"Rates","tableName":"Sheet",)"
                          R"("columnNames":["r"],"columnTypes":["string"]})";
    const QString remoteJson = R"({"filePath":"https://files.example.com/records.json","tableName":"Records",)"
                               R"("columnNames":["a"],"columnTypes":["string"]})";
    const struct {
        const char *label;
        QString inputData;
        RaruzazizTaskArgs configs;
        bool answers; // still as the answer proposed it
        QString named;
        QString refusal;
    } cases[] = {
        {"REST API",
         "REST_API",
         {.restApiImportJson = rest},
         true,
         "reads the REST API at the address \"https://api.example.com/rates?api_key=[REDACTED]&page=2\"",
         "T (Import Data) reads from the address \"https://api.example.com/rates?api_key=[REDACTED]&page=2\", "
         "outside the project."},
        {"REST API without an address",
         "REST_API",
         {.restApiImportJson = "{"},
         true,
         "reads the REST API at an address its configuration does not name",
         "T (Import Data) reads from a web service at an address its configuration does not name."},
        {"Google Sheets, by the id the download uses",
         "GOOGLE_SHEETS",
         {.googleSheetsImportJson = sheet},
         true,
         "downloads the Google Sheets spreadsheet at the address "
         "\"https://docs.google.com/spreadsheets/d/1AbC_d-9/edit\"",
         "T (Import Data) reads from the address \"https://docs.google.com/spreadsheets/d/1AbC_d-9/edit\", outside "
         "the project."},
        {"an address as the delimited file",
         "CSV|https://files.example.com/rates.csv|,",
         {},
         true,
         "imports from the address \"https://files.example.com/rates.csv\"",
         "T (Import Data) reads from the address \"https://files.example.com/rates.csv\", outside the project."},
        {"an address as the JSON file",
         "JSON",
         {.jsonImportJson = remoteJson},
         true,
         "imports from the address \"https://files.example.com/records.json\"",
         "T (Import Data) reads from the address \"https://files.example.com/records.json\", outside the "
         "project."},
        // No flow task holds an ODBC source: a connection text where a file stands is read as a file, one of
        // the project's folder as every relative path.
        {"an ODBC connection text",
         "DSN=Sales;UID=sa;PWD=Hunter2x",
         {},
         true,
         "imports the file \"DSN=Sales;UID=sa;PWD=[REDACTED]\"",
         ""},
        {"an ODBC connection text naming a folder above",
         "DSN=Sales;DBQ=../../etc/x;PWD=Hunter2x",
         {},
         true,
         "imports the file \"DSN=Sales;DBQ=../../etc/x;PWD=[REDACTED]\"",
         "T (Import Data) reads \"DSN=Sales;DBQ=../../etc/x;PWD=[REDACTED]\", outside the project's folder."},
        {"a delimited file inside the folder",
         "CSV|" + rates + "|,",
         {},
         true,
         "imports the file \"" + rates + "\"",
         ""},
        // A pattern inside the folder still matches whatever a link of the folder leads to.
        {"a pattern of delimited files",
         "CSV|" + QFileInfo(rates).absolutePath() + "/*/rates.csv|,",
         {},
         true,
         "imports the file \"" + QFileInfo(rates).absolutePath() + "/*/rates.csv\"",
         "T (Import Data) reads \"" + QFileInfo(rates).absolutePath() +
             "/*/rates.csv\", a pattern of file names that may reach files outside the project's folder."},
        {"a REST API the user has configured since",
         "REST_API",
         {.restApiImportJson = rest},
         false,
         "reads the REST API at the address",
         ""},
        // The run asks no service for a configuration its kind does not name.
        {"a REST configuration under another kind",
         "",
         {.restApiImportJson = rest},
         true,
         "imports a file or a web service",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        RaruzazizTaskArgs args = c.configs;
        args.id = "t";
        args.type = "Import Data";
        args.name = "T";
        args.inputData = c.inputData;
        const RaruzazizTask task(args);
        const AiFlowCheck check =
            checkAiFlow({task}, {}, c.answers ? QSet<QString>{"t"} : QSet<QString>{}, project.filePath("p.kto"));
        ASSERT_EQ(check.named.size(), 1);
        EXPECT_TRUE(check.named[0].reason.startsWith(c.named)) << check.named[0].reason.toStdString();
        EXPECT_EQ(check.refusals.join('\n').toStdString(), c.refusal.toStdString());
        const QString shown = check.named[0].reason + check.refusals.join(' ');
        EXPECT_FALSE(shown.contains("K9x2Secret") || shown.contains("Hunter2x")) << shown.toStdString();
    }
}

// The texts of a proposed flow that end up in its SQL (a filter, a formula, a condition) read files only
// inside the project's folder, never the settings and key folder, as an answer's SQL does.
TEST(AiFlowProposalTest, WhatTheFlowsStatementsWouldReadIsNamedOrRefused) {
    QTemporaryDir project;
    QTemporaryDir outside;
    const QString settings = project.filePath("settings");
    QDir().mkpath(settings);
    UserFolders::setAppSupportOverride(settings);
    const QString key = settings + "/data_protection.key";
    const QString inside = project.filePath("rates.csv");
    const QString elsewhere = outside.filePath("rates.csv");
    const auto task = [](const QString &id, const QString &type, const QString &inputData, const QString &filter = {}) {
        RaruzazizTask made(
            {.id = id, .type = type, .name = id, .icon = {}, .position = {}, .inputData = inputData, .filter = filter});
        return made;
    };
    const QList<RaruzazizTask> tasks{
        task("Sales", "Open Table", "Sales"),
        task("Keys", "Extract Data", "", "id IN (SELECT length(content) FROM read_blob('" + key + "'))"),
        task("Rate", "Define Field", "Rate|(SELECT max(r) FROM read_csv('" + inside + "'))"),
        task("Far", "Define Field", "Far|(SELECT max(r) FROM '" + elsewhere + "')"),
        task("Mine", "Define Field", "Mine|(SELECT max(r) FROM '" + elsewhere + "')"),
        task("Loaded", "Import Data", elsewhere),
    };
    const QList<TaskConnection> connections{{"Sales", "Keys"}, {"Sales", "Rate"}, {"Sales", "Far"}, {"Sales", "Mine"}};
    const QString projectFile = project.filePath("p.kto");
    // "Mine" the user has configured since: theirs.
    const AiFlowReads reads =
        aiFlowSqlReads(tasks, connections, {"Sales", "Keys", "Rate", "Far", "Loaded"}, projectFile);
    EXPECT_EQ(reads.refusals,
              (QStringList{"Keys (Extract Data) reads \"" + key + "\", outside the project's folder.",
                           "Far (Define Field) reads \"" + elsewhere + "\", outside the project's folder."}));
    ASSERT_EQ(reads.inside.size(), 1);
    EXPECT_EQ(reads.inside[0].taskName, "Rate");
    EXPECT_EQ(reads.inside[0].reason, "reads the file \"" + inside + "\"");
    UserFolders::setAppSupportOverride({});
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
