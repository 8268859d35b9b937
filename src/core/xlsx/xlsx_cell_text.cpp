#include "xlsx/xlsx_cell_text.h"

#include <QDate>
#include <QTime>
#include <charconv>
#include <cmath>

namespace kto {

namespace {

// The UTF-16 unit of the "_xHHHH_" escape at `at`, or -1 when none stands there.
int escapedUnitAt(QByteArrayView text, qsizetype at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_')
        return -1;
    int unit = 0;
    for (qsizetype k = at + 2; k < at + 6; ++k) {
        const int digit = QChar::fromLatin1(text[k]).isDigit()                 ? text[k] - '0'
                          : (text[k] | 0x20) >= 'a' && (text[k] | 0x20) <= 'f' ? (text[k] | 0x20) - 'a' + 10
                                                                               : -1;
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Whole numbers of at most 15 characters without a leading zero: their digits are their display.
bool isPlainInteger(QByteArrayView v) {
    if (v.isEmpty() || v.size() > 15)
        return false;
    qsizetype i = v.front() == '-' ? 1 : 0;
    if (i == v.size() || (v[i] == '0' && v.size() > i + 1))
        return false;
    for (; i < v.size(); ++i)
        if (!isAsciiDigit(v[i]))
            return false;
    return v != "-0";
}

// Decimals written as the display rule would write them: no exponent, no leading or trailing zero, at
// least 1e-6, and at most 11 digits, so the whole-number tolerance and the 15-digit rounding change nothing.
bool isPlainDecimal(QByteArrayView v) {
    const qsizetype sign = !v.isEmpty() && v.front() == '-' ? 1 : 0;
    const qsizetype point = v.indexOf('.');
    if (point <= sign || point == v.size() - 1 || v.size() - sign - 1 > 11 || v.back() == '0')
        return false;
    for (qsizetype i = sign; i < v.size(); ++i)
        if (i != point && !isAsciiDigit(v[i]))
            return false;
    if (v[sign] == '0') {
        if (point != sign + 1)
            return false;
        qsizetype zeros = 0;
        while (point + 1 + zeros < v.size() && v[point + 1 + zeros] == '0')
            ++zeros;
        return zeros < 6;
    }
    return true;
}

// A number written "[-]d.ddd...e[+-]XX" in fixed notation without trailing zeros; false below 1e-6, which the display
// rule writes in exponent form.
bool appendFixedFromScientific(QByteArray &out, QByteArrayView written) {
    const qsizetype e = written.indexOf('e');
    const bool negative = written.front() == '-';
    const QByteArrayView mantissa = written.first(e).sliced(negative ? 1 : 0);
    const QByteArrayView power = written.sliced(e + 1);
    int exponent = 0;
    std::from_chars(power.data() + (power.front() == '+' ? 1 : 0), power.data() + power.size(), exponent);
    if (exponent < -6)
        return false;
    char digits[32];
    qsizetype count = 0;
    for (const char c : mantissa)
        if (c != '.')
            digits[count++] = c;
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (negative)
        out.append('-');
    if (exponent < 0) {
        out.append("0.").append(qsizetype(-exponent - 1), '0').append(digits, count);
        return true;
    }
    for (qsizetype i = 0; i <= exponent; ++i)
        out.append(i < count ? digits[i] : '0');
    if (count > exponent + 1)
        out.append('.').append(digits + exponent + 1, count - exponent - 1);
    return true;
}

// The display rule for numbers on the bytes, with the same correctly rounded conversions, without a QString on
// the way: most numbers a workbook writes carry 17 digits. False for what the rule writes in exponent form and
// for text that is not a plain number, which take the rule itself.
bool appendShownNumber(QByteArray &out, QByteArrayView value) {
    double x = 0;
    const char *end = value.data() + value.size();
    const std::from_chars_result read = std::from_chars(value.data(), end, x);
    if (value.isEmpty() || read.ptr != end || read.ec != std::errc() || !std::isfinite(x))
        return false;
    char digits[400]; // a fixed form of any finite double fits
    const double r = std::round(x);
    if (std::fabs(x - r) <= 1e-12 * std::max(std::fabs(x), 1.0) && std::fabs(r) < 9.2e18) {
        out.append(digits, std::to_chars(digits, digits + sizeof digits, static_cast<qint64>(r)).ptr - digits);
        return true;
    }
    // Rounded to 15 significant digits. A decimal of at most 15 digits reads back from its double unchanged, so no
    // other one that short reads as the same double: these digits, without their trailing zeros, are the shortest
    // text of the rounded value, which the rule shows.
    const char *rounded = std::to_chars(digits, digits + sizeof digits, x, std::chars_format::scientific, 14).ptr;
    return appendFixedFromScientific(out, QByteArrayView(digits, rounded - digits));
}

// Days from 1970-01-01 to a civil date, for the proleptic Gregorian calendar (H. Hinnant's algorithm).
void civilFromDays(qint64 z, int &year, int &month, int &day) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// `number` as `digits` decimal digits at `at`, zeros in front.
void putDigits(char *at, qint64 number, int digits) {
    for (int i = digits - 1; i >= 0; --i, number /= 10)
        at[i] = char('0' + number % 10);
}

// A date of a year with four digits as "yyyy-MM-dd" at the start of `text`.
void putDateDigits(char *text, int year, int month, int day) {
    putDigits(text, year, 4);
    putDigits(text + 5, month, 2);
    putDigits(text + 8, day, 2);
}

// A whole serial day of a date or date-time cell as the display rule writes it, without QDate and QString;
// false for the days the rule treats apart (the 1900 system's first two months) and outside the calendar.
bool appendWholeSerialDate(QByteArray &out, QByteArrayView value, int kind, bool date1904) {
    if ((kind != 1 && kind != 3) || !isPlainInteger(value) || value.front() == '-')
        return false;
    const qint64 serial = xlsxWholeNumber<qint64>(value);
    if (serial >= 2958466 || (!date1904 && serial < 61))
        return false;
    // 1899-12-30 and 1904-01-01 as days from 1970-01-01.
    int year = 0, month = 0, day = 0;
    civilFromDays(serial + (date1904 ? -24107 : -25569), year, month, day);
    if (year > 9999) // past what ISO text writes with four digits
        return false;
    // The year has four digits here (1899 to 9999): the digits are written in place, cheaper than a format.
    char text[] = "0000-00-00 00:00:00";
    putDateDigits(text, year, month, day);
    out.append(text, kind == 1 ? 10 : 19);
    return true;
}

constexpr qint64 kDayMicros = 86400000000;

// The whole days of a serial and the microseconds of its time of day, as the serial's digits hold them: its
// shortest text (what a workbook writes for it) read as a decimal, and how far the moment meant may lie from that:
// the number's spacing at that many days (0.63 microseconds this century) or half its last written place, whichever
// is wider. The time is the plainest one within that reach, whole seconds before milliseconds before microseconds,
// so that no digit is made up from the number's noise; where none is, the milliseconds a coarse serial can tell, or
// the microseconds. The microseconds may come to a whole day, left for the caller to carry.
qint64 dayMicros(double serial, qint64 &days) {
    char digits[64];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, serial, std::chars_format::fixed);
    const QByteArrayView text(digits, written.ec == std::errc() ? written.ptr - digits : 0);
    const qsizetype point = text.indexOf('.');
    const QByteArrayView whole = point < 0 ? text : text.first(point);
    const QByteArrayView places =
        point < 0 ? QByteArrayView() : text.sliced(point + 1).first(std::min<qsizetype>(text.size() - point - 1, 18));
    days = 0;
    for (const char c : whole)
        days = days * 10 + (c - '0');
    __int128 fraction = 0;
    __int128 scale = 1;
    for (const char c : places) {
        fraction = fraction * 10 + (c - '0');
        scale *= 10;
    }
    const long double micros = static_cast<long double>(fraction) * kDayMicros / static_cast<long double>(scale);
    const long double reach = std::max(static_cast<long double>(std::nextafter(serial, 3e6) - serial) * kDayMicros,
                                       static_cast<long double>(kDayMicros) / 2 / static_cast<long double>(scale));
    for (const qint64 unit : {qint64(1000000), qint64(1000)}) {
        const qint64 plain = std::llround(micros / unit) * unit;
        if (std::fabs(micros - static_cast<long double>(plain)) <= reach)
            return plain;
    }
    return reach >= 500 ? std::llround(micros / 1000) * 1000 : std::llround(micros);
}

// The time of day of `micros` as "HH:mm:ss", with ".zzz" or ".zzzzzz" where it has a part of a second.
QString dayTimeText(qint64 micros) {
    char text[] = "00:00:00.000000";
    putDigits(text, micros / 3600000000, 2);
    putDigits(text + 3, micros / 60000000 % 60, 2);
    putDigits(text + 6, micros / 1000000 % 60, 2);
    putDigits(text + 9, micros % 1000000, 6);
    return QString::fromLatin1(text, micros % 1000 ? 15 : micros / 1000 % 1000 ? 12 : 8);
}

// A date-time cell's serial with a fraction ("digits.digits") as xlsxSerialDisplayText writes it, its microseconds
// kept where the serial's digits hold them, without QDate, QTime and QString; false for any other text and for the
// days that rule treats apart.
bool appendFractionalSerialDateTime(QByteArray &out, QByteArrayView value, bool date1904) {
    if (value.isEmpty() || value.size() > 32 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return isAsciiDigit(c) || c == '.'; }))
        return false;
    double serial = 0;
    const char *end = value.data() + value.size();
    const std::from_chars_result read = std::from_chars(value.data(), end, serial);
    if (read.ptr != end || read.ec != std::errc() || !std::isfinite(serial) || serial >= 2958466)
        return false;
    qint64 days = 0;
    qint64 micros = dayMicros(serial, days);
    if (micros >= kDayMicros) {
        ++days;
        micros -= kDayMicros;
    }
    if (!date1904 && days < 61)
        return false;
    int year = 0, month = 0, day = 0;
    civilFromDays(days + (date1904 ? -24107 : -25569), year, month, day);
    if (year > 9999)
        return false;
    char text[] = "0000-00-00 00:00:00.000000";
    putDateDigits(text, year, month, day);
    putDigits(text + 11, micros / 3600000000, 2);
    putDigits(text + 14, micros / 60000000 % 60, 2);
    putDigits(text + 17, micros / 1000000 % 60, 2);
    putDigits(text + 20, micros % 1000000, 6);
    out.append(text, micros % 1000 ? 26 : micros / 1000 % 1000 ? 23 : 19);
    return true;
}

} // namespace

void appendXlsxNumberText(QByteArray &out, QByteArrayView value, int kind, bool date1904) {
    if (kind == 0 && (isPlainInteger(value) || isPlainDecimal(value))) {
        out.append(value);
        return;
    }
    if (kind == 0 ? appendShownNumber(out, value) : appendWholeSerialDate(out, value, kind, date1904))
        return;
    if (kind == 3 && appendFractionalSerialDateTime(out, value, date1904))
        return;
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok) {
        out.append(value);
        return;
    }
    std::optional<QString> shown;
    if (kind != 0)
        shown = xlsxSerialDisplayText(number, kind, date1904);
    out.append((shown ? *shown : xlsxNumberDisplayText(number)).toUtf8());
}

bool appendXlsxIsoDateText(QByteArray &out, QByteArrayView value, int kind) {
    QByteArrayView v = value.trimmed();
    if (v.size() < 10)
        return false;
    const QDate date = QDate::fromString(QString::fromLatin1(v.first(10)), Qt::ISODate);
    v = v.sliced(10);
    if (!v.isEmpty() && v.back() == 'Z')
        v.chop(1);
    QTime time(0, 0);
    if (!v.isEmpty()) {
        if (v.front() != 'T' && v.front() != ' ')
            return false;
        time = QTime::fromString(QString::fromLatin1(v.sliced(1)), Qt::ISODateWithMs);
    }
    if (!date.isValid() || !time.isValid())
        return false;
    const int ms = time.msecsSinceStartOfDay();
    if (kind == 2 || kind == 4) {
        const int seconds = (ms + 500) / 1000 % 86400; // to the nearest second, as a time serial shows
        out.append(QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss")).toLatin1());
        return true;
    }
    out.append(date.toString(Qt::ISODate).toLatin1());
    if ((kind == 0 || kind == 1) && ms == 0)
        return true;
    out.append(' ').append(
        time.toString(ms % 1000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss")).toLatin1());
    return true;
}


QByteArray decodeXlsxTextEscapes(QByteArrayView utf8) {
    if (utf8.indexOf("_x") < 0)
        return utf8.toByteArray();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size();) {
        const int unit = escapedUnitAt(utf8, i);
        if (unit < 0) {
            out.append(utf8[i++]);
            continue;
        }
        char16_t units[2] = {char16_t(unit), 0};
        qsizetype used = 7;
        if (QChar::isHighSurrogate(char32_t(unit))) {
            const int low = escapedUnitAt(utf8, i + 7);
            if (low < 0 || !QChar::isLowSurrogate(char32_t(low))) {
                out.append(utf8[i++]);
                continue;
            }
            units[1] = char16_t(low);
            used = 14;
        } else if (QChar::isLowSurrogate(char32_t(unit))) {
            out.append(utf8[i++]);
            continue;
        }
        out.append(QStringView(units, units[1] ? 2 : 1).toUtf8());
        i += used;
    }
    return out;
}

int xlsxColumnIndexFromLetters(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3)
        return -1;
    int index = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < 'A' || u > 'Z')
            return -1;
        index = index * 26 + (u - 'A' + 1);
    }
    return index - 1;
}

QString xlsxNumberDisplayText(double x) {
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double r = std::round(x);
    if (std::fabs(x - r) <= 1e-12 * std::max(std::fabs(x), 1.0) && std::fabs(r) < 9.2e18)
        return QString::number(static_cast<qint64>(r));
    const double y = QString::number(x, 'g', 15).toDouble();
    if (std::fabs(y) >= 1e-6)
        return QString::number(y, 'f', QLocale::FloatingPointShortest);
    QString text = QString::number(y, 'e', QLocale::FloatingPointShortest);
    // "1e-07" as "1e-7"
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (negative || exponent.startsWith(QLatin1Char('+')))
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.front() == QLatin1Char('0'))
            exponent.remove(0, 1);
        text = text.left(e + 1) + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

std::optional<QString> xlsxSerialDisplayText(double serial, int kind, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    if (kind == 4) {
        // An elapsed time counts its hours past a day: 1.25 days are "30:00:00".
        const qint64 seconds = std::llround(serial * 86400.0);
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    qint64 days = static_cast<qint64>(std::floor(serial));
    // A time of day shows whole seconds; a date-time keeps the parts of a second its serial holds.
    qint64 micros = 0;
    if (kind == 2)
        micros = std::llround((serial - static_cast<double>(days)) * 86400.0) * 1000000;
    else
        micros = dayMicros(serial, days);
    if (micros >= kDayMicros) {
        ++days;
        micros -= kDayMicros;
    }
    const QString timeText = dayTimeText(micros);
    if (kind == 2)
        return timeText;
    QDate date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        if (days < 1)
            return std::nullopt; // the 1900 system's day 0 is no calendar day
        // The 1900 system counts a 29 February 1900 that never was: days before it start a day later.
        date = days < 61 ? QDate(1899, 12, 31).addDays(days == 60 ? 59 : days) : QDate(1899, 12, 30).addDays(days);
    }
    if (!date.isValid())
        return std::nullopt;
    const QString dateText = date.toString(Qt::ISODate);
    // A date format over a serial with a time of day shows the date only; the time is kept, as it is data.
    return kind == 1 && micros == 0 ? dateText : dateText + QLatin1Char(' ') + timeText;
}

int xlsxNumberFormatKind(const QString &formatCode) {
    QString section;
    bool quoted = false;
    for (qsizetype i = 0; i < formatCode.size(); ++i) {
        const QChar c = formatCode[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is shown as it stands
            continue;
        }
        section.append(c.toLower());
    }
    bool elapsed = false;
    QString plain;
    for (qsizetype i = 0; i < section.size(); ++i) {
        if (section[i] == QLatin1Char('[')) {
            const qsizetype end = section.indexOf(QLatin1Char(']'), i);
            const QString inner = section.mid(i + 1, end < 0 ? -1 : end - i - 1);
            // "[h]", "[mm]", "[ss]": elapsed time; any other bracket (a colour such as "[Magenta]", a locale, a
            // condition) says nothing about the kind.
            if (!inner.isEmpty() && QStringLiteral("hms").contains(inner.front()) &&
                inner.count(inner.front()) == inner.size())
                elapsed = true;
            i = end < 0 ? section.size() : end;
            continue;
        }
        plain.append(section[i]);
    }
    if (plain == QLatin1String("general"))
        return 0;
    plain.remove(QStringLiteral("am/pm")).remove(QStringLiteral("a/p"));
    const bool hasDate = plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d'));
    const bool hasTime = elapsed || plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s'));
    const bool hasM = plain.contains(QLatin1Char('m'));
    if (hasDate && hasTime)
        return 3;
    if (hasDate || (hasM && !hasTime))
        return 1;
    if (elapsed)
        return 4;
    return hasTime ? 2 : 0;
}

} // namespace kto
