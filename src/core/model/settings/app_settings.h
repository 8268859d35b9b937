#pragma once

#include "model/settings/chat_settings.h"
#include "text/json_fwd.h"

#include <QString>
#include <optional>

namespace kto {

// Application-wide preferences of the current user, stored as one JSON file in the application-support
// folder. Pages that change settings hold one record by reference and save it; every other reader loads a
// copy of its own, and the last save wins.
class AppSettings {
public:
    std::optional<QString> aclExecutablePath;
    bool aclRaruzazizEnabled = false;
    bool aclRunInScriptMode = false;
    bool pythonEnabled = false;
    std::optional<QString> pythonExecutablePath;
    std::optional<QString> pythonScriptsFolder;
    bool snapToGrid = false;
    bool showTaskTableOutputName = false;
    bool showTaskNumberInFlow = true;
    QString commentDetailLevel = QStringLiteral("medium");
    bool quitAclAfterScript = false;
    bool useCustomHeader = false;
    std::optional<QString> customHeader;
    QString themeMode = QStringLiteral("light");
    bool checkForUpdatesOnStartup = true;
    bool confirmFlowDelete = true;
    bool openNewTasksForEdit = true;
    bool aiEnabled = false;
    AIProvider aiProvider = AIProvider::openai;
    std::optional<QString> aiApiKey;
    std::optional<QString> aiCustomGptId;
    QString aiModel = QStringLiteral("gpt-4o-mini");
    std::optional<QString> geminiApiKey;
    QString geminiModel = defaultGeminiModel();
    QString ollamaBaseUrl = defaultOllamaBaseUrl();
    QString ollamaModel = QStringLiteral("llama3.2");
    // The OpenAI and Gemini service addresses; a proxy, or a test's own server, may stand in for them.
    QString openAiBaseUrl = defaultOpenAiBaseUrl();
    QString geminiBaseUrl = defaultGeminiBaseUrl();
    int aiMaxResponseTokens = 1000;
    int aiMaxContextTokens = 4000;
    std::optional<QString> ktoRules;
    bool startupSetupGuideDismissed = false;
    bool ftxCompleted = false;
    bool ftxSkippedPermanently = false;
    bool ftxInProgress = false;
    QString ftxCurrentStep;
    double aiExplorerDataPaneFraction = 0.6;
    double aiExplorerQueryPaneFraction = 0.5;
    double sidebarWidth = 180;
    double visualizationEditorSettingsFraction = 0.45;

    // The stored settings, or the defaults when there is no file or it cannot be read. Never fails.
    static AppSettings load();
    // Writes the whole record (atomically: the old file stays on failure; an unreadable old file is kept
    // as a backup). False after a failure.
    bool save() const;

    // A key holding a value of the wrong JSON type takes its default; the other keys are kept.
    static AppSettings fromJson(const Json &json);
    // The API keys are written protected for the current user; ok turns false when that fails.
    Json toJson(bool *ok = nullptr) const;

    ChatSettings toChatSettings() const;
    bool isActiveAiProviderConfigured() const;
    static double clampVisualizationEditorSettingsFraction(double value);

    static QString settingsFilePath();
    static QString defaultGeminiModel() { return QStringLiteral("gemini-3.5-flash"); }
    static QString defaultOllamaBaseUrl() { return defaultOllamaServerUrl(); }

private:
    static QString settingsDirectoryPath();
    static QString legacySettingsFilePath();
    static QString resolveSettingsFileForLoad();
    static QString normalizeGeminiModel(const QString &model);
};

} // namespace kto
