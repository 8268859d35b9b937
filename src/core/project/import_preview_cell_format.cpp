#include "project/import_preview_cell_format.h"

#include "project/iso_date_time.h"
#include "text/number_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kto {

namespace {

// Unsigned digits with a point and at least decimals + 1 digits after it, rounded half away from zero to
// `decimals`, with the sign when the result is not zero.
QString roundedFixedPoint(QString digits, int decimals, bool negative) {
    const qsizetype point = digits.indexOf('.');
    const bool roundUp = digits.at(point + 1 + decimals) >= '5';
    digits.truncate(decimals == 0 ? point : point + 1 + decimals);
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits.at(i) == '.')
                continue;
            if (digits.at(i) != '9') {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                break;
            }
            digits[i] = '0';
        }
        if (i < 0)
            digits.prepend('1');
    }
    const bool isZero = digits.count('0') + digits.count('.') == digits.size();
    return (negative && !isZero ? QStringLiteral("-") : QString()) + digits;
}

// A plain decimal text ("-123.45", thousands separators already gone) rounded on its own digits, as the
// engine's decimal cast reads it: a double would show 9007199254740993 as ...992. None for other forms and
// for more than `maxDigits` digits.
std::optional<QString> fixedPointOfText(const QString &text, int decimals, qsizetype maxDigits) {
    static const QRegularExpression plain(QStringLiteral("^([+-]?)0*([0-9]*)(?:\\.([0-9]*))?$"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    const QRegularExpressionMatch m = plain.match(text);
    if (!m.hasMatch() || !text.contains(digit))
        return std::nullopt;
    const QString whole = m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2);
    if (whole.size() + decimals > maxDigits)
        return std::nullopt;
    QString fraction = m.captured(3);
    if (fraction.size() < decimals + 1)
        fraction += QString(decimals + 1 - fraction.size(), QLatin1Char('0'));
    return roundedFixedPoint(whole + QLatin1Char('.') + fraction, decimals, m.captured(1) == QLatin1String("-"));
}

// The most digits a DECIMAL of the engine holds, which an import stores a number in.
constexpr qsizetype kEngineDecimalDigits = 38;
constexpr qsizetype kUnboundedDigits = std::numeric_limits<qsizetype>::max() / 2;

} // namespace

QString formatFixedPoint(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 8);
    // The exact binary value written out far enough that the first dropped digit decides the rounding;
    // printf's own rounding would take a half to the even digit (0.125 to 0.12).
    return roundedFixedPoint(QString::asprintf("%.40f", std::fabs(value)), decimals, value < 0);
}

QString formatNumericCellDisplay(const QVariant &value, int decimals) {
    decimals = std::clamp(decimals, 0, 8);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: return formatFixedPoint(value.toDouble(), decimals);
    default: break;
    }
    // Integers and texts (the viewer's DECIMAL and HUGEINT values) are rounded on their own digits, which a
    // double would not hold beyond 2^53.
    const QString text = value.toString();
    const QString cleaned = QString(text.trimmed()).remove(',');
    if (const std::optional<QString> exact = fixedPointOfText(cleaned, decimals, kUnboundedDigits))
        return *exact;
    const auto number = cleaned.isEmpty() ? std::nullopt : parseDecimalNumber(cleaned);
    return number ? formatFixedPoint(*number, decimals) : text;
}

std::optional<QDateTime> parseExcelSerialToDateTime(const QString &text) {
    const auto number = parseDecimalNumber(QString(text.trimmed()).remove(','));
    if (!number || !std::isfinite(*number) || *number < 1 || *number >= 1000000)
        return std::nullopt;
    const double whole = std::floor(*number);
    const auto micros = qint64(std::llround((*number - whole) * 86400000000.0));
    // In UTC: the fraction is a clock time, so local midnight plus its length would be off by an hour
    // on the days the clocks change.
    const QDateTime midnight(QDate(1899, 12, 30).addDays(qint64(whole)), QTime(0, 0), Qt::UTC);
    return midnight.addMSecs(micros / 1000);
}

namespace {

QString isoDate(const QDate &date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QString previewDate(const QString &text, std::optional<TextDateFormat> format) {
    if (format)
        if (const std::optional<QString> iso = parseTextToIsoDate(text, *format))
            return *iso;
    if (!format) {
        static const TextDateFormat order[] = {
            TextDateFormat::excelSerial, TextDateFormat::isoYmd,     TextDateFormat::isoYmdSlash,
            TextDateFormat::ymdCompact,  TextDateFormat::ydmCompact, TextDateFormat::dmyCompact,
            TextDateFormat::mdyCompact,  TextDateFormat::usMdySlash, TextDateFormat::usMdySlash2,
            TextDateFormat::usMdyDash,   TextDateFormat::euDmySlash, TextDateFormat::euDmyDash};
        for (TextDateFormat candidate : order)
            if (const std::optional<QString> iso = parseTextToIsoDate(text, candidate))
                return *iso;
    }
    if (const std::optional<QDateTime> parsed = parseIsoDateTime(text))
        return isoDate(parsed->date());
    return text;
}

QString previewDateTime(const QString &text, std::optional<TextDateTimeFormat> format) {
    if (format)
        if (const std::optional<QString> iso = parseTextToIsoDateTime(text, *format))
            return *iso;
    if (!format) {
        static const TextDateTimeFormat order[] = {
            TextDateTimeFormat::isoDateTimeTMs, TextDateTimeFormat::isoDateTimeMs,   TextDateTimeFormat::isoDateTimeT,
            TextDateTimeFormat::isoDateTime,    TextDateTimeFormat::usMdyDateTimeMs, TextDateTimeFormat::usMdyDateTime};
        for (TextDateTimeFormat candidate : order)
            if (const std::optional<QString> iso = parseTextToIsoDateTime(text, candidate))
                return *iso;
    }
    std::optional<QDateTime> value = parseExcelSerialToDateTime(text);
    if (!value) {
        QString isoText = text;
        if (const qsizetype space = isoText.indexOf(QLatin1Char(' ')); space >= 0)
            isoText[space] = QLatin1Char('T');
        value = parseIsoDateTime(isoText);
    }
    if (!value)
        return text;
    if (value->time() == QTime(0, 0))
        return isoDate(value->date());
    return isoDate(value->date()) + QLatin1Char(' ') + value->time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QString formatImportPreviewCell(const QString &raw, std::optional<TextDateFormat> dateFormat,
                                std::optional<TextDateTimeFormat> dateTimeFormat, std::optional<int> decimals,
                                const QString &kind) {
    if (kind == QLatin1String("numeric")) {
        // As the import reads it: a decimal comma is no number and shows as written.
        const std::optional<QString> grouped = numberTextWithoutThousandsSeparators(raw.trimmed());
        if (!grouped)
            return raw;
        const QString &plain = *grouped;
        if (const std::optional<QString> exact =
                fixedPointOfText(plain, std::clamp(decimals.value_or(2), 0, 8), kEngineDecimalDigits))
            return *exact;
        const std::optional<double> number = parseDecimalNumber(plain);
        return number ? formatFixedPoint(*number, decimals.value_or(2)) : raw;
    }
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return raw;
    if (kind == QLatin1String("date"))
        return previewDate(text, dateFormat);
    if (kind == QLatin1String("datetime"))
        return previewDateTime(text, dateTimeFormat);
    return raw;
}

} // namespace kto
