#include "wizards/rest_api_import_wizard_model.h"

#include <QUrl>

namespace kto {

QString suggestRestApiImportTableName(const QStringList &segments, const QString &urlText) {
    const QUrl parsed(urlText.trimmed(), QUrl::StrictMode);
    const QString host = parsed.isValid() ? parsed.host().toLower().replace(QLatin1Char('.'), QLatin1Char('_'))
                                          : QStringLiteral("rest_api");
    return joinTableNameSuffix(sanitizeJsonImportTableNameToken(host, true, QStringLiteral("rest_api")), segments,
                               QString(), false);
}

RestApiImportWizardModel::RestApiImportWizardModel(RestApiImportScreenMode mode, const QString &initialConfigJson)
    : mode_(mode) {
    if (initialConfigJson.trimmed().isEmpty())
        return;
    editingSavedConfig_ = true;
    try {
        restore(initialConfigJson);
    } catch (const std::exception &) {
        // What was applied before the failure stays; nothing is shown.
    }
}

void RestApiImportWizardModel::restore(const QString &json) {
    const RestApiImportConfig config = RestApiImportConfig::fromJsonString(json);
    url = config.url;
    authMode = config.authMode;
    headerName = config.apiKeyHeaderName;
    secretName = config.secretName;
    tableName = config.tableName;
    parse_.setRecordsPath(config.recordsPath);
    parse_.columns().restoreBeforeData(config.sourceKeys, config.columns);
}

RestApiImportConfig RestApiImportWizardModel::requestConfig() const {
    RestApiImportConfig config;
    config.authMode = authMode;
    config.url = url.trimmed();
    config.apiKeyHeaderName = headerName.trimmed().isEmpty() ? QStringLiteral("X-API-Key") : headerName.trimmed();
    if (authMode != RestApiAuthMode::none)
        config.secretName = secretName;
    return config;
}

std::optional<RestApiImportConfig> RestApiImportWizardModel::previewFetchConfig() const {
    if (url.trimmed().isEmpty())
        return std::nullopt;
    RestApiImportConfig config = requestConfig();
    config.tableName = QStringLiteral("_preview");
    config.sourceKeys = {QStringLiteral("_")};
    config.columns = ImportColumnLists::withDefaults({QStringLiteral("_")}, {QStringLiteral("string")});
    return config;
}

QString RestApiImportWizardModel::noProjectForSecretsMessage() {
    return QStringLiteral("Open a Korvel project to use saved secrets for authentication.");
}

void RestApiImportWizardModel::beginFetch() {
    fetching_ = true;
    fetchError_.reset();
    parse_.clearParseError();
}

void RestApiImportWizardModel::fetchSucceeded(const QString &body, const QString &prettyText,
                                              const JsonTabularParseResult &parse) {
    fetching_ = false;
    raw_ = body;
    pretty_ = prettyText;
    applyParse(parse);
}

void RestApiImportWizardModel::fetchFailed(const QString &displayText) {
    fetching_ = false;
    fetchError_ = displayText;
    parse_.clear(); // the previous answer stays on show; the column choices wait for the next one
}

void RestApiImportWizardModel::chooseRecordsPath(int index) {
    if (index >= 0 && index < parse_.pathOptions().size())
        parse_.setRecordsPath(parse_.pathOptions().at(index).segments);
}

void RestApiImportWizardModel::applyParse(const JsonTabularParseResult &result) {
    if (!hasResponse() || !parse_.apply(result))
        return;
    // Editing a saved task keeps its name; otherwise every parse proposes one.
    if (!(editingSavedConfig_ && !tableName.trimmed().isEmpty()))
        tableName = suggestRestApiImportTableName(parse_.recordsPath(), url);
}

bool RestApiImportWizardModel::needsSecret() const {
    return authMode != RestApiAuthMode::none && secretName.value_or(QString()).trimmed().isEmpty();
}

std::optional<RestApiImportConfig> RestApiImportWizardModel::tryBuildConfig() const {
    if (url.trimmed().isEmpty() || tableName.trimmed().isEmpty() || parse_.columns().resolvedColumnNames().isEmpty())
        return std::nullopt;
    RestApiImportConfig config = requestConfig();
    config.recordsPath = parse_.recordsPath();
    config.tableName = tableName.trimmed();
    config.sourceKeys = parse_.columns().sourceKeysForConfig();
    config.columns = parse_.columns().columnListsForConfig();
    return config;
}

bool RestApiImportWizardModel::canSubmit(bool importing) const {
    if (importing || !tryBuildConfig() || needsSecret())
        return false;
    if (mode_ == RestApiImportScreenMode::visualFlowTaskOnly)
        return true;
    return !parse_.parseError() && parse_.hasPreviewRows() && !fetching_;
}

std::optional<QString> RestApiImportWizardModel::submitRefusal() const {
    const std::optional<RestApiImportConfig> config = tryBuildConfig();
    if (!config)
        return QStringLiteral("Fetch preview data, map columns, and set a table name.");
    if (JsonImportParseState::allColumnsIgnored(config->columns))
        return JsonImportParseState::allIgnoredMessage();
    return std::nullopt;
}

RestApiImportWizardSaveResult RestApiImportWizardModel::saveResult() const {
    const RestApiImportConfig config = tryBuildConfig().value_or(RestApiImportConfig{});
    return {config.toJsonString(), config.tableName, JsonImportColumnState::aclFieldsForConfig(config.columns)};
}

} // namespace kto
