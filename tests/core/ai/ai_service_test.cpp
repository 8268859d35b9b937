#include "ai/ai_service.h"
#include "ai_test_support.h"
#include "platform/credential_redaction.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::keysOf;
using kto::testing::ModelServiceServer;
using kto::testing::waitForSignal;

namespace {

const QString kOpenAiKey = QStringLiteral("sk-test-0123456789abcdefKEY");
const QString kGeminiKey = QStringLiteral("AIzaGEMINI-secret-4242-abcdefghijklmnop"); // of the real form

ChatSettings settingsFor(AIProvider provider, const QString &base) {
    ChatSettings settings;
    settings.provider = provider;
    settings.openAiBaseUrl = base;
    settings.geminiBaseUrl = base;
    switch (provider) {
    case AIProvider::openai:
        settings.apiKey = kOpenAiKey;
        settings.model = "gpt-4o-mini";
        break;
    case AIProvider::gemini:
        settings.apiKey = kGeminiKey;
        settings.model = " gemini-x ";
        break;
    case AIProvider::ollama:
        settings.model = "llama3.2";
        settings.ollamaBaseUrl = base;
        break;
    }
    return settings;
}

struct Answer {
    bool ok = false;
    QString text; // the answer, or the error's message
    AiServiceError::Kind kind = AiServiceError::Kind::response;
    int emitted = 0;
};

Answer ask(const ChatSettings &settings, const QList<ChatMessage> &history = {},
           const std::optional<QString> &context = std::nullopt, const QString &message = "Which tables?") {
    std::unique_ptr<AiRequest> request(AIService::sendMessage(history, message, settings, context));
    Answer answer;
    answer.emitted = waitForSignal(request.get(), &AiRequest::finished);
    answer.ok = request->succeeded();
    answer.text = request->succeeded() ? request->answer() : request->error()->message;
    if (request->error())
        answer.kind = request->error()->kind;
    return answer;
}

ChatMessage message(const QString &content, ChatMessageRole role) {
    ChatMessage m = ChatMessage::create(content, role);
    return m;
}

void answerJson(httplib::Response &response, const char *body, int status = 200) {
    response.status = status;
    response.set_content(body, "application/json");
}

class AiServiceTest : public ::testing::Test {
protected:
    ModelServiceServer server;
    void SetUp() override { AIService::clearDebugLogs(); }
    void TearDown() override {
        AIService::setTimeouts({});
        SecretValueRegistry::clear();
    }
};

TEST_F(AiServiceTest, OpenAiRequestCarriesTheBearerKeyAndTheBodyInOrder) {
    server.post("/v1/chat/completions", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"choices":[{"message":{"role":"assistant","content":"  Two tables.\n"}}]})");
    });
    const QList<ChatMessage> history{message("hi", ChatMessageRole::user), message("hello", ChatMessageRole::assistant),
                                     message("tool says", ChatMessageRole::tool)};
    const Answer answer = ask(settingsFor(AIProvider::openai, server.base()), history, QStringLiteral("CTX"));
    ASSERT_TRUE(answer.ok) << answer.text.toStdString();
    EXPECT_EQ(answer.text, "Two tables.");
    EXPECT_EQ(answer.emitted, 1);

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/chat/completions");
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer " + kOpenAiKey.toStdString());
    EXPECT_EQ(seen[0].headers.find("Content-Type")->second, "application/json");
    const Json body = Json::parse(seen[0].body);
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"model", "messages", "temperature", "max_tokens"}));
    EXPECT_EQ(body["model"], "gpt-4o-mini");
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.7);
    EXPECT_EQ(body["max_tokens"], 1000);
    std::vector<std::string> roles;
    for (const Json &entry : body["messages"]) {
        EXPECT_EQ(keysOf(entry), (std::vector<std::string>{"role", "content"}));
        roles.push_back(entry["role"]);
    }
    EXPECT_EQ(roles, (std::vector<std::string>{"system", "user", "assistant", "user", "user"}));
    const std::string prompt = body["messages"][0]["content"];
    EXPECT_NE(prompt.find("Here is the current project context:\n\nCTX\n\nPlease provide"), std::string::npos);
    EXPECT_EQ(body["messages"][4]["content"], "Which tables?");
}

TEST_F(AiServiceTest, GeminiSendsTheKeyInItsHeaderAndJoinsTheAnswerParts) {
    server.post(
        R"(/v1beta/models/gemini-x:generateContent)", [](const httplib::Request &, httplib::Response &response) {
            answerJson(
                response,
                R"({"candidates":[{"content":{"parts":[{"text":"first"},{"x":1},{"text":""},{"text":"second "}]}}]})");
        });
    const QList<ChatMessage> history{message("q", ChatMessageRole::user), message("a", ChatMessageRole::assistant),
                                     message("s", ChatMessageRole::system)};
    const Answer answer = ask(settingsFor(AIProvider::gemini, server.base()), history, QStringLiteral("CTX"));
    ASSERT_TRUE(answer.ok) << answer.text.toStdString();
    EXPECT_EQ(answer.text, "first\nsecond");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1beta/models/gemini-x:generateContent"); // the model name trimmed, no key in the address
    EXPECT_EQ(seen[0].headers.find("x-goog-api-key")->second, kGeminiKey.toStdString());
    EXPECT_EQ(seen[0].headers.count("Authorization"), 0u);
    const Json body = Json::parse(seen[0].body);
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"contents", "generationConfig", "systemInstruction"}));
    EXPECT_EQ(keysOf(body["generationConfig"]), (std::vector<std::string>{"temperature", "maxOutputTokens"}));
    std::vector<std::string> roles;
    for (const Json &entry : body["contents"])
        roles.push_back(entry["role"]);
    EXPECT_EQ(roles, (std::vector<std::string>{"user", "model", "user", "user"}));
    EXPECT_EQ(body["contents"][3]["parts"][0]["text"], "Which tables?");

    // Without a project context there is no system instruction.
    ask(settingsFor(AIProvider::gemini, server.base()));
    EXPECT_EQ(keysOf(Json::parse(server.requests().back().body)),
              (std::vector<std::string>{"contents", "generationConfig"}));
}

TEST_F(AiServiceTest, OllamaAsksForOneAnswerWithoutStreaming) {
    server.post("/api/chat", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response,
                   R"({"model":"llama3.2","message":{"role":"assistant","content":" local answer "},"done":true})");
    });
    const Answer answer = ask(settingsFor(AIProvider::ollama, server.base() + "/"));
    ASSERT_TRUE(answer.ok) << answer.text.toStdString();
    EXPECT_EQ(answer.text, "local answer");
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/api/chat");
    const Json body = Json::parse(seen[0].body);
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"model", "messages", "stream", "options"}));
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(keysOf(body["options"]), (std::vector<std::string>{"temperature", "num_predict"}));
    EXPECT_EQ(body["options"]["num_predict"], 1000);
}

TEST_F(AiServiceTest, ProviderErrorsEachGiveTheirOwnMessage) {
    struct Case {
        AIProvider provider;
        int status;
        std::string body;
        std::string retryAfter;
        QString expected;
    } cases[] = {
        {AIProvider::openai, 401,
         R"({"error":{"message":"Incorrect API key provided.","type":"invalid_request_error","code":"invalid_api_key"}})",
         "", "Failed to get AI response: Exception: API Error (invalid_request_error): Incorrect API key provided."},
        {AIProvider::openai, 429, R"({"error":{"message":"Rate limit reached.","type":"requests"}})", "7",
         "Failed to get AI response: Exception: API Error (requests): Rate limit reached. Retry after 7 seconds."},
        {AIProvider::openai, 500, "<html>oops</html>", "",
         "Failed to get AI response: Exception: API Error (500): <html>oops</html>"},
        {AIProvider::openai, 200, "not json at all", "",
         "Failed to get AI response: Exception: The answer is not JSON: not json at all"},
        {AIProvider::openai, 200, R"({"choices":[]})", "",
         "Failed to get AI response: Exception: The answer holds no text at choices[0].message.content."},
        {AIProvider::gemini, 429,
         R"({"error":{"code":429,"message":"Quota exceeded.","details":[{"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"31s"}]}})",
         "", "Failed to get AI response: Exception: Gemini Error: Quota exceeded. Retry after 31 seconds."},
        {AIProvider::gemini, 500, "upstream broke", "",
         "Failed to get AI response: Exception: Gemini Error (500): upstream broke"},
        {AIProvider::gemini, 200, R"({"promptFeedback":{"blockReason":"SAFETY"}})", "",
         "Failed to get AI response: Exception: Gemini blocked the prompt (SAFETY)."},
        {AIProvider::gemini, 200, R"({"candidates":[]})", "",
         "Failed to get AI response: Exception: Gemini returned no candidates."},
        {AIProvider::ollama, 404, R"({"error":"model \"llama3.2\" not found, try pulling it first"})", "",
         "Failed to get AI response: Exception: Ollama Error: model \"llama3.2\" not found, try pulling it first"},
        {AIProvider::ollama, 500, "<html>", "", "Failed to get AI response: Exception: Ollama Error (500): <html>"},
        {AIProvider::ollama, 200, R"({"done":true})", "",
         "Failed to get AI response: Exception: Ollama's answer holds no message."},
    };
    for (const Case &c : cases) {
        ModelServiceServer errors;
        const auto handler = [&c](const httplib::Request &, httplib::Response &response) {
            response.status = c.status;
            if (!c.retryAfter.empty())
                response.set_header("Retry-After", c.retryAfter);
            response.set_content(c.body, "application/json");
        };
        errors.post("/v1/chat/completions", handler);
        errors.post("/v1beta/models/gemini-x:generateContent", handler);
        errors.post("/api/chat", handler);
        const Answer answer = ask(settingsFor(c.provider, errors.base()));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.text.toStdString(), c.expected.toStdString()) << c.body;
        EXPECT_EQ(answer.kind, AiServiceError::Kind::response);
    }
}

TEST_F(AiServiceTest, AnEmptyGeminiAnswerIsReturnedAndItsBodyLogged) {
    server.post("/v1beta/models/gemini-x:generateContent", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"candidates":[{"content":{"parts":[{"inlineData":{}}]}}]})");
    });
    const Answer answer = ask(settingsFor(AIProvider::gemini, server.base()));
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "");
    const QString logs = AIService::debugLogs().join('\n');
    EXPECT_TRUE(logs.contains("Warning: empty text in candidates; raw body logged"));
    EXPECT_TRUE(logs.contains(R"(Response Body: {"candidates")"));
}

TEST_F(AiServiceTest, RefusedConnectionsNameTheProvider) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    closed.close(); // nothing listens there now
    const std::pair<AIProvider, QString> cases[] = {
        {AIProvider::openai, "Network error: Please check your internet connection."},
        {AIProvider::gemini, "Connection error: Could not reach Google Gemini. Check your network connection."},
        {AIProvider::ollama, "Connection error: Please make sure Ollama is running at " + base +
                                 ". You can start Ollama by running \"ollama serve\" in your terminal."},
    };
    for (const auto &[provider, expected] : cases) {
        const Answer answer = ask(settingsFor(provider, base));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.kind, AiServiceError::Kind::connection);
        EXPECT_EQ(answer.text.toStdString(), expected.toStdString());
    }
}

TEST_F(AiServiceTest, AnUnansweredRequestTimesOutAndACancelledOneEndsAtOnce) {
    server.post("/api/chat", [](const httplib::Request &, httplib::Response &response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        answerJson(response, R"({"message":{"content":"late"}})");
    });
    server.post("/v1beta/models/gemini-x:generateContent", [](const httplib::Request &, httplib::Response &response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        answerJson(response, R"({"candidates":[]})");
    });
    AIService::Timeouts fast;
    fast.ollamaMs = 200;
    fast.geminiMs = 250;
    AIService::setTimeouts(fast);
    Answer answer = ask(settingsFor(AIProvider::ollama, server.base()));
    EXPECT_EQ(answer.text, "Failed to get AI response: Exception: Request timeout: Ollama did not respond within 0.2 "
                           "seconds. Make sure Ollama is running.");
    answer = ask(settingsFor(AIProvider::gemini, server.base()));
    EXPECT_EQ(answer.text,
              "Failed to get AI response: Exception: Request timeout: Gemini did not respond within 0.25 seconds.");

    AIService::setTimeouts({});
    std::unique_ptr<AiRequest> request(
        AIService::sendMessage({}, "slow", settingsFor(AIProvider::ollama, server.base()), std::nullopt));
    QTimer::singleShot(100, request.get(), [&] { request->cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(waitForSignal(request.get(), &AiRequest::finished), 1);
    EXPECT_LT(clock.elapsed(), 1200);
    EXPECT_TRUE(request->wasCancelled());
    EXPECT_TRUE(request->answer().isEmpty());
}

TEST_F(AiServiceTest, ConfigurationIsCheckedBeforeAnythingIsSent) {
    struct Case {
        AIProvider provider;
        std::optional<QString> key;
        QString model;
        QString base;
        QString expected;
    } cases[] = {
        {AIProvider::openai, std::nullopt, "m", "", "API key is required for OpenAI. Please configure it in settings."},
        {AIProvider::openai, "", "m", "", "API key is required for OpenAI. Please configure it in settings."},
        {AIProvider::openai, "pk-0123456789012345678", "m", "",
         "Invalid API key format. OpenAI API keys should start with \"sk-\"."},
        {AIProvider::openai, "sk-0123456789012345", "m", "", "API key appears to be too short. Please check your key."},
        {AIProvider::gemini, "", "m", "", "API key is required for Gemini. Please configure it in AI Settings."},
        {AIProvider::gemini, kGeminiKey, "  ", "",
         "Model name is required for Gemini. Please configure it in AI Settings."},
        {AIProvider::ollama, std::nullopt, " ", "",
         "Model name is required for Ollama. Please configure it in settings."},
        // A key never travels in the clear to another computer.
        {AIProvider::openai, kOpenAiKey, "m", "http://model.example.com",
         "API keys are sent only over https (plain http only to this computer). Check the service address in AI "
         "Settings: http://model.example.com"},
        {AIProvider::gemini, kGeminiKey, "m", "http://10.0.0.8:8080",
         "API keys are sent only over https (plain http only to this computer). Check the service address in AI "
         "Settings: http://10.0.0.8:8080"},
    };
    for (const Case &c : cases) {
        ChatSettings settings = settingsFor(c.provider, c.base.isEmpty() ? server.base() : c.base);
        settings.apiKey = c.key;
        settings.model = c.model;
        if (c.provider == AIProvider::ollama)
            settings.apiKey.reset();
        const Answer answer = ask(settings);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.kind, AiServiceError::Kind::configuration) << c.expected.toStdString();
        EXPECT_EQ(answer.text.toStdString(), c.expected.toStdString());
        EXPECT_EQ(answer.emitted, 1);
    }
    EXPECT_TRUE(server.requests().empty());

    // A 20-character key with the prefix is sent.
    server.post("/v1/chat/completions", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"choices":[{"message":{"content":"ok"}}]})");
    });
    ChatSettings settings = settingsFor(AIProvider::openai, server.base());
    settings.apiKey = "sk-01234567890123456";
    EXPECT_TRUE(ask(settings).ok);
}

TEST_F(AiServiceTest, OllamaWithoutABaseAddressGoesToTheLocalDefault) {
    ChatSettings settings = settingsFor(AIProvider::ollama, {});
    settings.ollamaBaseUrl.reset();
    std::unique_ptr<AiRequest> request(AIService::sendMessage({}, "x", settings, std::nullopt));
    request->cancel();
    EXPECT_TRUE(
        AIService::debugLogs().join('\n').contains("Making request to Ollama: http://localhost:11434/api/chat"));
}

TEST_F(AiServiceTest, HistoryIsCutToTheTokenBudgetNewestFirst) {
    server.post("/api/chat", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"message":{"content":"ok"}})");
    });
    ChatSettings settings = settingsFor(AIProvider::ollama, server.base());
    const QString context(400 - 256, 'c'); // with the prompt's own words, 400 characters in all
    ASSERT_EQ(AIService::systemPrompt(context)->size(), 400);
    const QString question(401, 'q');
    const auto sentHistory = [&](int oldest) {
        const QList<ChatMessage> history{message(QString(oldest, 'a'), ChatMessageRole::user),
                                         message(QString(8, 'b'), ChatMessageRole::assistant),
                                         message(QString(12, 'c'), ChatMessageRole::user)};
        EXPECT_TRUE(ask(settings, history, context, question).ok);
        return int(Json::parse(server.requests().back().body)["messages"].size()) - 2; // without system and question
    };
    EXPECT_EQ(sentHistory(4000), 3);
    EXPECT_EQ(sentHistory(12000), 2); // the oldest alone would overrun: it and everything older is dropped

    AIService::clearDebugLogs();
    settings.maxContextTokens = 1201; // exactly what is reserved
    EXPECT_EQ(sentHistory(4), 0);
    const QStringList logs = AIService::debugLogs();
    EXPECT_EQ(logs.filter("History budget exhausted after reserving 1201 tokens (maxContext=1201); sending no history.")
                  .size(),
              1);
    AIService::clearDebugLogs();
    EXPECT_TRUE(ask(settings, {}, context, question).ok);
    EXPECT_TRUE(AIService::debugLogs().filter("History budget").isEmpty());
}

TEST_F(AiServiceTest, TheDebugLogKeepsTheLastFiftyLines) {
    for (int i = 0; i < 60; ++i)
        AIService::log(QStringLiteral("line %1").arg(i));
    const QStringList logs = AIService::debugLogs();
    ASSERT_EQ(logs.size(), 50);
    EXPECT_TRUE(logs.first().endsWith(": line 10"));
    EXPECT_TRUE(logs.last().endsWith(": line 59"));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: line 59$").match(logs.last()).hasMatch());
}

// ---------------------------------------------------------------------------------------------------

bool runTest(const ChatSettings &settings) {
    std::unique_ptr<AiConnectionTest> test(AIService::testConnection(settings));
    EXPECT_EQ(waitForSignal(test.get(), &AiConnectionTest::finished), 1);
    return test->passed();
}

TEST_F(AiServiceTest, OpenAiConnectionTestListsModelsThenAsks) {
    std::atomic<int> modelsStatus{200};
    server.get("/v1/models", [&](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"data":[{"id":"gpt-4o-mini"}]})", modelsStatus);
    });
    server.post("/v1/chat/completions", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"choices":[{"message":{"content":"Hello!"}}]})");
    });
    const ChatSettings settings = settingsFor(AIProvider::openai, server.base());
    EXPECT_TRUE(runTest(settings));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer " + kOpenAiKey.toStdString());
    EXPECT_EQ(Json::parse(seen[1].body)["messages"].back()["content"], "Hello, this is a test message.");
    const QStringList logs = AIService::debugLogs();
    EXPECT_TRUE(logs.first().endsWith("Testing connection to OpenAI..."));
    EXPECT_TRUE(logs.last().endsWith("Test connection successful: 6 characters received"));

    for (const auto &[status, line] : {std::pair{401, "Test failed: Unauthorized (401) - Invalid API key"},
                                       std::pair{403, "Test failed: Forbidden (403) - API key may not have access"}}) {
        AIService::clearDebugLogs();
        modelsStatus = status;
        EXPECT_FALSE(runTest(settings));
        EXPECT_TRUE(AIService::debugLogs().last().endsWith(line));
    }
    modelsStatus = 404; // other statuses go on to the test message
    EXPECT_TRUE(runTest(settings));

    // A key of the wrong form is refused by our own check, which says so, and never reaches the service.
    const size_t asked = server.requests().size();
    for (const auto &[key, reason] :
         {std::pair{"sk-short", "Test failed: API key too short, 8 characters"},
          std::pair{"pk-0123456789abcdefghij", "Test failed: API key does not start with"}}) {
        ChatSettings badKey = settings;
        badKey.apiKey = key;
        AIService::clearDebugLogs();
        EXPECT_FALSE(runTest(badKey));
        const QString last = AIService::debugLogs().last();
        EXPECT_TRUE(last.contains(reason)) << last.toStdString();
        EXPECT_TRUE(last.contains("format check before testing")) << last.toStdString();
        EXPECT_TRUE(last.endsWith("the key was not sent to the service)")) << last.toStdString();
    }
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(AIService::openAiKeyFormatProblem("sk-0123456789abcd"),
              QString("This key holds 17 characters: an OpenAI API key starts with \"sk-\" and holds at least 20 "
                      "characters."));
    EXPECT_EQ(AIService::openAiKeyFormatProblem(kOpenAiKey), std::nullopt);
    EXPECT_EQ(AIService::openAiKeyFormatProblem("  "), std::nullopt);
}

TEST_F(AiServiceTest, OllamaConnectionTestLooksTheModelUpByItsNamePrefix) {
    std::atomic<const char *> tags{R"({"models":[{"name":"mistral:7b"},{"name":"llama3.2:latest"}]})"};
    server.get("/api/tags", [&](const httplib::Request &, httplib::Response &response) { answerJson(response, tags); });
    server.post("/api/chat", [](const httplib::Request &, httplib::Response &response) {
        answerJson(response, R"({"message":{"content":"Hi"}})");
    });
    const ChatSettings settings = settingsFor(AIProvider::ollama, server.base());
    EXPECT_TRUE(runTest(settings));
    EXPECT_FALSE(AIService::debugLogs().filter("Model \"llama3.2\" found in Ollama").isEmpty());

    AIService::clearDebugLogs();
    tags = R"({"models":[{"name":"llama3"}]})";
    EXPECT_FALSE(runTest(settings));
    EXPECT_TRUE(AIService::debugLogs().last().endsWith(
        "Test failed: Model \"llama3.2\" not found in Ollama. Available models: llama3"));

    AIService::clearDebugLogs();
    tags = R"({})";
    EXPECT_FALSE(runTest(settings));
    EXPECT_TRUE(AIService::debugLogs().last().endsWith("Available models: none"));
}

TEST_F(AiServiceTest, GeminiConnectionTestFailsOnAnEmptyAnswer) {
    std::atomic<const char *> reply{R"({"candidates":[{"content":{"parts":[{"text":"OK"}]}}]})"};
    server.post("/v1beta/models/gemini-x:generateContent",
                [&](const httplib::Request &, httplib::Response &response) { answerJson(response, reply); });
    const ChatSettings settings = settingsFor(AIProvider::gemini, server.base());
    EXPECT_TRUE(runTest(settings));
    EXPECT_EQ(Json::parse(server.requests().back().body)["contents"][0]["parts"][0]["text"],
              "Reply with the single word: OK");
    reply = R"({"candidates":[{"content":{"parts":[]}}]})";
    AIService::clearDebugLogs();
    EXPECT_FALSE(runTest(settings));
    EXPECT_TRUE(AIService::debugLogs().last().endsWith("Test failed: Gemini returned an empty response"));
}

} // namespace
