#include "importers/csv/csv_import_task_encoding.h"

#include <QRegularExpression>

namespace kto {

namespace {
const QString kPrefix = QStringLiteral("CSV|");
const QString kIgnoreRowsMark = QStringLiteral("|ignoreRows=");
const QString kStoredTab = QStringLiteral("\\t");
} // namespace

QString encodeCsvDelimiterForStorage(const QString &delimiter) {
    return delimiter == QLatin1String("\t") ? kStoredTab : delimiter;
}

QString decodeCsvDelimiterFromStorage(const QString &stored) { return QString(stored).replace(kStoredTab, "\t"); }

bool isValidCsvDelimiter(const QString &delimiter) {
    return !delimiter.isEmpty() && delimiter.size() <= 8 && !delimiter.contains(QLatin1Char('\n')) &&
           !delimiter.contains(QLatin1Char('\r'));
}

QString encodeCsvImportTaskInputData(const QString &path, const QString &delimiter, int ignoreRows) {
    QString text = kPrefix + path + QLatin1Char('|') + encodeCsvDelimiterForStorage(delimiter);
    if (ignoreRows > 0)
        text += kIgnoreRowsMark + QString::number(ignoreRows);
    return text;
}

std::optional<CsvImportTaskInput> decodeCsvImportTaskInputData(const QString &text) {
    if (!text.startsWith(kPrefix))
        return std::nullopt;
    const QString rest = text.mid(kPrefix.size());
    const qsizetype bar = rest.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        if (rest.trimmed().isEmpty())
            return std::nullopt;
        return CsvImportTaskInput{rest.trimmed()};
    }
    CsvImportTaskInput input{rest.left(bar)};
    if (input.path.trimmed().isEmpty())
        return std::nullopt;
    QString tail = rest.mid(bar + 1);
    // The last mark is the suffix, so a "|" delimiter still decodes with its count.
    const qsizetype mark = tail.lastIndexOf(kIgnoreRowsMark);
    if (mark >= 0) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+\\z"));
        const QString count = tail.mid(mark + kIgnoreRowsMark.size());
        bool ok = false;
        const int value = count.toInt(&ok);
        if (digits.match(count).hasMatch() && ok) {
            input.ignoreRows = value;
            tail.truncate(mark);
        }
    }
    const QString delimiter = decodeCsvDelimiterFromStorage(tail);
    input.delimiter = delimiter.isEmpty() ? QStringLiteral(",") : delimiter;
    return input;
}

} // namespace kto
