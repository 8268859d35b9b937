#pragma once

#include "importers/import_config_json.h"

namespace kto {

// The saved settings of one import of a link-shared sheet: the link and its ids, the tab, the target
// table, how the first rows are read and the per-column choices. No sign-in, so no credential.
struct GoogleSheetsImportConfig {
    int version = 1;
    QString spreadsheetUrl;
    QString spreadsheetId;
    QString sheetGid; // empty when the tab is known by name only
    QString sheetName;
    QString tableName;
    bool useFirstRowAsHeader = false;
    int ignoreFirstRows = 0;
    ImportColumnLists columns;

    GoogleSheetsImportConfig copyWith(const QString &newTableName) const;

    Json toJson() const;
    QString toJsonString() const;
    // Throw std::runtime_error on a missing or wrongly typed key.
    static GoogleSheetsImportConfig fromJson(const Json &object);
    static GoogleSheetsImportConfig fromJsonString(const QString &text);

    bool operator==(const GoogleSheetsImportConfig &) const = default;
};

} // namespace kto
