#pragma once

#include "importers/import_config_json.h"

namespace kto {

// The saved settings of one Excel import: workbook and sheet, target table, how the first rows are read
// and the per-column choices. Stored in an Import Data task and carried by IMPORT EXCEL ... FROM CONFIG.
struct ExcelImportConfig {
    int version = 1;
    QString filePath; // may hold {{...}} placeholders, resolved by the loader
    QString sheetName;
    QString tableName;
    bool useFirstRowAsHeader = false;
    int ignoreFirstRows = 0;
    ImportColumnLists columns;

    struct Changes {
        std::optional<QString> filePath;
        std::optional<int> ignoreFirstRows;
        std::optional<QString> tableName;
        std::optional<bool> useFirstRowAsHeader;
    };
    ExcelImportConfig copyWith(const Changes &changes) const;

    Json toJson() const;
    QString toJsonString() const;
    // Without "tableName": the command's INTO clause carries it.
    Json toCommandLogJson() const;
    QString toCommandLogJsonString() const;

    // Throw std::runtime_error on text that is not a configuration of this shape.
    static ExcelImportConfig fromJson(const Json &object);
    static ExcelImportConfig fromJsonString(const QString &text);

    bool operator==(const ExcelImportConfig &) const = default;
};

} // namespace kto
