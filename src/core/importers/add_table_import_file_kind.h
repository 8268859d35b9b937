#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

enum class AddTableImportFileKind { excel, csv, parquet, json, pdfReport, printReport, textAmbiguous, unknown };
enum class AddTableImportConfidence { high, medium, low };

// An advisory guess at which importer suits a picked or dropped file; the user's choice always wins.
struct AddTableImportFileDetection {
    QString path;
    AddTableImportFileKind kind = AddTableImportFileKind::unknown;
    AddTableImportConfidence confidence = AddTableImportConfidence::low;
    std::optional<QString> delimiter; // one character, only for csv
    std::optional<QString> reason;    // none for a guess from the extension alone
    QStringList alternatives;         // Add Table action ids worth offering besides: "csv", "print_report"
    bool operator==(const AddTableImportFileDetection &) const = default;
};

// From the extension alone; reads nothing, so a missing file is still recognised.
AddTableImportFileDetection detectAddTableImportFile(const QString &path);
// As above, and for ".txt" and ".prn" files the first 256 KiB are read and scored. Never fails: read
// errors become a text-ambiguous guess. Synchronous; a screen runs it off its thread.
AddTableImportFileDetection detectAddTableImportFileWithSample(const QString &path);
// Scores a text sample of the file: delimited data or a fixed-layout report.
AddTableImportFileDetection sniffTextImportKind(const QString &path, const QString &sample);

// The delimiter counted on one line outside double quotes (a doubled quote inside quotes is escaped).
int _countDelimiterOutsideQuotes(const QString &line, QChar delimiter);
// 0..1: form feeds, runs of spaces, short beside long lines, repeated page lines.
double _printReportSignalScore(const QStringList &lines, const QString &sample);

} // namespace kto
