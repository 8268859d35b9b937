// The chat panel driven as a user would, against a loopback server that plays an Ollama model.

#include "ai/chatbot_composer.h"
#include "ai/chatbot_views.h"
#include "ai/chatbot_window.h"
#include "ai_screen_support.h"
#include "project/duckdb_manager.h"
#include "app/shell/modal_helper.h"
#include "support/loopback_http_server.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::LoopbackHttpServer;

namespace {

std::string ollamaAnswer(const std::string &content) {
    return Json{{"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}}.dump();
}

class ChatbotWindowTest : public ::testing::Test {
protected:
    DuckDbManager manager;
    QWidget page;
    ChatbotInputs inputs;
    std::atomic<int> delayMs{0};
    // Holds the answer back until the test has seen the panel waiting for it: on a loaded machine the
    // project description's thread and a quick answer could otherwise both land in one event loop pass.
    std::atomic<bool> holdAnswer{false};
    std::string answer = ollamaAnswer("Hello from the model");
    int status = 200;
    QStringList created;
    QList<SqlErrorAiSuggestion> applied;
    bool applyWorks = true;
    int selectionCleared = 0;
    int flowsLoaded = 0;
    std::unique_ptr<ChatbotWindow> panel;
    // Last, so it is gone first: a handler still answering a stopped request reads the members above.
    LoopbackHttpServer server;

    void SetUp() override {
        server.post("/api/chat", [this](const httplib::Request &, httplib::Response &response) {
            for (int waited = 0; holdAnswer.load() && waited < 10000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            response.status = status;
            response.set_content(answer, "application/json");
        });
        inputs.settings.aiEnabled = true;
        inputs.settings.aiProvider = AIProvider::ollama;
        inputs.settings.ollamaBaseUrl = server.base();
        inputs.sources.appMode = AppMode::Quindle;
        inputs.projectName = "Claims";
        page.resize(1200, 800);
        page.show();
    }
    void TearDown() override { AIService::setTimeouts({}); }

    void open() {
        ChatbotActions actions;
        actions.inputs = [this] { return inputs; };
        actions.loadWorkflow = [this](const Json &) { return ++flowsLoaded > 0; };
        actions.setSelectionContext = [this](const std::optional<SqlAiSelectionContext> &c) {
            inputs.sources.sqlSelectionContext = c;
            selectionCleared += c ? 0 : 1;
        };
        if (inputs.sources.appMode == AppMode::Quindle) {
            actions.createSqlScript = [this](const QString &sql) { created << sql; };
            actions.applySelectionSuggestion = [this](const SqlErrorAiSuggestion &s, const SqlAiSelectionContext &) {
                applied << s;
                return applyWorks;
            };
        }
        panel = std::make_unique<ChatbotWindow>(manager, actions, &page);
        panel->setPanelVisible(true);
    }
    // Types the question and presses the button, as a user does; waits for the answer or the time.
    void ask(const QString &question, const char *button = "chatSendDiscussion") {
        panel->composer()->messageBox()->setPlainText(question);
        holdAnswer = true;
        panel->findChild<QPushButton *>(button)->click();
        const bool waiting = test::waitFor([&] { return panel->isLoading(); }, 10000);
        holdAnswer = false;
        ASSERT_TRUE(waiting);
    }
    bool waitAnswered() {
        return test::waitFor([&] { return !panel->isLoading(); }, 15000);
    }
};

} // namespace

TEST_F(ChatbotWindowTest, AQuestionIsShownAskedAndAnswered) {
    open();
    ask("  Which tables hold claims?  ");
    EXPECT_NE(panel->findChild<QWidget *>("chatThinkingRow"), nullptr);
    EXPECT_TRUE(panel->composer()->messageBox()->toPlainText().isEmpty());
    ASSERT_TRUE(waitAnswered());
    const QList<ChatMessage> &messages = panel->conversation().messages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].content, "Which tables hold claims?\n\nResponse requested: Discussion");
    EXPECT_EQ(messages[1].content, "Hello from the model");
    EXPECT_FALSE(messages[1].isError);

    const Json body = Json::parse(server.requests().back().body);
    const std::string request = body["messages"].back()["content"];
    EXPECT_EQ(request.rfind("<user_message>\nWhich tables hold claims?\n\nPlease provide your opinion", 0), 0u)
        << request;
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("Project: Claims"), std::string::npos);
}

TEST_F(ChatbotWindowTest, AFailingProviderShowsItsErrorAndKeepsTheQuestion) {
    status = 500;
    answer = R"({"error":"model exploded"})";
    open();
    ask("Why?");
    ASSERT_TRUE(waitAnswered());
    const ChatMessage &last = panel->conversation().messages().last();
    EXPECT_TRUE(last.isError);
    EXPECT_TRUE(last.content.startsWith("Sorry, I encountered an error: Exception: ")) << last.content.toStdString();
    EXPECT_TRUE(last.content.endsWith("\n\nPlease check your API key in settings and try again."));
    EXPECT_EQ(panel->composer()->messageBox()->toPlainText(), "Why?");
}

TEST_F(ChatbotWindowTest, StopEndsTheWaitAndTheWindowStaysResponsive) {
    delayMs = 3000;
    open();
    ask("A slow question");
    // The event loop runs while the model thinks: the test itself is driving it here.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    test::waitFor([] { return false; }, 500);
    EXPECT_GT(ticks, 5) << "a 20 ms timer, for half a second";
    auto *stop = panel->findChild<QPushButton *>("chatStop");
    ASSERT_NE(stop, nullptr);
    stop->click();
    EXPECT_FALSE(panel->isLoading());
    EXPECT_EQ(panel->composer()->messageBox()->toPlainText(), "A slow question");
    test::waitFor([] { return false; }, 300);
    EXPECT_EQ(panel->conversation().messages().size(), 1) << "a stopped answer is never added";
}

TEST_F(ChatbotWindowTest, TheSwitchedOffAssistantSendsNothing) {
    inputs.settings.aiEnabled = false;
    open();
    panel->sendWithBaggage("Hello", "", AIResponseType::discussion);
    EXPECT_TRUE(panel->conversation().messages().isEmpty());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(
        test::noticesOn(&page).contains("Turn on the AI assistant in File \u2192 AI Settings to send messages."));
}

TEST_F(ChatbotWindowTest, SqlBecomesANewScriptOnlyThroughTheDialog) {
    answer = ollamaAnswer("Here it is <sql>CREATE OR REPLACE TABLE t AS (SELECT 1);</sql>");
    open();
    test::whenModalNamed<QDialog>("sqlCodeGeneratedDialog",
                                  [](QDialog *d) { d->findChild<QPushButton *>("sqlCodeCancel")->click(); });
    ask("Make a table", "chatSendSql");
    ASSERT_TRUE(waitAnswered());
    test::waitFor([&] { return false; }, 200);
    EXPECT_TRUE(created.isEmpty()) << "Cancel creates nothing";

    test::whenModalNamed<QDialog>("sqlCodeGeneratedDialog",
                                  [](QDialog *d) { d->findChild<QPushButton *>("sqlCodeCreate")->click(); });
    ask("Again", "chatSendSql");
    ASSERT_TRUE(test::waitFor([&] { return !created.isEmpty(); }, 15000));
    EXPECT_EQ(created, QStringList{"CREATE OR REPLACE TABLE t AS (SELECT 1);"});
    const std::string request = Json::parse(server.requests().back().body)["messages"].back()["content"];
    EXPECT_NE(request.find("IMPORTANT: Respond with 100% correct DuckDB SQL only"), std::string::npos);
}

TEST_F(ChatbotWindowTest, SqlForASelectionGoesToTheEditorsReview) {
    answer = ollamaAnswer("Use a join. <sql>SELECT 2</sql>");
    inputs.sources.sqlSelectionContext = SqlAiSelectionContext{"Totals", "s1", 3, 4, "SELECT 1", 10, 18};
    open();
    ask("Fix this", "chatSendSql");
    ASSERT_TRUE(test::waitFor([&] { return !applied.isEmpty(); }, 15000));
    EXPECT_EQ(applied[0].suggestedSql, "SELECT 2");
    EXPECT_FALSE(applied[0].explanation.isEmpty());
    EXPECT_EQ(selectionCleared, 1) << "the chip goes once the review is open";
    EXPECT_TRUE(panel->conversation().messages()[0].content.startsWith("[Totals (3-4)]\n\nFix this"));

    // An editor that cannot place it offers the way out; Retry that fails again ends in the code dialog.
    applyWorks = false;
    inputs.sources.sqlSelectionContext = SqlAiSelectionContext{"Totals", "s1", 3, 4, "SELECT 1", 10, 18};
    bool codeDialog = false;
    test::whenModalNamed<QDialog>("sqlReviewFailedDialog",
                                  [](QDialog *d) { d->findChild<QPushButton *>("sqlReviewRetry")->click(); });
    test::whenModalNamed<QDialog>("sqlCodeGeneratedDialog", [&](QDialog *d) {
        codeDialog = true;
        d->reject();
    });
    ask("Fix it again", "chatSendSql");
    ASSERT_TRUE(test::waitFor([&] { return codeDialog; }, 15000));
    EXPECT_EQ(applied.size(), 3);
}

TEST_F(ChatbotWindowTest, TheAclModeOffersNoSqlAndOnlyShowsSqlAnswers) {
    inputs.sources.appMode = AppMode::ACL_Raruzaziz;
    answer = ollamaAnswer("Try ```sql\nSELECT 1\n```");
    open();
    EXPECT_TRUE(panel->findChild<QPushButton *>("chatSendSql")->isHidden());
    ask("How?");
    ASSERT_TRUE(waitAnswered());
    test::waitFor([] { return false; }, 200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(panel->conversation().messages().size(), 2);
}

TEST_F(ChatbotWindowTest, AProposedFlowIsLoadedFromItsCard) {
    answer = ollamaAnswer(R"(Here. <json_flow>{"tasks":[{"id":"1","type":"Open Table","name":"T1",
        "position":{"x":1,"y":2}}],"workflowName":""}</json_flow>)");
    open();
    ask("Build a flow", "chatSendFlow");
    ASSERT_TRUE(waitAnswered());
    auto *load = panel->findChild<QPushButton *>("chatLoadFlow");
    ASSERT_NE(load, nullptr);
    load->click();
    EXPECT_EQ(flowsLoaded, 1);
    EXPECT_TRUE(test::noticesOn(&page).contains("Workflow \"Untitled Workflow\" loaded successfully"));
    test::renderScreen(
        [this] {
            auto host = std::make_unique<QWidget>();
            host->resize(1000, 760);
            ChatbotActions actions;
            actions.inputs = [this] { return inputs; };
            auto *shown = new ChatbotWindow(manager, actions, host.get());
            host->show();
            shown->setPanelVisible(true);
            shown->composer()->messageBox()->setPlainText("Build a flow");
            holdAnswer = true;
            shown->findChild<QPushButton *>("chatSendFlow")->click();
            test::waitFor([shown] { return shown->isLoading(); }, 10000);
            holdAnswer = false;
            test::waitFor([shown] { return !shown->isLoading(); }, 15000);
            test::waitFor([] { return false; }, 400); // the slide ends
            return host;
        },
        "chat_panel");
}

// Answers of the wrong shape: prose that only says "select" opens no code dialog, and a flow answer whose
// flow cannot load says why instead of showing its text alone.
TEST_F(ChatbotWindowTest, AnswersOfTheWrongShapeOfferNothingAndSaySo) {
    const struct {
        std::string content;
        const char *button;
        QString problem; // the error message after the answer, or empty for none
    } cases[] = {
        {"First select the rows you need from Sales; then DROP TABLE Sales;", "chatSendSql", {}},
        {"Here is your flow. <json_flow>{\"workflowName\": \"W\", \"tasks\": [</json_flow>", "chatSendFlow",
         "The proposed flow cannot be loaded: its JSON could not be read as one object."},
        {R"(Here is your flow. <json_flow>{"workflowName":"W","tasks":[{"id":"1","type":"Open Table"}]}</json_flow>)",
         "chatSendFlow", "The proposed flow cannot be loaded: it needs \"workflowName\" and a list"},
    };
    test::ModalWatchdog watchdog; // a code dialog that opens fails the case instead of waiting
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        answer = ollamaAnswer(c.content);
        const qsizetype before = panel->conversation().messages().size();
        ask("Do it", c.button);
        ASSERT_TRUE(waitAnswered());
        test::waitFor([] { return false; }, 200);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no code dialog";
        EXPECT_TRUE(created.isEmpty());
        EXPECT_EQ(panel->findChild<QPushButton *>("chatLoadFlow"), nullptr);
        const QList<ChatMessage> &messages = panel->conversation().messages();
        ASSERT_EQ(messages.size(), before + (c.problem.isEmpty() ? 2 : 3));
        if (!c.problem.isEmpty()) {
            EXPECT_TRUE(messages.last().isError);
            EXPECT_TRUE(messages.last().content.startsWith(c.problem)) << messages.last().content.toStdString();
        }
    }
    EXPECT_FALSE(watchdog.fired());
}

TEST(ChatbotViews, TimestampsAndFlowCards) {
    const QDateTime now(QDate(2026, 5, 5), QTime(12, 0));
    for (const auto &[ago, text] : {std::pair{59, "Just now"}, std::pair{61 * 60, "1h ago"},
                                    std::pair{5 * 60 + 3, "5m ago"}, std::pair{23 * 3600 + 59 * 60, "23h ago"}})
        EXPECT_EQ(formatChatTimestamp(now.addSecs(-ago), now), text) << ago;
    EXPECT_EQ(formatChatTimestamp(QDateTime(QDate(2026, 5, 3), QTime(9, 5)), now), "3/5 9:05");

    Json tasks = Json::array();
    for (int i = 1; i <= 5; ++i)
        tasks.push_back({{"name", "T" + std::to_string(i)}});
    EXPECT_EQ(flowAttachmentLines(Json{{"tasks", tasks}}),
              (QStringList{"Untitled Workflow", "5 task(s)", "T1 (Unknown)", "T2 (Unknown)", "T3 (Unknown)",
                           "... and 2 more"}));
    EXPECT_EQ(flowAttachmentLines(Json{{"workflowName", "F"}, {"tasks", "x"}}), (QStringList{"F", "0 task(s)"}));
}
