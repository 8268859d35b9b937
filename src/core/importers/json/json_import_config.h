#pragma once

#include "importers/import_config_json.h"

namespace kto {

// The saved settings of one JSON file import: the file, the keys leading to its array of records, the
// target table and per column the output name, the flattened source key and the type choices.
struct JsonImportConfig {
    qint64 version = 1;
    QString filePath;
    QStringList recordsPath; // empty: the document root
    QString tableName;
    QStringList sourceKeys;
    ImportColumnLists columns;

    JsonImportConfig copyWith(const QString &newTableName) const;

    Json toJson() const;
    QString toJsonString() const;
    // Throw std::runtime_error on a missing or wrongly typed key.
    static JsonImportConfig fromJson(const Json &object);
    static JsonImportConfig fromJsonString(const QString &text);

    bool operator==(const JsonImportConfig &) const = default;
};

} // namespace kto
