#pragma once

#include <QString>
#include <optional>

namespace kto {

// How an Import Data task stores a delimited-text source: "CSV|" + path + "|" + stored delimiter, then
// "|ignoreRows=" + count when lines are skipped. The path cannot hold "|".
struct CsvImportTaskInput {
    QString path;
    QString delimiter = QStringLiteral(","); // a tab is the tab character; never empty
    int ignoreRows = 0;
    bool operator==(const CsvImportTaskInput &) const = default;
};

QString encodeCsvImportTaskInputData(const QString &path, const QString &delimiter, int ignoreRows);
// None for a text without the "CSV|" prefix or with a blank path; never throws.
std::optional<CsvImportTaskInput> decodeCsvImportTaskInputData(const QString &text);

// A tab is stored as the two characters backslash and "t"; every other delimiter as it is.
QString encodeCsvDelimiterForStorage(const QString &delimiter);
QString decodeCsvDelimiterFromStorage(const QString &stored);
// 1 to 8 characters, no line break.
bool isValidCsvDelimiter(const QString &delimiter);

} // namespace kto
