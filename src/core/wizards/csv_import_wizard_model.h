#pragma once

#include "importers/csv/csv_import_task_encoding.h"
#include "importers/import_column_model.h"
#include "importers/importer_registry.h"
#include "model/task/acl_field.h"
#include "text/text_date_format.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

enum class CsvImportScreenMode { directToDatabase, visualFlowTaskOnly };
enum class CsvSeparator { comma, semicolon, tab, pipe, custom };
// `autoType` is resolved by inference before anything reads a type key.
enum class CsvPreviewColumnType { autoType, stringType, numeric, date, dateTime, ignore };

QString csvSeparatorLabel(CsvSeparator separator);
// The preset's character; empty for custom.
QString csvSeparatorCharacter(CsvSeparator separator);
QString csvPreviewColumnTypeLabel(CsvPreviewColumnType type);
// "string", "numeric", "date", "datetime", "ignore"; auto has none (empty).
QString csvPreviewColumnTypeKey(CsvPreviewColumnType type);
CsvPreviewColumnType csvPreviewColumnTypeFromKey(const QString &key);
// A saved field's type word: "Numeric", "Date", "Datetime"/"DateTime", "Ignore"; anything else is text.
CsvPreviewColumnType csvColumnTypeFromAclField(const QString &type);

struct CsvImportResult {
    QString tableName;
    qint64 rowCount = 0;
    QList<ImportUnreadColumn> unreadColumns; // typed columns whose text did not read as their type
    QString note;                            // what the import could not tell once the table was made
};

struct CsvImportWizardSaveResult {
    QString filePath;
    QString delimiter; // raw: a tab is the tab character
    QString tableName;
    QList<AclField> outputFields; // ignored columns included
    int ignoreRows = 0;
};

// The first `maxLines` lines of a text file, ended by LF, CRLF or a lone CR (terminators dropped); the read
// stops once that many are held. UTF-16 when the first bytes show it, else strict UTF-8, and Windows-1252
// when the bytes are no UTF-8 (see detectTextFileEncoding). Throws std::runtime_error when the file cannot
// be read.
QStringList readFirstTextLines(const QString &path, int maxLines);

// The file's name without its extension as a table name: runs of characters other than ASCII letters,
// digits and "_" become one "_", no "_" at either end, "t_" before a leading digit; "imported_csv" when
// nothing is left.
QString suggestCsvTableNameFromPath(const QString &path);
// Blank, "imported_csv" or a task's default output name ("Task007", any case): names a loaded file
// may replace.
bool isPlaceholderCsvTableName(const QString &name);

// The state of the delimited-text import wizard: the file's first lines, the separator and the lines to
// ignore, the columns with their inferred and chosen settings, and what an import or a save hands on.
// The screen draws it and calls its operations; file reads happen outside, through readFirstTextLines.
class CsvImportWizardModel {
public:
    static constexpr int kPreviewLines = 120;
    static constexpr int kMaxIgnoreRows = 999999;

    CsvImportWizardModel();

    // Inputs. A stored delimiter ("\t" for a tab) selects its preset, or the custom separator (its first
    // 8 characters). Saved fields come from an Import Data task; without a file they show as the columns.
    void applyDelimiterFromStorage(const QString &delimiter);
    void setSavedOutputFields(const QList<AclField> &fields);
    const QList<AclField> &savedOutputFields() const { return savedFields_; }
    void showSavedColumnsWithoutFile();

    // Separator.
    CsvSeparator separator() const { return separator_; }
    QString customSeparator() const { return customSeparator_; }
    void setSeparator(CsvSeparator separator);
    void setCustomSeparator(const QString &text);
    QString activeDelimiter() const;
    // The active delimiter when valid, else the last valid one: the preview never splits by a half-typed one.
    QString delimiterForPreview() const;
    // Why the active delimiter cannot be used; none when it can.
    std::optional<QString> delimiterError() const;
    // The separator as the missing-file panel names it: the preset's label, else the custom text,
    // else "(custom)".
    QString delimiterDescription() const;

    // Lines to ignore, as typed; the count is the text read as 0..999999 (0 for anything else).
    QString ignoreRowsText() const { return ignoreRowsText_; }
    void setIgnoreRowsText(const QString &text);
    int ignoreFirstRows() const;
    QString adjustedIgnoreRowsText(int delta) const;
    // How many lines a read should take, and whether the held lines fall short of it (a re-read is due).
    int linesWanted() const { return ignoreFirstRows() + kPreviewLines; }
    bool needsMoreLines() const;

    QString tableName() const { return tableName_; }
    void setTableName(const QString &name) { tableName_ = name; }

    // Loading: begin, then one of succeeded or failed. A success proposes a table name in place of a
    // placeholder and brings the columns in step (saved fields reapplied by name).
    void beginLoad(const QString &path);
    void loadSucceeded(const QStringList &lines);
    void loadFailed(const QString &error);
    // A longer read of the same file after the ignore count grew; the settings stay.
    void replaceRawLines(const QStringList &lines);
    const std::optional<QString> &filePath() const { return filePath_; }
    bool hasFile() const { return filePath_ && !filePath_->trimmed().isEmpty(); }
    bool loading() const { return loading_; }
    const std::optional<QString> &error() const { return error_; }
    const QStringList &rawLines() const { return rawLines_; }

    // The records of the lines after the ignored ones (the first is the header; a quoted line break stays in
    // its field), the column names and the data rows of the preview.
    const QList<QStringList> &parsedRows() const;
    const QStringList &headers() const { return headerNames_; }
    QList<QStringList> previewDataRows() const;
    int columnCount() const { return int(headerNames_.size()); }

    // Per column: the choice (auto unless chosen) and what it resolves to.
    CsvPreviewColumnType columnChoice(int column) const;
    CsvPreviewColumnType resolvedColumnType(int column) const;
    int resolvedDecimals(int column) const;
    TextDateFormat resolvedDateFormat(int column) const;
    TextDateTimeFormat resolvedDateTimeFormat(int column) const;
    // The cell as the column will import (numbers with their decimals, dates as the format reads them).
    QString formattedCell(int column, const QString &raw) const;

    void setColumnType(int column, CsvPreviewColumnType type);
    void setDateFormat(int column, TextDateFormat format);
    void setDateTimeFormat(int column, TextDateTimeFormat format);
    void setDecimals(int column, int decimals);

    // What an import reads: every column with its resolved settings (ignored ones included, so each
    // keeps its file position).
    ImportColumnModel importColumns() const;
    QList<AclField> outputFields() const;
    QList<AclField> importedOutputFields() const;
    // Why an import cannot start (delimiter, table name, nothing to import); none when it can.
    // A saved task keeps its path in a text that a "|" would end, so a save refuses such a path.
    std::optional<QString> importRefusal(CsvImportScreenMode mode = CsvImportScreenMode::directToDatabase) const;
    // The engine import of the loaded file into the named table: the file, delimiter and ignored lines
    // as given (any path), and the request with the columns.
    CsvImportTaskInput importInput() const;
    ImportRequest importRequest() const;
    CsvImportWizardSaveResult saveResult() const;

private:
    void rememberValidDelimiter(const QString &delimiter);
    void invalidateParseCache() const;
    QStringList columnSamples(int column) const;
    void syncColumns();
    void inferColumn(int column);
    void syncDecimals();
    void applySavedFieldsByName();

    CsvSeparator separator_ = CsvSeparator::comma;
    QString customSeparator_;
    QString ignoreRowsText_ = QStringLiteral("0");
    QString lastValidDelimiter_ = QStringLiteral(",");
    QString tableName_ = QStringLiteral("imported_csv");
    // The name the last file suggested: while the table keeps it, another file suggests its own.
    QString suggestedTableName_;
    std::optional<QString> filePath_;
    bool loading_ = false;
    int readLimit_ = 0; // the line count the last read asked for
    std::optional<QString> error_;
    QStringList rawLines_;
    QStringList headerNames_;
    ImportColumnModel columns_;
    QList<AclField> savedFields_;

    mutable QList<QStringList> parsedRowsCache_;
    mutable std::optional<QString> parsedDelimiter_;
    mutable std::optional<int> parsedIgnoreRows_;
};

} // namespace kto
