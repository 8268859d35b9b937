#pragma once

#include "importers/import_column_model.h"
#include "model/task/acl_field.h"
#include "project/result_row.h"
#include "text/text_date_format.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;
struct ImportRequest;

enum class ParquetImportScreenMode { directToDatabase, visualFlowTaskOnly };
enum class ParquetColumnUiType { asFile, stringType, numeric, date, dateTime, ignore };

QString parquetColumnUiTypeLabel(ParquetColumnUiType type);
QString parquetColumnUiTypeKey(ParquetColumnUiType type);
// Any case; anything unknown (and "keep") is kept as in the file.
ParquetColumnUiType parquetColumnUiTypeFromKey(const QString &key);

struct ParquetImportResult {
    QString tableName;
    qint64 rowCount = 0;
};

struct ParquetImportWizardSaveResult {
    QString filePath;
    QString tableName;
    QList<AclField> outputFields;
};

// What the engine says of a Parquet file: its columns with their types, and its first rows.
struct ParquetFilePreview {
    QStringList columnNames;
    QStringList duckDbTypes;
    ResultRows rows;
};

// Opens `duckDbPath` when given (the page never closes it), then reads the description and at most 100
// rows. Only a local file is read. Failures are thrown with their text form as the message: "File not
// found.", "Bad state: No columns found in Parquet file.", "Bad state: No Korvel project is
// currently open.", or "DuckDbException: " and the engine's message.
ParquetFilePreview readParquetFilePreview(DuckDbManager &manager, const QString &duckDbPath, const QString &path);

// The state of the Parquet import wizard: the file's columns and first rows, each column's choice with its
// decimals and formats, and what an import or a save hands on.
class ParquetImportWizardModel {
public:
    void setSavedOutputFields(const QList<AclField> &fields) { savedFields_ = fields; }
    const QList<AclField> &savedOutputFields() const { return savedFields_; }

    QString tableName() const { return tableName_; }
    void setTableName(const QString &name) { tableName_ = name; }

    // A load proposes the file's name for a blank or default table name; any other name stays.
    void beginLoad(const QString &path);
    // Every column starts as in the file; saved fields then apply by name.
    void loadSucceeded(const ParquetFilePreview &preview);
    void loadFailed(const QString &error);
    const std::optional<QString> &filePath() const { return filePath_; }
    bool loading() const { return loading_; }
    const std::optional<QString> &error() const { return error_; }

    const QStringList &columnNames() const { return preview_.columnNames; }
    QString duckDbType(int column) const;
    const ResultRows &previewRows() const { return preview_.rows; }
    int columnCount() const { return int(preview_.columnNames.size()); }

    ParquetColumnUiType columnType(int column) const;
    int resolvedDecimals(int column) const;
    TextDateFormat resolvedDateFormat(int column) const;
    TextDateTimeFormat resolvedDateTimeFormat(int column) const;
    // A type change keeps the column's decimals and formats.
    void setColumnType(int column, ParquetColumnUiType type);
    void setDecimals(int column, int decimals);
    void setDateFormat(int column, TextDateFormat format);
    void setDateTimeFormat(int column, TextDateTimeFormat format);

    ImportColumnModel importColumns() const;
    QList<AclField> outputFields() const;
    std::optional<QString> importRefusal() const;
    ImportRequest importRequest() const;
    ParquetImportWizardSaveResult saveResult() const;
    bool canImport() const { return !loading_ && filePath_ && !preview_.columnNames.isEmpty(); }

private:
    QString tableName_ = QStringLiteral("imported_parquet");
    std::optional<QString> filePath_;
    bool loading_ = false;
    std::optional<QString> error_;
    ParquetFilePreview preview_;
    ImportColumnModel columns_;
    QList<AclField> savedFields_;
};

} // namespace kto
