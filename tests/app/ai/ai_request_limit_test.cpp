// A project with a long script: every chat and AI Explorer request stays within Max Context Tokens, the
// counter shows what was really sent, and the panel names what was left out. A loopback server plays an
// Ollama model and keeps every request it received.

#include "ai/ai_explorer_view.h"
#include "ai/chatbot_composer.h"
#include "ai/chatbot_window.h"
#include "ai/chat_conversation.h"
#include "ai_screen_support.h"
#include "app/shell/modal_helper.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/loopback_http_server.h"
#include "support/temp_app_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace kto;
using kto::testing::LoopbackHttpServer;
using test::waitFor;

namespace {

// About 170,000 characters of statements, as a script grown over years.
QString longScriptBody() {
    QString body;
    for (int i = 0; body.size() < 170'000; ++i)
        body +=
            QStringLiteral("SELECT region, SUM(amount) AS total_%1 FROM Sales GROUP BY region; -- step %1\n").arg(i);
    return body;
}

const QString kShortBody = QStringLiteral("SELECT COUNT(*) AS n FROM Sales;");

class AiRequestLimitTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    LoopbackHttpServer server;
    std::string content = "<sql>SELECT region FROM Sales</sql>";
    QString path;
    AppSettings settings;

    void SetUp() override {
        TempAppSupport::SetUp();
        DuckDbProjectFileService service(manager);
        path = service.createProject(projects.path(), "Sales");
        manager.ensureOpen(path);
        manager.execute(
            "CREATE TABLE Sales AS SELECT i AS id, i * 1.5 AS amount, 'North' AS region FROM range(20) t(i)");
        for (const auto &[id, name, body] :
             {std::tuple{"s1", "Long", longScriptBody()}, std::tuple{"s2", "Short", kShortBody}})
            manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, created_at, updated_at) "
                            "VALUES (?, ?, ?, now(), now())",
                            {QString(id), QString(name), body});
        manager.closeProject();
        server.post("/api/chat", [this](const httplib::Request &, httplib::Response &response) {
            response.set_content(Json{{"message", {{"content", content}}}}.dump(), "application/json");
        });
        settings.aiEnabled = true;
        settings.aiProvider = AIProvider::ollama;
        settings.ollamaBaseUrl = server.base();
        settings.aiMaxContextTokens = 4000;
        settings.aiMaxResponseTokens = 1000;
    }
    void TearDown() override {
        manager.closeProject();
        TempAppSupport::TearDown();
    }

    // The tokens the last request carried, as the service estimates them: every content it sent.
    int sentTokens() {
        const Json body = Json::parse(server.requests().back().body);
        int tokens = 0;
        for (const Json &message : body["messages"])
            tokens += estimateTokenCount(QString::fromStdString(message["content"].get<std::string>()));
        return tokens;
    }
    std::string sentRequest() {
        return Json::parse(server.requests().back().body)["messages"].back()["content"].get<std::string>();
    }
};

} // namespace

TEST_F(AiRequestLimitTest, ChatRequestsStayWithinTheLimitAndThePanelSaysWhatWasLeftOut) {
    QWidget page;
    page.resize(1200, 800);
    page.show();
    ChatbotInputs inputs;
    inputs.settings = settings;
    inputs.projectName = "Sales";
    inputs.sources.appMode = AppMode::Quindle;
    inputs.sources.quindleProjectPath = path;
    inputs.sources.availableTables = {"Sales"};
    inputs.sources.availableScripts = {"Long", "Short"};
    ChatbotActions actions;
    actions.inputs = [&] { return inputs; };
    actions.createSqlScript = [](const QString &) {};
    content = "Noted.";
    const struct {
        const char *button;
        int maxContext;
        QString leftOut; // the panel's note, or empty for none
        bool shortBodySent;
    } cases[] = {
        // SQL requests carry the bodies: the long one is cut at a line, the short one goes whole.
        {"chatSendSql", 4000, "Left out to stay within 4000 tokens: the SQL of script \"Long\" (cut after", true},
        // Discussion requests carry names only, which fit.
        {"chatSendDiscussion", 4000, {}, false},
        // A tighter limit leaves the long body out altogether.
        {"chatSendSql", 1400, "Left out to stay within 1400 tokens: the SQL of script \"Long\".", true},
    };
    // Sent once the stand-in has the request, answered once the panel no longer waits: a quick answer can
    // come and go within one event loop pass, so the waiting state itself may never be seen.
    const auto send = [this](ChatbotWindow &panel, const char *button) {
        const size_t before = server.requests().size();
        panel.composer()->messageBox()->setPlainText("Which scripts total the sales?");
        panel.findChild<QPushButton *>(button)->click();
        return waitFor([&] { return server.requests().size() > before; }, 10000) &&
               waitFor([&] { return !panel.isLoading(); }, 15000);
    };
    // What the stand-in received is within the limit, and the counter shows exactly that; the panel's
    // left-out line, empty when hidden.
    const auto sentWithin = [this](ChatbotWindow &panel, int maxContext) {
        const int sent = sentTokens();
        EXPECT_LE(sent + settings.aiMaxResponseTokens, maxContext) << "the answer's tokens are held free";
        EXPECT_EQ(panel.findChild<QLabel *>("chatbotContextFooter")->text(),
                  QStringLiteral("Context: %1/%2 tokens").arg(sent).arg(maxContext));
        EXPECT_FALSE(panel.findChild<QLabel *>("chatbotContextWarning")->isVisible());
        auto *leftOut = panel.findChild<QLabel *>("chatbotContextLeftOut");
        return leftOut && leftOut->isVisible() ? leftOut->text() : QString();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + std::to_string(c.maxContext));
        inputs.settings.aiMaxContextTokens = c.maxContext;
        ChatbotWindow panel(manager, actions, &page);
        panel.setPanelVisible(true);
        ASSERT_TRUE(send(panel, c.button));
        const QString leftOut = sentWithin(panel, c.maxContext);
        EXPECT_TRUE(c.leftOut.isEmpty() ? leftOut.isEmpty() : leftOut.startsWith(c.leftOut)) << leftOut.toStdString();
        const std::string request = sentRequest();
        EXPECT_NE(request.find("Script: Long\n"), std::string::npos) << "the script is still named";
        EXPECT_NE(request.find("Table: Sales\n"), std::string::npos);
        EXPECT_EQ(request.find(kShortBody.toStdString()) != std::string::npos, c.shortBodySent);
    }

    // A follow-up whose description fills the room sends no long earlier answer, and says so.
    inputs.settings.aiMaxContextTokens = 4000;
    ChatbotWindow panel(manager, actions, &page);
    panel.setPanelVisible(true);
    const std::string longAnswer(2000, 'x');
    content = longAnswer;
    ASSERT_TRUE(send(panel, "chatSendSql"));
    content = "Noted.";
    ASSERT_TRUE(send(panel, "chatSendSql"));
    const QString leftOut = sentWithin(panel, 4000);
    EXPECT_TRUE(leftOut.endsWith(" earlier messages.")) << leftOut.toStdString();
    EXPECT_EQ(server.requests().back().body.find(longAnswer), std::string::npos);

    inputs.settings.aiMaxContextTokens = 4000;
    test::renderScreen(
        [&] {
            auto host = std::make_unique<QWidget>();
            host->resize(1000, 760);
            auto *shown = new ChatbotWindow(manager, actions, host.get());
            host->show();
            shown->setPanelVisible(true);
            shown->composer()->messageBox()->setPlainText("Which scripts total the sales?");
            shown->findChild<QPushButton *>("chatSendSql")->click();
            waitFor([shown] { return shown->isLoading(); }, 10000);
            waitFor([shown] { return !shown->isLoading(); }, 15000);
            waitFor([] { return false; }, 400); // the slide ends
            return host;
        },
        "chat_left_out");
}

TEST_F(AiRequestLimitTest, ExplorerRequestsStayWithinTheLimitAndThePanelSaysWhatWasLeftOut) {
    AiExplorerInputs inputs;
    inputs.projectPath = [this] { return std::optional<QString>(path); };
    inputs.tableNames = [] { return QStringList{"Sales"}; };
    inputs.scripts = [] { return QList<AiExplorerScriptRef>{{"s1", "Long"}, {"s2", "Short"}}; };
    inputs.settings = [this] { return settings; };
    inputs.saveAsScript = [](const QString &) {};
    inputs.reloadTables = [] {};
    AiExplorerView view(manager, inputs);
    view.resize(1200, 700);
    view.show();
    view.questionBox()->setPlainText("Sales by region");
    view.findChild<QPushButton *>("aiExplorerSubmit")->click();
    ASSERT_TRUE(waitFor([&] { return !server.requests().empty() && !view.isBusy(); }, 20000));

    EXPECT_LE(sentTokens() + settings.aiMaxResponseTokens, settings.aiMaxContextTokens);
    const std::string request = sentRequest();
    EXPECT_NE(request.find("Script: Short\n" + kShortBody.toStdString()), std::string::npos);
    EXPECT_NE(request.find("(cut here to stay within the token limit)"), std::string::npos);
    auto *note = view.findChild<QLabel *>("aiExplorerContextNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith("Left out to stay within 4000 tokens: the SQL of script \"Long\" (cut after"))
        << note->text().toStdString();
    EXPECT_EQ(view.resultGrid()->rowCount(), 20) << "the answer still runs";
    test::renderScreen(
        [&] {
            auto shown = std::make_unique<AiExplorerView>(manager, inputs);
            shown->resize(1200, 700);
            shown->show();
            shown->questionBox()->setPlainText("Sales by region");
            shown->findChild<QPushButton *>("aiExplorerSubmit")->click();
            waitFor([&] { return shown->isBusy(); }, 5000);
            waitFor([&] { return !shown->isBusy(); }, 20000);
            return std::unique_ptr<QWidget>(std::move(shown));
        },
        "ai_explorer_left_out");
}
