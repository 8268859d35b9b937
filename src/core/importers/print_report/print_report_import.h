#pragma once

#include "importers/importer_registry.h"
#include "importers/print_report/pdf_report_text.h"
#include "importers/print_report/print_report_row_stream.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace kto {

class DuckDbManager;

// A field of a stored definition as the table gets it.
struct PrintReportFieldDescription {
    QString name;
    QString fieldType;           // "String", "Number", "Date", "DateTime", "Boolean"
    std::optional<int> decimals; // 0..8 for Number, none otherwise
    bool operator==(const PrintReportFieldDescription &other) const = default;
};

// The fields of every "Detail", "Header1" and "Footer1" record in document order; empty for text that
// cannot be read.
QList<PrintReportFieldDescription> parsePrintReportDataFieldDefs(const QString &json);

// "DECIMAL(18, d)" (d = decimals, 2 when none, held to 0..8), "DATE", "TIMESTAMP", "BOOLEAN" or "VARCHAR".
QString sqlTypeForFieldType(const QString &fieldType, std::optional<int> decimals);

// One extracted text read as its field's type (minus signs U+2212 in a date read as "-"). Texts that do not
// read as the type are empty (NULL); an empty text is NULL in every type, strings included.
struct PrintReportValue {
    enum class Kind { null, text, decimal, boolean, date, timestamp };
    Kind kind = Kind::null;
    QString text; // text: the value; decimal: the digits with exactly the field's decimals
    bool boolean = false;
    QDate date;
    QDateTime timestamp; // UTC
};
PrintReportValue printReportValueForField(const QString &fieldType, QStringView value, std::optional<int> decimals,
                                          const std::optional<QString> &dateFormatId = std::nullopt,
                                          const std::optional<QString> &dateTimeFormatId = std::nullopt);

// A number of a report: thousands commas dropped, a trailing minus ("1234.50-") or parentheses ("(12)")
// make it negative, the minus sign U+2212 reads as "-", an exponent allowed; written with exactly `decimals`
// decimals, rounded half away from zero. None when the text is no number.
std::optional<QString> printReportDecimalText(QStringView value, int decimals);
// A date written without a stated format: ISO (a zone gives the UTC date), M/D/Y (two-digit years in this
// century), Y/M/D or D.M.Y. Impossible calendar dates (13/25/2020) give none rather than rolling over.
std::optional<QDate> _isoDateFromPrintReportValue(QStringView value);
QString _formatIsoDate(const QDate &date);
QString _formatIsoDateTime(const QDateTime &dateTime);

// How far a load has come: the rows appended so far, and how much of the report (bytes of a file, characters
// of a PDF's text) is read.
struct PrintReportLoadProgress {
    qint64 rows = 0;
    qint64 read = 0;
    qint64 total = 0;
};

struct PrintReportImportOptions {
    // Reading a PDF report: pages read; false stops the import.
    PdfReadProgress readProgress = {};
    // Loading rows, after each run of the report and once more at the end; false stops the import.
    std::function<bool(const PrintReportLoadProgress &)> loadProgress = {};
    bool writeCommandLog = true;
    // How the report is read: the size of its runs and the threads that type them. The import itself turns to
    // single-byte text (Windows-1252) when the file is not UTF-8.
    PrintReportStreamOptions stream = {};
    // The import's steps, when given, each with its share of the whole: a PDF's text is read ("Reading the PDF's
    // text"), the report's lines are read into the table ("Reading the report"), and the table is saved ("Saving
    // the table").
    std::shared_ptr<ImportProgress> steps = {};
};

struct PrintReportImportResult {
    qint64 rowCount = 0;
    // Values with text that did not read as their field's type (an impossible date, a word in a number
    // field) and were left empty.
    qint64 emptiedValueCount = 0;
};

// Reads the definition, then creates or replaces the table with one typed column per field and one row per
// data line of the whole report it names, read as a stream (see PrintReportRowStream; a PDF's text is
// extracted first). The rows go through the appender inside one transaction: a failure or a cancel leaves an
// older table of the name as it was and writes no metadata. The table
// metadata (and the command log unless told otherwise) follow a whole load. Throws std::runtime_error /
// DuckDbException with the user's message.
PrintReportImportResult importPrintReportToDuckDb(DuckDbManager &manager, const QString &printReportJson,
                                                  const QString &tableName, const QString &createdSource,
                                                  const std::optional<QString> &originFlowId,
                                                  const std::optional<QString> &originScriptId = std::nullopt,
                                                  const PrintReportImportOptions &options = {});

// Records the table's creation with the IMPORT PRINT REPORT command that would make it again. Never throws:
// a failure is printed as a warning.
void recordPrintReportImportMetadata(DuckDbManager &manager, const QString &createdSource,
                                     const QString &printReportJson, const QString &tableName,
                                     const std::optional<QString> &originFlowId = std::nullopt,
                                     const std::optional<QString> &originScriptId = std::nullopt);

// The registry's print report importer: the configuration is the definition JSON, the request's table
// name (its placeholders resolved) the table; without one, the definition's own.
class PrintReportImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("PRINT_REPORT"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;
};

} // namespace kto
