#pragma once

#include "importers/json/json_import_config.h"

namespace kto {

// How a REST request authenticates; the credential itself is a stored secret named by the configuration.
enum class RestApiAuthMode { none, apiKeyHeader, bearerToken, basicAuth };

QString storageText(RestApiAuthMode mode); // "none", "api_key_header", "bearer_token", "basic_auth"
QString memberName(RestApiAuthMode mode);  // "none", "apiKeyHeader", "bearerToken", "basicAuth"
// The stored text or the member name; anything else is none.
RestApiAuthMode restApiAuthModeFromStorage(const QString &text);

// The saved settings of one import of a REST endpoint's JSON answer. It names the secret that holds the
// credential and never carries the credential.
struct RestApiImportConfig {
    qint64 version = 1;
    QString url; // may hold {{...}} placeholders, resolved when the request is made
    RestApiAuthMode authMode = RestApiAuthMode::none;
    QString apiKeyHeaderName = QStringLiteral("X-API-Key");
    std::optional<QString> secretName;
    QStringList recordsPath;
    QString tableName;
    QStringList sourceKeys;
    ImportColumnLists columns;

    RestApiImportConfig copyWith(const QString &newTableName) const;

    Json toJson() const;
    QString toJsonString() const;
    // Without "tableName": the command's INTO clause carries it.
    Json toCommandPayloadJson() const;
    QString toCommandPayloadJsonString() const;
    // Throw std::runtime_error on a missing or wrongly typed key.
    static RestApiImportConfig fromJson(const Json &object);
    static RestApiImportConfig fromJsonString(const QString &text);

    bool operator==(const RestApiImportConfig &) const = default;
};

// The JSON importer's column configuration of the fetched records (no file path, version 1).
JsonImportConfig restApiConfigToJsonColumnConfig(const RestApiImportConfig &config);

} // namespace kto
