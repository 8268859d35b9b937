/*
 * Reads a cell's text straight into the scaled whole number, day count or microsecond count of its
 * column's type. Each reader takes one strict form and returns none at the first character that
 * departs from it, so a caller can hand the text on unchanged. The ISO reader normalises the
 * separator and calls the timestamp reader, which in turn has the date reader check the first ten
 * characters. Nothing is shared between calls.
 */
#include "importers/import_typed_text.h"

#include <algorithm>

namespace kto {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `count` digits at `from`, or -1 when any is not a digit.
int digitsAt(QByteArrayView text, qsizetype from, qsizetype count) {
    // The range is not checked against the text, so a caller must test the length first.
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
qint32 daysFromCivil(int year, int month, int day) {
    // January and February count as months of the year before, so the leap day falls at the end of
    // a year. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080; 584388 +
    // 135080 - 719468 gives 0.
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<qint64> importDecimalFromText(QByteArrayView text, int scale) {
    constexpr qint64 kMost = 999'999'999'999'999'999; // 18 digits
    constexpr qint64 kTimesTenOverflows = 100'000'000'000'000'000;
    qsizetype i = !text.isEmpty() && text.front() == '-' ? 1 : 0;
    const bool negative = i == 1;
    const qsizetype wholeFrom = i;
    qint64 value = 0;
    const auto shift = [&](int digit) {
        // A value below this bound has at most 17 digits, so one more digit stays within 18 and
        // cannot overflow. Leading zeros use none of that room.
        if (value >= kTimesTenOverflows)
            return false;
        value = value * 10 + digit;
        return true;
    };
    for (; i < text.size() && isDigit(text[i]); ++i)
        if (!shift(text[i] - '0'))
            return std::nullopt;
    if (i == wholeFrom)
        return std::nullopt;
    int decimals = 0;
    bool roundUp = false;
    if (i < text.size()) {
        if (text[i] != '.' || i + 1 == text.size())
            return std::nullopt;
        for (++i; i < text.size(); ++i) {
            if (!isDigit(text[i]))
                return std::nullopt;
            // Only the first digit past the scale decides the rounding, but later ones must still
            // be digits. With scale 2, "-2.345" collects 234, the 5 sets roundUp, and the result
            // is -235.
            if (decimals < scale) {
                if (!shift(text[i] - '0'))
                    return std::nullopt;
            } else if (decimals == scale) {
                roundUp = text[i] >= '5';
            }
            ++decimals;
        }
    }
    // Missing decimals are filled with zeros: "7" at scale 2 becomes 700.
    for (; decimals < scale; ++decimals)
        if (!shift(0))
            return std::nullopt;
    // Rounding works on the unsigned amount, hence away from zero, and may carry into a 19th
    // digit, so the limit is tested afterwards.
    value += roundUp ? 1 : 0;
    if (value > kMost)
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<qint32> importDateFromText(QByteArrayView text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    // A -1 from digitsAt fails these tests too, and the month is checked before daysInMonth uses
    // it as an index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return daysFromCivil(year, month, day);
}

std::optional<qint64> importTimestampFromText(QByteArrayView text) {
    constexpr qint64 kMicrosPerDay = 86'400'000'000;
    const std::optional<qint32> days = importDateFromText(text.first(std::min<qsizetype>(text.size(), 10)));
    // Lengths 11 to 18 are refused here, so the fixed positions read below exist.
    if (!days || (text.size() != 10 && text.size() < 19))
        return std::nullopt;
    if (text.size() == 10)
        return *days * kMicrosPerDay;
    if (text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    qint64 micros = 0;
    if (text.size() > 19) {
        const qsizetype digits = text.size() - 20;
        if (text[19] != '.' || digits < 1 || digits > 6)
            return std::nullopt;
        micros = digitsAt(text, 20, digits);
        if (micros < 0)
            return std::nullopt;
        // The fraction is scaled to microseconds: ".5" reads as 5 and becomes 500000.
        for (qsizetype d = digits; d < 6; ++d)
            micros *= 10;
    }
    return *days * kMicrosPerDay + ((hour * 60 + minute) * 60 + second) * qint64(1'000'000) + micros;
}

std::optional<qint64> importIsoTimestampFromText(QByteArrayView text) {
    constexpr qsizetype kLongest = 26; // yyyy-MM-dd HH:mm:ss.zzzzzz
    // The length must be checked before the copy, because the buffer holds only 26 characters.
    if (text.size() != 10 && (text.size() < 19 || text.size() > kLongest))
        return std::nullopt;
    char spaced[kLongest];
    std::copy(text.begin(), text.end(), spaced);
    if (text.size() > 10) {
        if (spaced[10] != ' ' && spaced[10] != 'T')
            return std::nullopt;
        spaced[10] = ' ';
    }
    return importTimestampFromText(QByteArrayView(spaced, text.size()));
}

} // namespace kto
