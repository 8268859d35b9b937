#pragma once

#include "importers/csv/csv_import_sql.h"
#include "importers/import_config_json.h"
#include "importers/parquet/parquet_import_sql.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// One column of an import as the user will get it. Each setting carries a flag that marks a value the
// user chose, or a saved configuration gave; inference never overwrites a flagged value.
struct ImportColumn {
    QString name;
    QString typeKey =
        QStringLiteral("string"); // "string", "numeric", "date", "datetime", "ignore"; Parquet adds "keep"
    QString dateFormatId;         // storage id of a text date format, empty for none
    QString dateTimeFormatId;     // storage id of a text date-time format, empty for none
    int decimals = 2;             // 0 to 8
    bool typeSet = false;
    bool dateFormatSet = false;
    bool dateTimeFormatSet = false;
    bool decimalsSet = false;
    bool operator==(const ImportColumn &) const = default;
};

// What inference proposes for one column; absent settings stay as they are.
struct InferredImportColumn {
    QString typeKey;
    std::optional<QString> dateFormatId = std::nullopt;
    std::optional<QString> dateTimeFormatId = std::nullopt;
    std::optional<int> decimals = std::nullopt;
};

// The column settings of an import wizard (delimited text, Parquet, Excel, Google Sheets, JSON, ODBC), and
// what every importer reads them into: the saved per-column lists and the load statements' column specs.
class ImportColumnModel {
public:
    ImportColumnModel() = default;
    explicit ImportColumnModel(const QStringList &names);

    qsizetype size() const { return columns_.size(); }
    bool isEmpty() const { return columns_.isEmpty(); }
    const ImportColumn &at(qsizetype index) const { return columns_.at(index); }
    const QList<ImportColumn> &columns() const { return columns_; }
    QStringList names() const;

    // New column names (a new header row, a different file). Settings stay with the column position, so a
    // flagged value follows its column; columns beyond the old count start unflagged with defaults.
    void setColumnNames(const QStringList &names);

    // The user's choices: each sets the value and its flag. Decimals are held to 0..8. Out-of-range
    // columns are ignored.
    void setType(qsizetype column, const QString &typeKey);
    void setDateFormat(qsizetype column, const QString &storageId);
    void setDateTimeFormat(qsizetype column, const QString &storageId);
    void setDecimals(qsizetype column, int decimals);
    // Hands one setting back to inference (the type back to "auto"); the value stays until inference runs.
    void resetType(qsizetype column);
    void resetDateFormat(qsizetype column);
    void resetDateTimeFormat(qsizetype column);
    void resetDecimals(qsizetype column);

    // Inference for one column: fills every setting that is not flagged.
    void applyInferred(qsizetype column, const InferredImportColumn &inferred);
    // Forgets the user's choices, so inference decides every setting again.
    void clearFlags();

    // A saved configuration's lists; every value it holds counts as chosen.
    static ImportColumnModel fromColumnLists(const ImportColumnLists &lists);
    ImportColumnLists toColumnLists() const;

    // The load statements' specs, in column order, ignored columns included (the builders leave them out).
    // Delimited text has no "keep"; such a column is read as text.
    QList<CsvColumnImportSpec> csvSpecs() const;
    QList<ParquetColumnImportSpec> parquetSpecs() const;

    bool operator==(const ImportColumnModel &) const = default;

private:
    ImportColumn *column(qsizetype index);
    QList<ImportColumn> columns_;
};

} // namespace kto
