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

namespace kto {

// Row rules shared by the workbook and sheet imports, so that what a wizard previews is what the import
// loads. A grid is a list of rows of display texts; rows may differ in length, and no rule drops a blank
// row.
using TextGrid = QList<QStringList>;

// One header per column of the widest row: the first row's trimmed cell when `useFirstRowAsHeader` is
// on and it is not blank, else "Column " and the 1-based position.
QStringList previewColumnHeadersForRaw(const TextGrid &rows, bool useFirstRowAsHeader);
// Every row, or every row but the first with the header flag on.
TextGrid previewDataRowsForRaw(const TextGrid &rows, bool useFirstRowAsHeader);
// The widest row after `ignoreFirstRows` skipped rows (the header row counts); 0 when none remains.
int excelColumnCountForOptions(const TextGrid &rows, int ignoreFirstRows, bool useFirstRowAsHeader);
// The data rows after the skip and the header, each cut or padded to exactly `columnCount` texts.
TextGrid excelDataRowsForImport(const TextGrid &rows, int ignoreFirstRows, bool useFirstRowAsHeader, int columnCount);

} // namespace kto
