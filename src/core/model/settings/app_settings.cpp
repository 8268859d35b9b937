/*
 * Loads, saves and converts the application's settings, kept as one JSON object in the application
 * support folder. Loading runs the folder migration, picks the current or legacy file, parses it
 * and hands the object to fromJson, where a bad value falls back on its own; a file that cannot be
 * read as a whole gives default settings. Saving runs the other way through toJson, stops if an
 * API key cannot be protected, keeps a copy of an unreadable old file, replaces the file in one
 * step and then announces the save. API keys are plain text in memory and are protected on their
 * way to the file. Two further methods derive the chat settings and the readiness of the chosen AI
 * provider from the loaded values.
 */
#include "model/settings/app_settings.h"

#include "model/settings/app_settings_notifier.h"
#include "platform/console.h"
#include "platform/data_protector.h"
#include "platform/user_folders.h"
#include "platform/app_support_migration.h"
#include "text/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

// A protected API key is stored as this prefix and the Base64 of the protected bytes; any other text is
// a key kept in plain text by an older version, which the next save protects.
const QString kProtectedPrefix = QStringLiteral("protected:");

// Lenient readers: a missing key, a null or a value of another JSON type gives that key's default
// alone, so one bad value never costs the user every other setting.
const Json *present(const Json &json, const char *key) {
    // Null and absent are treated alike, and neither is reported as a wrong type. The pointer
    // leads into json, so it must not outlive it.
    auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

void wrongType(const char *key) {
    printLine(QStringLiteral("Settings: ignoring %1, its value has the wrong type").arg(QString::fromLatin1(key)));
}

// Nothing is converted: a 1 or the string "true" is reported and gives the fallback.
bool readBool(const Json &json, const char *key, bool fallback) {
    const Json *v = present(json, key);
    if (!v)
        return fallback;
    if (!v->is_boolean()) {
        wrongType(key);
        return fallback;
    }
    return v->get<bool>();
}

// An empty string in the file stays a present, empty value; only absent, null or non-text values
// give none.
std::optional<QString> readOptionalText(const Json &json, const char *key) {
    const Json *v = present(json, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string()) {
        wrongType(key);
        return std::nullopt;
    }
    return fromStd(v->get<std::string>());
}

QString readText(const Json &json, const char *key, const QString &fallback) {
    return readOptionalText(json, key).value_or(fallback);
}

// Only JSON integers are taken: 1000 is read, while 1000.0 counts as the wrong type and gives the
// fallback.
int readInt(const Json &json, const char *key, int fallback) {
    const Json *v = present(json, key);
    if (!v)
        return fallback;
    if (!v->is_number_integer()) {
        wrongType(key);
        return fallback;
    }
    return v->get<int>();
}

// Integers are accepted here too, so a stored 180 reads as 180.0.
double readNumber(const Json &json, const char *key, double fallback) {
    const Json *v = present(json, key);
    if (!v)
        return fallback;
    if (!v->is_number()) {
        wrongType(key);
        return fallback;
    }
    return v->get<double>();
}

// A settings file that does not read as a JSON object is kept beside the new one before it is replaced.
void backUpUnreadableFile(const QString &path) {
    QFile file(path);
    // On a first save there is no file to open and so nothing to keep.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object, so it takes the same path as valid JSON of another kind.
    const Json json = Json::parse(file.readAll().toStdString(), nullptr, false);
    file.close();
    if (json.is_object())
        return;
    const QString backup = path + QStringLiteral(".unreadable.bak");
    // QFile::copy refuses to overwrite, so the earlier backup has to go first. Only the latest
    // unreadable file is therefore kept.
    QFile::remove(backup);
    if (QFile::copy(path, backup))
        printLine(QStringLiteral("Settings: the unreadable settings file was kept as ") + backup);
}

// Text without the prefix is returned unchanged. A protected key that cannot be opened reads as no
// key, while the rest of the settings still load.
std::optional<QString> readApiKey(const Json &json, const char *key) {
    std::optional<QString> stored = readOptionalText(json, key);
    if (!stored || !stored->startsWith(kProtectedPrefix))
        return stored;
    DataProtector protector;
    // The prefix is cut off before decoding, since only the part after it is Base64.
    const auto plain = protector.unprotect(QByteArray::fromBase64(stored->mid(kProtectedPrefix.size()).toLatin1()));
    if (!plain) {
        printLine(QStringLiteral("Settings: the stored %1 cannot be decrypted for this user (error %2); "
                                 "it must be entered again")
                      .arg(QString::fromLatin1(key))
                      .arg(protector.lastError()));
        return std::nullopt;
    }
    return QString::fromUtf8(*plain);
}

// A missing key is stored as null and is not a failure. The flag is only ever cleared here, never
// set to true, so one flag can gather the outcome of several keys as long as the caller starts it
// at true.
Json protectedApiKey(const std::optional<QString> &key, bool *ok) {
    if (!key)
        return nullptr;
    DataProtector protector;
    const auto sealed = protector.protect(key->toUtf8());
    if (!sealed) {
        *ok = false;
        return nullptr; // never the key in plain text
    }
    return toStd(kProtectedPrefix + QString::fromLatin1(sealed->toBase64()));
}

} // namespace

QString AppSettings::settingsDirectoryPath() { return UserFolders::appSupport(); }

QString AppSettings::settingsFilePath() {
    QString path = settingsDirectoryPath() + QLatin1Char('/') + AppSupportMigration::settingsFileName();
    printLine(QStringLiteral("Settings file location: ") + path);
    return path;
}

QString AppSettings::legacySettingsFilePath() {
    return settingsDirectoryPath() + QLatin1Char('/') + AppSupportMigration::legacySettingsFileName();
}

// The current file wins whenever it exists, even beside a legacy one. Otherwise the legacy file is
// copied to the current name and then removed. An empty result means that neither exists; if the
// copy fails, the legacy path is returned so that the settings can still be read from it.
QString AppSettings::resolveSettingsFileForLoad() {
    QString current = settingsFilePath();
    if (QFileInfo::exists(current))
        return current;
    QString legacy = legacySettingsFilePath();
    if (!QFileInfo::exists(legacy))
        return {};
    QFile old(legacy);
    QSaveFile copy(current);
    // The order of these tests matters: the folder must exist before QSaveFile can create its
    // temporary file there. The current name appears only on commit, so a copy that fails halfway
    // leaves no partial file that the next load would prefer to the legacy one.
    if (!old.open(QIODevice::ReadOnly) || !QDir().mkpath(settingsDirectoryPath()) || !copy.open(QIODevice::WriteOnly) ||
        copy.write(old.readAll()) < 0 || !copy.commit()) {
        printLine(QStringLiteral("Error migrating legacy settings file: ") +
                  (old.error() != QFile::NoError ? old.errorString() : copy.errorString()));
        return legacy;
    }
    old.close();
    // The legacy file is deleted only after the commit. Failing to delete it does no harm to
    // loading, because the next load finds the current file first.
    if (!old.remove())
        printLine(QStringLiteral("Settings migrated to ") + AppSupportMigration::settingsFileName() +
                  QStringLiteral("; legacy file left in place: ") + old.errorString());
    printLine(QStringLiteral("Migrated settings from tamsor_settings.json to quindle_raruzaziz_settings.json"));
    return current;
}

// Throws nothing derived from std::exception to the caller: a read error, malformed JSON or a
// non-object top level is printed and gives default settings.
AppSettings AppSettings::load() {
    try {
        // Must come before the path is resolved, so that the lookup sees the folder as the
        // migration left it.
        AppSupportMigration::migrateIfNeeded();
        const QString path = resolveSettingsFileForLoad();
        // Having no settings file is a normal start, so the defaults are returned without an error
        // message.
        if (path.isEmpty() || !QFileInfo::exists(path))
            return {};
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        // This parse throws on malformed text, unlike the one in backUpUnreadableFile, and the
        // handler below turns that into defaults.
        const Json json = Json::parse(file.readAll().toStdString());
        if (!json.is_object())
            throw std::runtime_error("the settings file does not hold a JSON object");
        return fromJson(json);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error loading settings: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

// Returns true only once the new file is committed; on a failure before that, the previous
// settings file keeps its content.
bool AppSettings::save() const {
    const QString path = settingsFilePath();
    bool ok = true;
    // Building the JSON before anything is written lets a failed key protection end the save with
    // the old file untouched.
    const Json json = toJson(&ok);
    if (!ok) {
        printLine(QStringLiteral("Error saving settings: an API key could not be protected"));
        return false;
    }
    QDir().mkpath(settingsDirectoryPath());
    // Has to run before the commit below, which replaces the file it inspects.
    backUpUnreadableFile(path);
    QSaveFile file(path);
    // The data goes to a temporary file that takes the real name on commit, so an interrupted
    // write cannot leave a cut-off settings file.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(json.dump())) < 0 || !file.commit()) {
        printLine(QStringLiteral("Error saving settings: ") + file.errorString());
        return false;
    }
    // Sent after the commit, so a listener that loads the settings again reads the new values.
    emit AppSettingsNotifier::instance().saved();
    return true;
}

// The change is applied to what is on disk now, not to a copy the caller loaded earlier, so
// settings saved in the meantime are kept. The result is the saved state, or none when saving
// failed. If the file could not be parsed, the change is applied to the defaults.
std::optional<AppSettings> AppSettings::update(const std::function<void(AppSettings &)> &change) {
    AppSettings stored = load();
    change(stored);
    if (!stored.save())
        return std::nullopt;
    return stored;
}

// Blank and listed names become the default model; any other name is kept, trimmed. The match is
// exact and case-sensitive after trimming, so " gemini-1.5-pro " is replaced, while a longer name
// that merely begins that way is not.
QString AppSettings::normalizeGeminiModel(const QString &model) {
    static const QSet<QString> retired = {
        "gemini-2.0-flash",          "gemini-2.0-flash-001", "gemini-2.0-flash-lite",
        "gemini-2.0-flash-lite-001", "gemini-2.5-flash",     "gemini-2.5-pro",
        "gemini-2.5-flash-lite",     "gemini-1.5-flash",     "gemini-1.5-pro",
    };
    const QString trimmed = model.trimmed();
    return trimmed.isEmpty() || retired.contains(trimmed) ? defaultGeminiModel() : trimmed;
}

// Keeps the fraction between a quarter and three quarters: 0.1 becomes 0.25, 0.9 becomes 0.75 and
// 0.45 stays.
double AppSettings::clampVisualizationEditorSettingsFraction(double value) { return std::clamp(value, 0.25, 0.75); }

// The fallbacks given here decide what a setting is when an existing file lacks its key, as after
// a new setting is introduced. A new setting needs a line both here and in toJson, or it is lost
// between runs.
AppSettings AppSettings::fromJson(const Json &json) {
    AppSettings s;
    s.aclExecutablePath = readOptionalText(json, "aclExecutablePath");
    s.aclRaruzazizEnabled = readBool(json, "aclRaruzazizEnabled", true);
    s.aclRunInScriptMode = readBool(json, "aclRunInScriptMode", false);
    s.pythonEnabled = readBool(json, "pythonEnabled", false);
    s.pythonExecutablePath = readOptionalText(json, "pythonExecutablePath");
    s.pythonScriptsFolder = readOptionalText(json, "pythonScriptsFolder");
    s.snapToGrid = readBool(json, "snapToGrid", false);
    s.showTaskTableOutputName = readBool(json, "showTaskTableOutputName", false);
    s.showTaskNumberInFlow = readBool(json, "showTaskNumberInFlow", true);
    s.commentDetailLevel = readText(json, "commentDetailLevel", QStringLiteral("medium"));
    s.quitAclAfterScript = readBool(json, "quitAclAfterScript", false);
    s.useCustomHeader = readBool(json, "useCustomHeader", false);
    s.customHeader = readOptionalText(json, "customHeader");
    s.themeMode = readText(json, "themeMode", QStringLiteral("light"));
    s.checkForUpdatesOnStartup = readBool(json, "checkForUpdatesOnStartup", true);
    s.confirmFlowDelete = readBool(json, "confirmFlowDelete", true);
    s.openNewTasksForEdit = readBool(json, "openNewTasksForEdit", true);
    s.aiEnabled = readBool(json, "aiEnabled", true);
    // Kept as the raw optional text because the Ollama fallback further down compares it, not the
    // converted enum value.
    const std::optional<QString> provider = readOptionalText(json, "aiProvider");
    s.aiProvider = aiProviderFromText(provider.value_or(QString()));
    s.aiApiKey = readApiKey(json, "aiApiKey");
    s.aiCustomGptId = readOptionalText(json, "aiCustomGptId");
    const std::optional<QString> aiModel = readOptionalText(json, "aiModel");
    s.aiModel = aiModel.value_or(QStringLiteral("gpt-4o-mini"));
    s.geminiApiKey = readApiKey(json, "geminiApiKey");
    // A listed name in the file is replaced while reading, so the next save also writes the
    // replacement.
    s.geminiModel = normalizeGeminiModel(readText(json, "geminiModel", QString()));
    s.ollamaBaseUrl = readText(json, "ollamaBaseUrl", defaultOllamaBaseUrl());
    // Older files kept the Ollama model under aiModel.
    const QString ollamaFallback =
        provider == QLatin1String("ollama") && aiModel ? *aiModel : QStringLiteral("llama3.2");
    // With aiProvider "ollama", aiModel "mistral" and no ollamaModel, this gives "mistral"; with
    // another provider it gives "llama3.2". A stored ollamaModel wins over both.
    s.ollamaModel = readText(json, "ollamaModel", ollamaFallback);
    s.openAiBaseUrl = readText(json, "openAiBaseUrl", defaultOpenAiBaseUrl());
    s.geminiBaseUrl = readText(json, "geminiBaseUrl", defaultGeminiBaseUrl());
    s.aiMaxResponseTokens = readInt(json, "aiMaxResponseTokens", 1000);
    s.aiMaxContextTokens = readInt(json, "aiMaxContextTokens", 4000);
    s.ktoRules = readOptionalText(json, "ktoRules");
    // The default is true, so a file without this key counts as having the guide dismissed.
    s.startupSetupGuideDismissed = readBool(json, "startupSetupGuideDismissed", true);
    s.ftxCompleted = readBool(json, "ftxCompleted", false);
    s.ftxSkippedPermanently = readBool(json, "ftxSkippedPermanently", false);
    s.ftxInProgress = readBool(json, "ftxInProgress", false);
    s.ftxCurrentStep = readText(json, "ftxCurrentStep", QString());
    s.aiExplorerDataPaneFraction = readNumber(json, "aiExplorerDataPaneFraction", 0.6);
    s.aiExplorerQueryPaneFraction = readNumber(json, "aiExplorerQueryPaneFraction", 0.5);
    s.sidebarWidth = readNumber(json, "sidebarWidth", 180);
    // Clamped after reading, so an out-of-range number in the file is pulled to the nearest limit
    // rather than replaced by 0.45.
    s.visualizationEditorSettingsFraction =
        clampVisualizationEditorSettingsFraction(readNumber(json, "visualizationEditorSettingsFraction", 0.45));
    return s;
}

// The caller may pass null for ok. Otherwise the flag is set in either case, and when it is false
// the object holds null in place of a key that could not be protected, so it must not replace the
// stored settings; save checks this.
Json AppSettings::toJson(bool *ok) const {
    bool protectedOk = true;
    Json j = Json::object();
    j["aclExecutablePath"] = jsonOptional(aclExecutablePath);
    j["aclRaruzazizEnabled"] = aclRaruzazizEnabled;
    j["aclRunInScriptMode"] = aclRunInScriptMode;
    j["pythonEnabled"] = pythonEnabled;
    j["pythonExecutablePath"] = jsonOptional(pythonExecutablePath);
    j["pythonScriptsFolder"] = jsonOptional(pythonScriptsFolder);
    j["snapToGrid"] = snapToGrid;
    j["showTaskTableOutputName"] = showTaskTableOutputName;
    j["showTaskNumberInFlow"] = showTaskNumberInFlow;
    j["showExecutionSummary"] = false;
    j["commentDetailLevel"] = toStd(commentDetailLevel);
    j["quitAclAfterScript"] = quitAclAfterScript;
    j["useCustomHeader"] = useCustomHeader;
    j["customHeader"] = jsonOptional(customHeader);
    j["themeMode"] = toStd(themeMode);
    j["showSplashOnStartup"] = false;
    j["checkForUpdatesOnStartup"] = checkForUpdatesOnStartup;
    j["confirmFlowDelete"] = confirmFlowDelete;
    j["openNewTasksForEdit"] = openNewTasksForEdit;
    j["aiEnabled"] = aiEnabled;
    j["aiProvider"] = toStd(aiProviderText(aiProvider));
    // Both key lines share one flag, so a failure of either is reported, even when the other
    // succeeds.
    j["aiApiKey"] = protectedApiKey(aiApiKey, &protectedOk);
    j["aiCustomGptId"] = jsonOptional(aiCustomGptId);
    j["aiModel"] = toStd(aiModel);
    j["geminiApiKey"] = protectedApiKey(geminiApiKey, &protectedOk);
    j["geminiModel"] = toStd(geminiModel);
    j["ollamaBaseUrl"] = toStd(ollamaBaseUrl);
    j["ollamaModel"] = toStd(ollamaModel);
    j["openAiBaseUrl"] = toStd(openAiBaseUrl);
    j["geminiBaseUrl"] = toStd(geminiBaseUrl);
    j["aiMaxResponseTokens"] = aiMaxResponseTokens;
    j["aiMaxContextTokens"] = aiMaxContextTokens;
    j["ktoRules"] = jsonOptional(ktoRules);
    j["startupSetupGuideDismissed"] = startupSetupGuideDismissed;
    j["ftxCompleted"] = ftxCompleted;
    j["ftxSkippedPermanently"] = ftxSkippedPermanently;
    j["ftxInProgress"] = ftxInProgress;
    j["ftxCurrentStep"] = toStd(ftxCurrentStep);
    j["aiExplorerDataPaneFraction"] = aiExplorerDataPaneFraction;
    j["aiExplorerQueryPaneFraction"] = aiExplorerQueryPaneFraction;
    j["sidebarWidth"] = sidebarWidth;
    j["visualizationEditorSettingsFraction"] = visualizationEditorSettingsFraction;
    if (ok)
        *ok = protectedOk;
    return j;
}

// The OpenAI and Gemini base addresses are copied for every provider, but the key, the model and
// the Ollama address only for the active one. Fields not set here keep the ChatSettings defaults;
// for Ollama that includes the API key.
ChatSettings AppSettings::toChatSettings() const {
    ChatSettings chat;
    chat.provider = aiProvider;
    chat.maxResponseTokens = aiMaxResponseTokens;
    chat.maxContextTokens = aiMaxContextTokens;
    chat.openAiBaseUrl = openAiBaseUrl;
    chat.geminiBaseUrl = geminiBaseUrl;
    switch (aiProvider) {
    case AIProvider::ollama:
        chat.model = ollamaModel;
        chat.ollamaBaseUrl = ollamaBaseUrl;
        break;
    case AIProvider::gemini:
        chat.apiKey = geminiApiKey;
        chat.model = geminiModel;
        break;
    case AIProvider::openai:
        chat.apiKey = aiApiKey;
        chat.customGptId = aiCustomGptId;
        chat.model = aiModel;
        break;
    }
    return chat;
}

// Checks only that the needed values are filled in and contacts no service. OpenAI and Gemini need
// a key that is more than spaces; Ollama needs no key, but both an address and a model name. With
// AI switched off the answer is false whatever is filled in.
bool AppSettings::isActiveAiProviderConfigured() const {
    if (!aiEnabled)
        return false;
    const auto filled = [](const std::optional<QString> &key) { return key && !key->trimmed().isEmpty(); };
    switch (aiProvider) {
    case AIProvider::openai: return filled(aiApiKey);
    case AIProvider::gemini: return filled(geminiApiKey);
    case AIProvider::ollama: return !ollamaBaseUrl.trimmed().isEmpty() && !ollamaModel.trimmed().isEmpty();
    }
    // Reached only if aiProvider holds a value outside the three cases.
    return false;
}

} // namespace kto
