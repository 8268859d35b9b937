/*
 * Checks how settings move between the JSON file, an AppSettings object and the ChatSettings
 * derived from it. Two sets of defaults exist: those of a constructed object, which load also
 * returns when there is no readable file, and those given to keys missing from a readable JSON
 * object. The tests place a file in a temporary support folder, load it, change fields, save, and
 * then compare the raw bytes or a second load.
 */
#include "model/app_settings.h"
#include "support/temp_app_support.h"
#include "text/json.h"

#include <QFile>

using namespace kto;

namespace {

class AppSettingsTest : public test::TempAppSupport {
protected:
    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The QFile destructor
    // closes the file, so the text is on disk before a test calls load.
    void writeSettings(const QByteArray &text, const QString &name = "quindle_raruzaziz_settings.json") {
        QFile f(supportFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A file that cannot be opened reads as empty bytes, the same as an empty file.
    QByteArray readSettings() {
        QFile f(supportFile("quindle_raruzaziz_settings.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The first three flags tell the two sets of defaults apart: they are false here but become
    // true when a readable file lacks their keys.
    void expectConstructorDefaults(const AppSettings &s) {
        EXPECT_FALSE(s.aclRaruzazizEnabled);
        EXPECT_FALSE(s.aiEnabled);
        EXPECT_FALSE(s.startupSetupGuideDismissed);
        EXPECT_TRUE(s.showTaskNumberInFlow);
        EXPECT_EQ(s.aiMaxResponseTokens, 1000);
    }
};

TEST_F(AppSettingsTest, NoFileGivesConstructorDefaults) { expectConstructorDefaults(AppSettings::load()); }

TEST_F(AppSettingsTest, EmptyObjectGivesFileDefaults) {
    // An object without keys already counts as a readable file, so aiEnabled turns from false to
    // true.
    writeSettings("{}");
    const AppSettings s = AppSettings::load();
    EXPECT_TRUE(s.aclRaruzazizEnabled);
    EXPECT_TRUE(s.aiEnabled);
    EXPECT_TRUE(s.startupSetupGuideDismissed);
    EXPECT_EQ(s.geminiModel, "gemini-3.5-flash");
    EXPECT_EQ(s.ollamaModel, "llama3.2");
    EXPECT_EQ(s.commentDetailLevel, "medium");
    EXPECT_EQ(s.themeMode, "light");
    EXPECT_EQ(s.aiProvider, AIProvider::openai);
    EXPECT_DOUBLE_EQ(s.sidebarWidth, 180);
}

TEST_F(AppSettingsTest, KeyRules) {
    struct Case {
        const char *json;
        std::function<void(const AppSettings &)> check;
    };
    // The cases go straight through fromJson without a file. aiModel reaches ollamaModel only when
    // the provider is ollama. Provider names are case-sensitive, so "Gemini" falls back to openai.
    // The gemini-1.5-pro model is replaced by the default, while other model names are trimmed and
    // kept. The settings fraction is clamped to 0.25 to 0.75, so 0.9 becomes 0.75 and 0.1 becomes
    // 0.25. A null falls back to the default, and unknown keys are ignored.
    const Case cases[] = {
        {R"({"aiProvider":"ollama","aiModel":"llama3:8b"})",
         [](const AppSettings &s) { EXPECT_EQ(s.ollamaModel, "llama3:8b"); }},
        {R"({"aiProvider":"openai","aiModel":"llama3:8b"})",
         [](const AppSettings &s) { EXPECT_EQ(s.ollamaModel, "llama3.2"); }},
        {R"({"aiProvider":"ollama"})", [](const AppSettings &s) { EXPECT_EQ(s.ollamaModel, "llama3.2"); }},
        {R"({"aiProvider":"Gemini"})", [](const AppSettings &s) { EXPECT_EQ(s.aiProvider, AIProvider::openai); }},
        {R"({"geminiModel":"gemini-1.5-pro"})",
         [](const AppSettings &s) { EXPECT_EQ(s.geminiModel, "gemini-3.5-flash"); }},
        {R"({"geminiModel":"  gemini-x  "})", [](const AppSettings &s) { EXPECT_EQ(s.geminiModel, "gemini-x"); }},
        {R"({"visualizationEditorSettingsFraction":0.9})",
         [](const AppSettings &s) { EXPECT_DOUBLE_EQ(s.visualizationEditorSettingsFraction, 0.75); }},
        {R"({"visualizationEditorSettingsFraction":0.1})",
         [](const AppSettings &s) { EXPECT_DOUBLE_EQ(s.visualizationEditorSettingsFraction, 0.25); }},
        {R"({"sidebarWidth":240})", [](const AppSettings &s) { EXPECT_DOUBLE_EQ(s.sidebarWidth, 240); }},
        {R"({"snapToGrid":null,"unknownKey":[1]})", [](const AppSettings &s) { EXPECT_FALSE(s.snapToGrid); }},
    };
    for (const Case &c : cases) {
        // Adds the JSON text to a failure, which would otherwise point only at the lambda.
        SCOPED_TRACE(c.json);
        c.check(AppSettings::fromJson(Json::parse(c.json)));
    }
}

TEST_F(AppSettingsTest, AWrongTypeCostsOnlyThatKey) {
    // 1000.5 is a number but not a whole one, so it is rejected like the text values and the limit
    // falls back to 1000. aiEnabled and themeMode are valid and differ from the file defaults,
    // which proves that they were read from the file.
    writeSettings(R"({"aiMaxResponseTokens":1000.5,"snapToGrid":"yes","aiEnabled":false,"themeMode":"dark",
                     "sidebarWidth":"wide","ftxCurrentStep":7})");
    const AppSettings s = AppSettings::load();
    EXPECT_EQ(s.aiMaxResponseTokens, 1000);
    EXPECT_FALSE(s.snapToGrid);
    EXPECT_DOUBLE_EQ(s.sidebarWidth, 180);
    EXPECT_EQ(s.ftxCurrentStep, "");
    EXPECT_FALSE(s.aiEnabled);
    EXPECT_EQ(s.themeMode, "dark");
    EXPECT_TRUE(s.aclRaruzazizEnabled) << "missing keys still take the file defaults";
}

TEST_F(AppSettingsTest, UnreadableFileGivesDefaultsAndIsKeptWhenOverwritten) {
    // The first text is valid JSON with an array at the top, the second is no JSON at all. Both
    // count as unreadable.
    for (const QByteArray &text : {QByteArray(R"([{"aiEnabled":true}])"), QByteArray("not json {")}) {
        SCOPED_TRACE(text.toStdString());
        writeSettings(text);
        AppSettings s = AppSettings::load();
        expectConstructorDefaults(s);
        s.themeMode = "calm";
        // Saving has to copy the unreadable bytes to the backup before replacing them, otherwise
        // the user's old content would be lost.
        ASSERT_TRUE(s.save());
        QFile backup(supportFile("quindle_raruzaziz_settings.json.unreadable.bak"));
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_EQ(backup.readAll(), text);
        EXPECT_EQ(AppSettings::load().themeMode, "calm");
        // A readable file is replaced without a new backup.
        backup.close();
        // With the first backup gone, a file found at this path after the next save could only
        // come from that save.
        backup.remove();
        ASSERT_TRUE(s.save());
        EXPECT_FALSE(QFile::exists(backup.fileName()));
    }
}

TEST_F(AppSettingsTest, LegacyFileIsMigratedOnce) {
    writeSettings(R"({"themeMode":"dark"})", "tamsor_settings.json");
    // load does the migration itself: the content moves to the new name and the old file
    // disappears.
    EXPECT_EQ(AppSettings::load().themeMode, "dark");
    EXPECT_FALSE(QFile::exists(supportFile("tamsor_settings.json")));
    // The bytes are unchanged, so migrating does not add the other keys to the file.
    EXPECT_EQ(readSettings(), R"({"themeMode":"dark"})");
}

TEST_F(AppSettingsTest, SaveWritesAllKeysInOrderAndRoundTrips) {
    AppSettings s;
    s.themeMode = "calm";
    s.aiProvider = AIProvider::gemini;
    s.customHeader = QString("-- header 'quoted'");
    s.sidebarWidth = 222.5;
    ASSERT_TRUE(s.save());
    const Json stored = Json::parse(readSettings().toStdString());
    // All keys are written, not just the four changed here, so adding or removing a stored setting
    // changes this count.
    ASSERT_EQ(stored.size(), 42u);
    EXPECT_EQ(stored["openAiBaseUrl"], "https://api.openai.com");
    EXPECT_EQ(stored["geminiBaseUrl"], "https://generativelanguage.googleapis.com");
    // Json keeps the document order, so the first and last keys reveal the order in which save
    // wrote them.
    EXPECT_EQ(stored.begin().key(), "aclExecutablePath");
    EXPECT_EQ((--stored.end()).key(), "visualizationEditorSettingsFraction");
    EXPECT_EQ(stored["showExecutionSummary"], false);
    EXPECT_EQ(stored["aiProvider"], "gemini");
    const AppSettings back = AppSettings::load();
    EXPECT_EQ(back.themeMode, "calm");
    EXPECT_EQ(back.customHeader, s.customHeader);
    EXPECT_DOUBLE_EQ(back.sidebarWidth, 222.5);
    // The constructor's false was written out explicitly. Had save left the key out, load would
    // have applied the file default of true.
    EXPECT_FALSE(back.aiEnabled);
}

TEST_F(AppSettingsTest, ApiKeysAreStoredProtectedAndPlainOnesAreStillRead) {
    writeSettings(R"({"aiApiKey":"sk-plain-123","geminiApiKey":null})");
    AppSettings s = AppSettings::load();
    EXPECT_EQ(s.aiApiKey, QString("sk-plain-123"));
    s.geminiApiKey = QString("gm-456");
    ASSERT_TRUE(s.save());
    const QByteArray stored = readSettings();
    // Neither the key loaded in plain form nor the newly set one may appear literally in the file,
    // yet the load below must return both unchanged.
    EXPECT_FALSE(stored.contains("sk-plain-123"));
    EXPECT_FALSE(stored.contains("gm-456"));
    const AppSettings back = AppSettings::load();
    EXPECT_EQ(back.aiApiKey, QString("sk-plain-123"));
    EXPECT_EQ(back.geminiApiKey, QString("gm-456"));
}

TEST_F(AppSettingsTest, ChatSettingsAndReadiness) {
    AppSettings s;
    s.aiEnabled = true;
    s.aiApiKey = QString("k");
    s.aiCustomGptId = QString("g-1");
    s.aiMaxResponseTokens = 50;
    ChatSettings chat = s.toChatSettings();
    // No provider was set, so this is the constructor default, and the key and model come from the
    // openai fields.
    EXPECT_EQ(chat.provider, AIProvider::openai);
    EXPECT_EQ(chat.apiKey, QString("k"));
    EXPECT_EQ(chat.customGptId, QString("g-1"));
    EXPECT_EQ(chat.model, "gpt-4o-mini");
    EXPECT_EQ(chat.maxResponseTokens, 50);
    EXPECT_TRUE(s.isActiveAiProviderConfigured());

    s.aiProvider = AIProvider::gemini;
    // A key of blanks counts as missing, so the provider is not ready.
    s.geminiApiKey = QString("   ");
    s.geminiBaseUrl = "http://127.0.0.1:9";
    EXPECT_FALSE(s.isActiveAiProviderConfigured());
    chat = s.toChatSettings();
    EXPECT_EQ(chat.model, "gemini-3.5-flash");
    EXPECT_EQ(chat.geminiBaseUrl, "http://127.0.0.1:9");
    // aiCustomGptId is still set on s, but it is handed over for openai and not for gemini.
    EXPECT_FALSE(chat.customGptId);

    s.aiProvider = AIProvider::ollama;
    // Ollama needs no API key to be ready, only a model name that is not blank.
    EXPECT_TRUE(s.isActiveAiProviderConfigured());
    chat = s.toChatSettings();
    EXPECT_EQ(chat.ollamaBaseUrl, s.ollamaBaseUrl);
    EXPECT_FALSE(chat.apiKey);
    s.ollamaModel = " ";
    EXPECT_FALSE(s.isActiveAiProviderConfigured());
    // The model is valid again, so only the aiEnabled switch can make this false.
    s.aiEnabled = false;
    s.ollamaModel = "m";
    EXPECT_FALSE(s.isActiveAiProviderConfigured());
}

} // namespace
