/*
 * Works out from a column's type text how many decimals its numbers show and whether it counts as
 * numeric, and writes single values as grid text. Both type tests upper-case the text and look for
 * words in it, so the order of their checks settles names that overlap. The cell writer looks at
 * the value's own type before the decimals, so bytes and dates ignore them.
 */
#include "viewer/table_viewer_cells.h"

#include "project/import_preview_cell_format.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

namespace kto {

std::optional<int> inferViewerDecimalsFromType(const QString &typeText) {
    if (typeText.isEmpty())
        return std::nullopt;
    const QString upper = typeText.toUpper();
    // Stands before the scale pattern, which also accepts NUMERIC: NUMERIC(10,2) yields none here,
    // while DECIMAL(18,2) goes on to give 2.
    static const QRegularExpression aclNumeric(QStringLiteral("^(NUMERIC|N|PRINT)\\s*\\("));
    if (aclNumeric.match(upper).hasMatch())
        return std::nullopt;
    static const QRegularExpression scaled(QStringLiteral("(DECIMAL|NUMERIC)\\s*\\(\\s*\\d+\\s*,\\s*(\\d+)\\s*\\)"));
    // The scale is capped at 8, so DECIMAL(38,10) gives 8.
    if (const QRegularExpressionMatch match = scaled.match(upper); match.hasMatch())
        return std::clamp(match.captured(2).toInt(), 0, 8);
    if ((upper.contains(QLatin1String("DECIMAL")) || upper.contains(QLatin1String("NUMERIC"))) &&
        !upper.contains(QLatin1Char('(')))
        return 2;
    if (upper.contains(QLatin1String("INTERVAL")))
        return std::nullopt;
    for (const char *word : {"TINYINT", "SMALLINT", "BIGINT", "HUGEINT", "UBIGINT", "INTEGER"})
        if (upper.contains(QLatin1String(word)))
            return 0;
    // Whole word only, as INT also occurs inside other type names such as PRINT.
    static const QRegularExpression intWord(QStringLiteral("\\bINT\\b"));
    if (intWord.match(upper).hasMatch())
        return 0;
    return std::nullopt;
}

bool isViewerNumericType(const QString &typeText) {
    if (typeText.isEmpty())
        return false;
    const QString upper = typeText.toUpper();
    // INTERVAL contains INT and would pass the word list below.
    if (upper.contains(QLatin1String("INTERVAL")))
        return false;
    for (const char *word : {"INT", "NUMERIC", "DECIMAL", "DOUBLE", "FLOAT", "REAL", "NUMBER", "PRINT"})
        if (upper.contains(QLatin1String(word)))
            return true;
    static const QRegularExpression nPrefix(QStringLiteral("^N\\s*\\("));
    return nPrefix.match(upper).hasMatch();
}

namespace {

// Bytes as the engine writes a BLOB literal ("\xDE\xAD"), which a filter can take back; a long value shows
// its start and its size, as no cell shows more.
QString blobText(const QByteArray &bytes) {
    constexpr qsizetype kShownBytes = 64;
    QString text;
    text.reserve(4 * std::min(bytes.size(), kShownBytes) + 24);
    // The cast keeps bytes above 0x7F from turning negative where char is signed; the padding
    // writes byte 10 as 0A rather than A.
    for (const char byte : bytes.first(std::min(bytes.size(), kShownBytes)))
        text += QStringLiteral("\\x") + QString::number(quint8(byte), 16).toUpper().rightJustified(2, u'0');
    if (bytes.size() > kShownBytes)
        text += QStringLiteral("… (%1 bytes)").arg(bytes.size());
    return text;
}

} // namespace

QString formatViewerCell(const QVariant &value, std::optional<int> decimals) {
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QByteArray)
        return blobText(value.toByteArray());
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime moment = value.toDateTime();
        const QTime time = moment.time();
        QString date = moment.date().toString(QStringLiteral("yyyy-MM-dd"));
        // Milliseconds count here though they are not written: 00:00:00.500 is not midnight and
        // shows as 00:00:00.
        if (time.hour() == 0 && time.minute() == 0 && time.second() == 0 && time.msec() == 0)
            return date;
        return date + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
    }
    if (!decimals)
        return value.toString();
    return formatNumericCellDisplay(value, *decimals);
}

} // namespace kto
