#include "ai/ai_service.h"
#include "ai/project_description.h"
#include "ai_test_support.h"
#include "model/settings/app_settings.h"
#include "platform/user_folders.h"
#include "platform/credential_redaction.h"
#include "shell/startup_logger.h"
#include "../project/project_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::ModelServiceServer;
using kto::testing::waitForSignal;

namespace {

QString fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The key goes from the settings file to the service and nowhere else: not into the settings file in the
// clear, not onto the console, the startup log, the command log, the debug log or an error message, even
// when the service echoes it back.
TEST(AiKeySafetyTest, TheApiKeyReachesNoLog) {
    const QString key = QStringLiteral("sk-proj-KEYSAFETY-7f3c9a1b2d4e");
    QTemporaryDir support;
    UserFolders::setAppSupportOverride(support.path());
    ModelServiceServer server;
    server.post("/v1/chat/completions", [&](const httplib::Request &request, httplib::Response &response) {
        const std::string sent = request.get_header_value("Authorization");
        response.status = 401;
        response.set_content(R"({"error":{"message":"Incorrect API key provided: )" + sent.substr(7) +
                                 R"(","type":"invalid_request_error","code":"invalid_api_key"}})",
                             "application/json");
    });
    server.get("/v1/models", [](const httplib::Request &, httplib::Response &response) { response.status = 200; });

    AppSettings settings;
    settings.aiEnabled = true;
    settings.aiApiKey = key;
    settings.openAiBaseUrl = server.base();
    ASSERT_TRUE(settings.save());
    const QString settingsText = fileText(AppSettings::settingsFilePath());
    EXPECT_FALSE(settingsText.isEmpty());
    EXPECT_FALSE(settingsText.contains(key));
    EXPECT_FALSE(settingsText.contains("KEYSAFETY"));
    const AppSettings loaded = AppSettings::load();
    ASSERT_EQ(loaded.aiApiKey, key); // protected for this user, not lost
    EXPECT_EQ(loaded.openAiBaseUrl, server.base());

    QTemporaryDir logs;
    StartupLogger startupLog(logs.path());
    startupLog.initialize();
    DuckDbManager manager;
    manager.setOpenLog(&startupLog);
    manager.openProject(logs.filePath("p.kto"));
    QuindleSchemaInitializer::createQuindleSchema(manager);
    manager.runLoggedCommand("test", "CREATE TABLE t AS SELECT 1 AS a");

    AIService::clearDebugLogs();
    ::testing::internal::CaptureStdout();
    std::unique_ptr<AiRequest> request(
        AIService::sendMessage({}, "hello", loaded.toChatSettings(), QStringLiteral("context")));
    waitForSignal(request.get(), &AiRequest::finished);
    std::unique_ptr<AiConnectionTest> test(AIService::testConnection(loaded.toChatSettings()));
    waitForSignal(test.get(), &AiConnectionTest::finished);
    ProjectDescriptionSources sources;
    sources.appMode = AppMode::Quindle;
    sources.quindleProjectPath = manager.projectPath();
    sources.availableTables = {"t"};
    const QString description = buildProjectDescription(AIResponseType::sql, sources, manager);
    const QString console = QString::fromStdString(::testing::internal::GetCapturedStdout());

    ASSERT_EQ(server.requests().size(), 3u); // the request, the model list, the test message
    EXPECT_EQ(server.requests()[0].headers.find("Authorization")->second, "Bearer " + key.toStdString());
    ASSERT_FALSE(request->succeeded());
    EXPECT_TRUE(
        request->error()->message.startsWith("Failed to get AI response: Exception: API Error (invalid_request_error): "
                                             "Incorrect API key provided: "));
    EXPECT_TRUE(console.contains("AI Service - Making request to OpenAI"));
    EXPECT_FALSE(console.contains("Request Body: {")) << "bodies stay off the console";
    QStringList commandLog;
    for (const ResultRow &row :
         manager.query("SELECT command_text, coalesce(result_summary, '') AS s FROM kto_meta.command_log"))
        commandLog << row.value("command_text").toString() << row.value("s").toString();
    manager.closeProject();
    const std::pair<const char *, QString> places[] = {
        {"console", console},
        {"debug log", AIService::debugLogs().join('\n')},
        {"error message", request->error()->text()},
        {"startup log", fileText(*startupLog.logFilePath())},
        {"command log", commandLog.join('\n')},
        {"project description", description},
    };
    for (const auto &[place, text] : places) {
        EXPECT_FALSE(text.isEmpty()) << place;
        EXPECT_FALSE(text.contains("KEYSAFETY")) << place << ": " << text.toStdString();
    }
    UserFolders::setAppSupportOverride({});
}

} // namespace
