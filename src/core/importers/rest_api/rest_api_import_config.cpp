/*
 * Converts the settings of a REST import to and from JSON text, and hands the part that describes
 * records and columns to the JSON importer. Writing goes through toJson, which the command payload
 * reuses with the table name taken out; reading goes through fromJson, which fills in defaults for
 * absent keys. The authentication mode is stored as text, so the two text functions and the reader
 * that searches them must agree.
 */
#include "importers/rest_api/rest_api_import_config.h"
#include "text/json.h"

namespace kto {

using namespace import_json;

namespace {
// The modes that restApiAuthModeFromStorage tries. A new mode must be added here as well as to
// both switches below, or its stored text reads back as none.
constexpr RestApiAuthMode kAuthModes[] = {RestApiAuthMode::none, RestApiAuthMode::apiKeyHeader,
                                          RestApiAuthMode::bearerToken, RestApiAuthMode::basicAuth};
} // namespace

QString storageText(RestApiAuthMode mode) {
    switch (mode) {
    case RestApiAuthMode::none: return QStringLiteral("none");
    case RestApiAuthMode::apiKeyHeader: return QStringLiteral("api_key_header");
    case RestApiAuthMode::bearerToken: return QStringLiteral("bearer_token");
    case RestApiAuthMode::basicAuth: return QStringLiteral("basic_auth");
    }
    // Reached only by a value outside the enumerators, since every enumerator returns above.
    return QStringLiteral("none");
}

QString memberName(RestApiAuthMode mode) {
    switch (mode) {
    case RestApiAuthMode::none: return QStringLiteral("none");
    case RestApiAuthMode::apiKeyHeader: return QStringLiteral("apiKeyHeader");
    case RestApiAuthMode::bearerToken: return QStringLiteral("bearerToken");
    case RestApiAuthMode::basicAuth: return QStringLiteral("basicAuth");
    }
    return QStringLiteral("none");
}

RestApiAuthMode restApiAuthModeFromStorage(const QString &text) {
    // Both spellings are accepted and case matters: "api_key_header" and "apiKeyHeader" give
    // apiKeyHeader, while "Basic_Auth" matches nothing and falls through to none.
    for (RestApiAuthMode mode : kAuthModes)
        if (text == storageText(mode) || text == memberName(mode))
            return mode;
    return RestApiAuthMode::none;
}

RestApiImportConfig RestApiImportConfig::copyWith(const QString &newTableName) const {
    RestApiImportConfig copy = *this;
    copy.tableName = newTableName;
    return copy;
}

Json RestApiImportConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["url"] = toStd(url);
    json["authMode"] = toStd(storageText(authMode));
    json["apiKeyHeaderName"] = toStd(apiKeyHeaderName);
    // An absent and an empty secret name produce the same JSON, with no key at all.
    if (secretName && !secretName->isEmpty())
        json["secretName"] = toStd(*secretName);
    json["recordsPath"] = stringArray(recordsPath);
    json["tableName"] = toStd(tableName);
    json["columnNames"] = stringArray(columns.columnNames);
    json["sourceKeys"] = stringArray(sourceKeys);
    columns.writeTypesAndFormats(json);
    return json;
}

QString RestApiImportConfig::toJsonString() const { return dumpJson(toJson()); }

// Reading this payload back leaves tableName empty, so whoever runs it has to supply the name, as
// RestApiImporter does with copyWith.
Json RestApiImportConfig::toCommandPayloadJson() const {
    Json json = toJson();
    json.erase("tableName");
    return json;
}

QString RestApiImportConfig::toCommandPayloadJsonString() const { return dumpJson(toCommandPayloadJson()); }

RestApiImportConfig RestApiImportConfig::fromJson(const Json &object) {
    RestApiImportConfig config;
    // Read first because the fallback for sourceKeys below takes its value from these column
    // names.
    config.columns = ImportColumnLists::read(object);
    config.version = integerOr(object, "version", 1);
    config.url = optionalString(object, "url").value_or(QString());
    config.authMode = restApiAuthModeFromStorage(optionalString(object, "authMode").value_or(QString()));
    config.apiKeyHeaderName = optionalString(object, "apiKeyHeaderName").value_or(QStringLiteral("X-API-Key"));
    config.secretName = optionalString(object, "secretName");
    config.recordsPath = optionalStringList(object, "recordsPath").value_or(QStringList());
    config.tableName = optionalString(object, "tableName").value_or(QString());
    // Without stored keys each column is looked up under its own name: columns id and city read
    // the keys id and city.
    config.sourceKeys = optionalStringList(object, "sourceKeys").value_or(config.columns.columnNames);
    return config;
}

RestApiImportConfig RestApiImportConfig::fromJsonString(const QString &text) {
    return fromJson(parseObject(text, "The REST API import configuration"));
}

// The address, authentication and secret name stay behind; only what is needed to read records
// that have already been fetched is passed on.
JsonImportConfig restApiConfigToJsonColumnConfig(const RestApiImportConfig &config) {
    JsonImportConfig json;
    json.recordsPath = config.recordsPath;
    json.tableName = config.tableName;
    json.sourceKeys = config.sourceKeys;
    json.columns = config.columns;
    return json;
}

} // namespace kto
