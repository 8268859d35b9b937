/*
 * Recognises dates and date-times written as text, guesses which format a column's samples use,
 * and turns single values into ISO text. The format enums index two fixed tables that hold the
 * storage ids, labels and strptime patterns. Guessing counts how many samples fit each candidate
 * format; parsing takes a format already chosen and returns none for text that does not read in
 * it. For separated and compact dates both go through the same shape patterns and the same
 * calendar check. Regular expressions are kept between calls, those looked up by pattern in a
 * cache guarded by a mutex.
 */
#include "text/text_date_format.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <array>
#include <cmath>
#include <mutex>

namespace kto {

namespace {

struct FormatTexts {
    const char *storageId;
    const char *label;
    const char *pattern;
};

// Rows must stand in the order of the TextDateFormat values, because texts() uses the value as the
// index. A row out of place would give a format the id, label and pattern of another, and stored
// ids would then load as the wrong format.
constexpr std::array<FormatTexts, 12> kDateFormats = {{
    {"iso_ymd", "YYYY-MM-DD", "%Y-%m-%d"},
    {"iso_ymd_slash", "YYYY/MM/DD", "%Y/%m/%d"},
    {"us_mdy_slash", "MM/DD/YYYY", "%m/%d/%Y"},
    {"us_mdy_slash_2", "MM/DD/YY", "%m/%d/%y"},
    {"eu_dmy_slash", "DD/MM/YYYY", "%d/%m/%Y"},
    {"us_mdy_dash", "MM-DD-YYYY", "%m-%d-%Y"},
    {"eu_dmy_dash", "DD-MM-YYYY", "%d-%m-%Y"},
    {"ymd_compact", "YYYYMMDD", "%Y%m%d"},
    {"ydm_compact", "YYYYDDMM", "%Y%d%m"},
    {"dmy_compact", "DDMMYYYY", "%d%m%Y"},
    {"mdy_compact", "MMDDYYYY", "%m%d%Y"},
    {"excel_serial", "Excel serial number", ""},
}};

// Indexed by TextDateTimeFormat under the same order rule. iso_datetime and iso_datetime_seconds
// share their label and pattern, so only the storage id tells them apart.
constexpr std::array<FormatTexts, 7> kDateTimeFormats = {{
    {"iso_datetime_ms", "YYYY-MM-DD HH:mm:ss.SSS", "%Y-%m-%d %H:%M:%S.%g"},
    {"iso_datetime", "YYYY-MM-DD HH:mm:ss", "%Y-%m-%d %H:%M:%S"},
    {"iso_datetime_t_ms", "YYYY-MM-DDTHH:mm:ss.SSS", "%Y-%m-%dT%H:%M:%S.%g"},
    {"iso_datetime_t", "YYYY-MM-DDTHH:mm:ss", "%Y-%m-%dT%H:%M:%S"},
    {"iso_datetime_seconds", "YYYY-MM-DD HH:mm:ss", "%Y-%m-%d %H:%M:%S"},
    {"us_mdy_datetime_ms", "MM/DD/YYYY HH:mm:ss.SSS", "%m/%d/%Y %H:%M:%S.%g"},
    {"us_mdy_datetime", "MM/DD/YYYY HH:mm:ss", "%m/%d/%Y %H:%M:%S"},
}};

// at() checks the index, so a value beyond the table throws instead of reading past its end.
const FormatTexts &texts(TextDateFormat format) { return kDateFormats.at(static_cast<size_t>(format)); }
const FormatTexts &texts(TextDateTimeFormat format) { return kDateTimeFormats.at(static_cast<size_t>(format)); }

template <typename Format, size_t N>
std::optional<Format> fromStorageId(const std::array<FormatTexts, N> &table, const QString &id) {
    // The row index is cast back to the enum, the reverse of texts(), so a new enum value needs
    // its row at the same position.
    for (size_t i = 0; i < N; ++i)
        if (!id.isEmpty() && id == QLatin1String(table[i].storageId))
            return static_cast<Format>(i);
    return std::nullopt;
}

// The patterns are a fixed few; compiling one costs far more than matching it, and a column's samples are read against
// every format, so each is compiled once and shared.
QRegularExpression compiledPattern(const QString &pattern) {
    static std::mutex mutex;
    static QHash<QString, QRegularExpression> compiled;
    std::lock_guard lock(mutex);
    auto found = compiled.constFind(pattern);
    if (found == compiled.constEnd())
        found = compiled.insert(pattern, QRegularExpression(pattern));
    // The copy is made while the lock is still held. A reference into the hash could dangle once
    // another thread inserts a pattern and the table grows.
    return *found;
}

bool matches(const QString &pattern, const QString &text) { return compiledPattern(pattern).match(text).hasMatch(); }

// The platform's ISO 8601 reader: two-digit month and day, optional time, fraction and zone.
QRegularExpressionMatch isoReaderMatch(const QString &text) {
    // Callers read the groups by number: 1 to 3 are year, month and day, 4 to 6 hour, minute and
    // second, 7 the fraction digits. A new capturing group in front of these would shift them. The
    // dashes are optional, so 20240102 matches as well.
    static const QRegularExpression iso(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    return iso.match(text);
}

// Tests the shape only: 2024-02-30 passes here, and calendarDate turns it down when the value is
// read.
bool isoReaderAccepts(const QString &text) { return isoReaderMatch(text).hasMatch(); }

// A real calendar date: 30 February is no date (DuckDB's strptime agrees), so it never carries over.
std::optional<QDate> calendarDate(int year, int month, int day) {
    const QDate date(year, month, day);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Years below 100 of the slash forms: below 70 in this century, else in the last.
int expandTwoDigitYear(const QString &digits) {
    // 69 gives 2069 and 70 gives 1970, while a four-digit year stays as written.
    const int year = digits.toInt();
    return digits.size() <= 2 ? (year < 70 ? 2000 + year : 1900 + year) : year;
}

// A decimal floating-point literal; not-a-number and infinities are no numbers.
std::optional<double> readNumber(const QString &text) {
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    // 1e999 passes the pattern but overflows to infinity, which the finite check then rejects.
    const double value = text.toDouble();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A serial lies from 1 up to, but not including, 1000000, so a compact date such as 20240102 is
// too large to be taken for one. Blanks and commas are removed here too, because
// sampleLooksLikeRecentExcelSerial passes text that is not normalised.
std::optional<double> excelSerialValue(const QString &text) {
    QString digits = text.trimmed();
    std::optional<double> value = readNumber(digits.remove(QLatin1Char(',')));
    return value && *value >= 1 && *value < 1000000 ? value : std::nullopt;
}

// Separated dates: year, month and day groups at the given positions (1-based).
std::optional<QDate> separatedDate(const QString &pattern, const QString &text, int yearGroup, int monthGroup,
                                   int dayGroup) {
    const QRegularExpressionMatch m = compiledPattern(pattern).match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return calendarDate(expandTwoDigitYear(m.captured(yearGroup)), m.captured(monthGroup).toInt(),
                        m.captured(dayGroup).toInt());
}

// Eight digits split by position (0-based offsets).
std::optional<QDate> compactDate(const QString &text, int yearAt, int monthAt, int dayAt) {
    // Exactly eight digits are required first, so the three slices below lie inside the text and
    // convert to numbers.
    if (!matches(QStringLiteral(R"(^\d{8}$)"), text))
        return std::nullopt;
    return calendarDate(text.mid(yearAt, 4).toInt(), text.mid(monthAt, 2).toInt(), text.mid(dayAt, 2).toInt());
}

// The date a normalised text reads as in a format other than isoYmd and excelSerial.
std::optional<QDate> separatedOrCompactDate(const QString &text, TextDateFormat format) {
    // The group numbers below belong to the patterns of textDateFormatShapePattern and must change
    // with them. US and European slash dates share one pattern, so only these numbers tell them
    // apart: 03/04/2024 is 4 March for usMdySlash and 3 April for euDmySlash.
    const QString shape = textDateFormatShapePattern(format);
    switch (format) {
    case TextDateFormat::isoYmdSlash: return separatedDate(shape, text, 1, 2, 3);
    case TextDateFormat::usMdySlash:
    case TextDateFormat::usMdySlash2:
    case TextDateFormat::usMdyDash: return separatedDate(shape, text, 3, 1, 2);
    case TextDateFormat::euDmySlash:
    case TextDateFormat::euDmyDash: return separatedDate(shape, text, 3, 2, 1);
    case TextDateFormat::ymdCompact: return compactDate(text, 0, 4, 6);
    // Day and month swap places: 20243101 gives year 2024, month 01 and day 31, while ymdCompact
    // would see month 31 and return none.
    case TextDateFormat::ydmCompact: return compactDate(text, 0, 6, 4);
    case TextDateFormat::dmyCompact: return compactDate(text, 4, 2, 0);
    case TextDateFormat::mdyCompact: return compactDate(text, 4, 0, 2);
    case TextDateFormat::isoYmd:
    case TextDateFormat::excelSerial: break;
    }
    return std::nullopt;
}

bool isCompact(TextDateFormat format) {
    return format == TextDateFormat::ymdCompact || format == TextDateFormat::ydmCompact ||
           format == TextDateFormat::dmyCompact || format == TextDateFormat::mdyCompact;
}

std::optional<QDate> isoReaderDate(const QString &text) {
    const QRegularExpressionMatch m = isoReaderMatch(text);
    if (!m.hasMatch())
        return std::nullopt;
    return calendarDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

QString isoDateText(const QDate &date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Date, hour, minute, second and the fraction digits; times past 23:59:59 are rejected like strptime does.
std::optional<QString> isoDateTimeText(std::optional<QDate> date, int hour, int minute, int second,
                                       const QString &fraction) {
    if (!date || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QString time = QStringLiteral(" %1:%2:%3")
                             .arg(hour, 2, 10, QLatin1Char('0'))
                             .arg(minute, 2, 10, QLatin1Char('0'))
                             .arg(second, 2, 10, QLatin1Char('0'));
    // Microseconds, cut and never rounded, written like DuckDB writes a TIMESTAMP: none when zero, three
    // digits for whole milliseconds, else six (a loader must not lose what the SQL cast keeps).
    const QString micros = (fraction + QStringLiteral("000000")).left(6);
    // A fraction of 25 is padded to 250000 and written .250; 1234567 is cut to 123456 and written
    // .123456; 0000004 is cut to six zeros and writes nothing.
    QString written;
    if (micros.toInt() != 0)
        written = QLatin1Char('.') + (micros.endsWith(QLatin1String("000")) ? micros.left(3) : micros);
    return isoDateText(*date) + time + written;
}

std::optional<QString> isoReaderDateTime(const QString &text) {
    const QRegularExpressionMatch m = isoReaderMatch(text);
    if (!m.hasMatch())
        return std::nullopt;
    // Groups that took no part in the match convert to 0, so a bare date reads as midnight:
    // 2024-01-02 gives 2024-01-02 00:00:00.
    return isoDateTimeText(calendarDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                           m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7));
}

// Separates the millisecond formats from the plain ones: 10:15:30.5 is fractional, 10:15:30 and
// 10:15 are not.
bool hasFractionalSeconds(const QString &text) { return matches(QStringLiteral(R"(:\d{2}\.\d{1,9})"), text); }

bool sampleMatchesDateTimeFormat(const QString &sample, TextDateTimeFormat format) {
    const QString text = sample.trimmed();
    const bool fractional = hasFractionalSeconds(text);
    const QString spaced = QStringLiteral(R"(^\d{4}-\d{1,2}-\d{1,2}\s+\d{1,2}:\d{2})");
    const QString withT = QStringLiteral(R"(^\d{4}-\d{1,2}-\d{1,2}T\d{1,2}:\d{2})");
    switch (format) {
    case TextDateTimeFormat::isoDateTimeMs:
    case TextDateTimeFormat::isoDateTime:
    case TextDateTimeFormat::isoDateTimeSeconds: {
        QString asT = text;
        const qsizetype space = asT.indexOf(QLatin1Char(' '));
        if (space >= 0)
            asT[space] = QLatin1Char('T');
        // The comparison makes isoDateTimeMs demand a fraction and the other two demand none, so a
        // sample cannot fit both kinds. The spaced pattern allows several blanks before the time,
        // but only the first became a T and the reader takes a single separator, so two blanks do
        // not match.
        return fractional == (format == TextDateTimeFormat::isoDateTimeMs) && matches(spaced, text) &&
               isoReaderAccepts(asT);
    }
    case TextDateTimeFormat::isoDateTimeTMs:
    case TextDateTimeFormat::isoDateTimeT:
        return fractional == (format == TextDateTimeFormat::isoDateTimeTMs) && matches(withT, text) &&
               isoReaderAccepts(text);
    case TextDateTimeFormat::usMdyDateTimeMs:
        // The US forms are tested by shape alone; ranges and the calendar are checked when
        // parseTextToIsoDateTime reads the value.
        return fractional && matches(QStringLiteral(R"(^\d{1,2}/\d{1,2}/\d{2,4}\s+\d{1,2}:\d{2}:\d{2}\.\d+)"), text);
    case TextDateTimeFormat::usMdyDateTime:
        return !fractional && matches(QStringLiteral(R"(^\d{1,2}/\d{1,2}/\d{2,4}\s+\d{1,2}:\d{2})"), text);
    }
    return false;
}

QStringList nonBlankTrimmed(const QStringList &samples) {
    QStringList kept;
    for (const QString &sample : samples)
        if (!sample.trimmed().isEmpty())
            kept.append(sample.trimmed());
    return kept;
}

// ceil(0.7 * total)
qsizetype seventyPercentOf(qsizetype total) { return (total * 7 + 9) / 10; }

QDate shiftedYears(const QDate &day, int years) {
    const QDate shifted(day.year() + years, day.month(), day.day());
    return shifted.isValid() ? shifted : QDate(day.year() + years, 3, 1); // 29 February in a common year
}

} // namespace

const QList<TextDateFormat> &offeredTextDateFormats() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const QList<TextDateFormat> formats{
        TextDateFormat::isoYmd,      TextDateFormat::isoYmdSlash, TextDateFormat::usMdySlash,
        TextDateFormat::usMdySlash2, TextDateFormat::euDmySlash,  TextDateFormat::usMdyDash,
        TextDateFormat::euDmyDash,   TextDateFormat::ymdCompact,  TextDateFormat::ydmCompact,
        TextDateFormat::dmyCompact,  TextDateFormat::mdyCompact,  TextDateFormat::excelSerial};
    return formats;
}

const QList<TextDateTimeFormat> &offeredTextDateTimeFormats() {
    static const QList<TextDateTimeFormat> formats{
        TextDateTimeFormat::isoDateTimeMs, TextDateTimeFormat::isoDateTime,     TextDateTimeFormat::isoDateTimeTMs,
        TextDateTimeFormat::isoDateTimeT,  TextDateTimeFormat::usMdyDateTimeMs, TextDateTimeFormat::usMdyDateTime};
    return formats;
}

QString storageId(TextDateFormat format) { return QString::fromLatin1(texts(format).storageId); }
QString label(TextDateFormat format) { return QString::fromLatin1(texts(format).label); }
QString strptimePattern(TextDateFormat format) { return QString::fromLatin1(texts(format).pattern); }
QString storageId(TextDateTimeFormat format) { return QString::fromLatin1(texts(format).storageId); }
QString label(TextDateTimeFormat format) { return QString::fromLatin1(texts(format).label); }
QString strptimePattern(TextDateTimeFormat format) { return QString::fromLatin1(texts(format).pattern); }

std::optional<TextDateFormat> textDateFormatFromStorageId(const QString &id) {
    return fromStorageId<TextDateFormat>(kDateFormats, id);
}

std::optional<TextDateTimeFormat> textDateTimeFormatFromStorageId(const QString &id) {
    return fromStorageId<TextDateTimeFormat>(kDateTimeFormats, id);
}

QString normalizeDateSample(const QString &value) {
    static const QRegularExpression zeroFraction(QStringLiteral(R"(\.0+$)"));
    QString text = value.trimmed();
    text.remove(QLatin1Char(','));
    // Commas go first, so the fraction pattern sees plain digits up to the end of the text.
    return text.remove(zeroFraction);
}

QStringList collectTextSamples(const QStringList &values) {
    QStringList samples;
    for (const QString &value : values) {
        if (samples.size() == 80)
            break;
        if (!value.trimmed().isEmpty())
            samples.append(value);
    }
    return samples;
}

bool textSampleMatchesDateFormat(const QString &sample, TextDateFormat format) {
    const QString text = normalizeDateSample(sample);
    if (text.isEmpty())
        return false;
    // Both tests are needed: the pattern shuts out a time part, which the reader would accept, and
    // the reader demands two-digit months and days and a real date. So 2024-1-2 is no match here,
    // although parseTextToIsoDate reads it.
    if (format == TextDateFormat::isoYmd)
        return matches(QStringLiteral(R"(^\d{4}-\d{1,2}-\d{1,2}$)"), text) && isoReaderDate(text).has_value();
    if (format == TextDateFormat::excelSerial)
        return excelSerialValue(text).has_value();
    // As an example, 10101010 reads as the real date 1010-10-10 in ymdCompact, but its year lies
    // below 1800, so it does not count as a match.
    const std::optional<QDate> date = separatedOrCompactDate(text, format);
    // Only matching bounds the compact year, so eight digits of other meaning are not taken for dates.
    return date && (!isCompact(format) || (date->year() >= 1800 && date->year() <= 2200));
}

bool sampleLooksLikeRecentExcelSerial(const QString &text) {
    const std::optional<double> value = excelSerialValue(text);
    if (!value)
        return false;
    // The window runs from five years before today to five years after, both ends included, so the
    // answer for the same text changes as time passes.
    const QDate today = QDate::currentDate();
    // Rounding down drops the time of day, so a serial with a fraction still counts on the last
    // day of the window.
    const qint64 day = static_cast<qint64>(std::floor(*value));
    return day >= excelSerialDayNumber(shiftedYears(today, -5)) && day <= excelSerialDayNumber(shiftedYears(today, 5));
}

bool columnLooksLikeRecentExcelSerialDates(const QStringList &samples) {
    const QStringList kept = nonBlankTrimmed(samples);
    if (kept.isEmpty())
        return false;
    qsizetype recent = 0;
    for (const QString &sample : kept)
        recent += sampleLooksLikeRecentExcelSerial(sample) ? 1 : 0;
    // With 4 samples the threshold is (28 + 9) / 10 = 3, so three recent serials are enough and
    // two are not.
    return recent >= seventyPercentOf(kept.size());
}

bool sampleLooksLikeDateTime(const QString &text) {
    const QString trimmed = text.trimmed();
    // The reader also accepts bare dates, so without this test 2024-01-02 would pass as a
    // date-time.
    if (trimmed.isEmpty() || !(trimmed.contains(QLatin1Char(':')) || trimmed.contains(QLatin1Char('T'))))
        return false;
    return isoReaderAccepts(trimmed) ||
           matches(QStringLiteral(R"(^\d{1,2}[/-]\d{1,2}[/-]\d{2,4}\s+\d{1,2}:\d{2})"), trimmed);
}

TextDateFormat inferTextDateFormat(const QStringList &samples) {
    using F = TextDateFormat;
    const QStringList kept = nonBlankTrimmed(samples);
    if (kept.isEmpty())
        return F::isoYmd;
    // Recent serials are settled before the counting, so they win even when some of the samples
    // fit another format.
    if (columnLooksLikeRecentExcelSerialDates(kept))
        return F::excelSerial;
    // The order decides ties, because a later candidate must count strictly more to take over.
    // 01/02/2024 fits both the US and the European slash form and goes to usMdySlash; 20240102
    // fits ymdCompact and ydmCompact and goes to the former. excelSerial stands last for serials
    // outside the recent window, such as 30000.
    constexpr F candidates[] = {F::isoYmd,     F::isoYmdSlash, F::ymdCompact, F::ydmCompact,
                                F::dmyCompact, F::mdyCompact,  F::usMdySlash, F::usMdySlash2,
                                F::usMdyDash,  F::euDmySlash,  F::euDmyDash,  F::excelSerial};
    F best = candidates[0];
    // Starting at -1 lets the first candidate take the lead even with no match at all.
    qsizetype bestCount = -1;
    for (F candidate : candidates) {
        qsizetype count = 0;
        for (const QString &sample : kept)
            count += textSampleMatchesDateFormat(sample, candidate) ? 1 : 0;
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    // With 3 samples the threshold is (21 + 9) / 10 = 3, so a best count of 2 still falls back to
    // usMdySlash.
    return bestCount < seventyPercentOf(kept.size()) ? F::usMdySlash : best;
}

TextDateTimeFormat inferTextDateTimeFormat(const QStringList &samples) {
    using F = TextDateTimeFormat;
    constexpr F candidates[] = {F::isoDateTimeTMs, F::isoDateTimeMs,   F::isoDateTimeT,
                                F::isoDateTime,    F::usMdyDateTimeMs, F::usMdyDateTime};
    // One counter for each candidate, at the same index, so the winning index leads straight back
    // to its format.
    std::array<qsizetype, std::size(candidates)> counts{};
    for (const QString &sample : nonBlankTrimmed(samples))
        for (size_t i = 0; i < std::size(candidates); ++i)
            if (sampleMatchesDateTimeFormat(sample, candidates[i])) {
                ++counts[i];
                // A sample votes only for the first candidate it fits.
                break;
            }
    size_t best = 0;
    // The strict comparison leaves a tie with the earlier candidate: one sample with a T and a
    // fraction and one with a blank and a fraction give isoDateTimeTMs.
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best])
            best = i;
    return counts[best] == 0 ? F::isoDateTime : candidates[best];
}

QString textDateFormatShapePattern(TextDateFormat format) {
    switch (format) {
    case TextDateFormat::isoYmdSlash: return QStringLiteral(R"(^(\d{4})/(\d{1,2})/(\d{1,2})$)");
    case TextDateFormat::usMdySlash:
    case TextDateFormat::usMdySlash2:
    // The year may have two to four digits here, which textDateFormatExpandsTwoDigitYears has to
    // mirror; the dash forms below demand four.
    case TextDateFormat::euDmySlash: return QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{2,4})$)");
    case TextDateFormat::usMdyDash:
    case TextDateFormat::euDmyDash: return QStringLiteral(R"(^(\d{1,2})-(\d{1,2})-(\d{4})$)");
    case TextDateFormat::ymdCompact:
    case TextDateFormat::ydmCompact:
    case TextDateFormat::dmyCompact:
    // This pattern has no groups, because compactDate cuts the digits by position.
    case TextDateFormat::mdyCompact: return QStringLiteral(R"(^\d{8}$)");
    case TextDateFormat::isoYmd:
    case TextDateFormat::excelSerial: break;
    }
    return {};
}

// Lists the formats whose shape pattern allows a two-digit year, so both functions must change
// together.
bool textDateFormatExpandsTwoDigitYears(TextDateFormat format) {
    return format == TextDateFormat::usMdySlash || format == TextDateFormat::usMdySlash2 ||
           format == TextDateFormat::euDmySlash;
}

QDate excelSerialEpochDate() { return QDate(1899, 12, 30); }

// The inverse of the addDays step in parseTextToIsoDate: 2024-01-01 gives 45292, and a date before
// the epoch gives a negative number.
qint64 excelSerialDayNumber(const QDate &date) { return excelSerialEpochDate().daysTo(date); }

std::optional<QString> parseTextToIsoDate(const QString &text, TextDateFormat format) {
    const QString normalised = normalizeDateSample(text);
    if (normalised.isEmpty())
        return std::nullopt;
    std::optional<QDate> date;
    if (format == TextDateFormat::isoYmd) {
        // DuckDB's DATE cast also reads one-digit months and days; the loaders must read what SQL reads.
        date = isoReaderDate(normalised);
        // The reader wants two-digit months and days, so 2024-1-2 fails above and is read here as
        // 2024-01-02. An impossible date such as 2024-02-30 fails both times and stays none.
        if (!date)
            date = separatedDate(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)"), normalised, 1, 2, 3);
    } else if (format == TextDateFormat::excelSerial) {
        // Rounding down drops the time of day: 45292.75 is still 2024-01-01.
        if (const std::optional<double> value = excelSerialValue(normalised))
            date = excelSerialEpochDate().addDays(static_cast<qint64>(std::floor(*value)));
    } else {
        // The bounds on compact years are not applied here: once the format is chosen, 10101010
        // reads as 1010-10-10 in ymdCompact.
        date = separatedOrCompactDate(normalised, format);
    }
    return date ? std::optional<QString>(isoDateText(*date)) : std::nullopt;
}

std::optional<QString> parseTextToIsoDateTime(const QString &text, TextDateTimeFormat format) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The formats with and without milliseconds share a branch, because a fraction is optional
    // when reading; the choice between them matters for matching samples, not here.
    switch (format) {
    case TextDateTimeFormat::isoDateTimeMs:
    case TextDateTimeFormat::isoDateTime:
    case TextDateTimeFormat::isoDateTimeSeconds: {
        QString asT = trimmed;
        const qsizetype space = asT.indexOf(QLatin1Char(' '));
        if (space >= 0)
            asT[space] = QLatin1Char('T');
        return isoReaderDateTime(asT);
    }
    case TextDateTimeFormat::isoDateTimeTMs:
    case TextDateTimeFormat::isoDateTimeT: return isoReaderDateTime(trimmed);
    case TextDateTimeFormat::usMdyDateTimeMs:
    case TextDateTimeFormat::usMdyDateTime: break;
    }
    // Groups 1 to 3 are month, day and year, 4 to 7 hour, minute, second and fraction, and 8 the A
    // or P of a 12-hour clock. Seconds, fraction and the AM or PM mark may be absent.
    static const QRegularExpression us(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{2,4})\s+(\d{1,2}):(\d{2})(?::(\d{2}))?(?:\.(\d+))?(?:\s*([AaPp])[Mm]\b)?)"));
    const QRegularExpressionMatch m = us.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    // An hour outside 1 to 12 is left alone even when a mark follows, so 13:05 PM stays 13:05.
    int hour = m.captured(4).toInt();
    // A 12-hour clock: 12 AM is midnight, 1 PM is 13.
    if (const QString half = m.captured(8).toUpper(); !half.isEmpty() && hour >= 1 && hour <= 12)
        hour = hour % 12 + (half == QLatin1String("P") ? 12 : 0);
    // 1/2/24 1:05 PM has year 24, hour 1 and mark P, which gives 2024-01-02 13:05:00; the absent
    // seconds convert to 0.
    return isoDateTimeText(
        calendarDate(expandTwoDigitYear(m.captured(3)), m.captured(1).toInt(), m.captured(2).toInt()), hour,
        m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7));
}

} // namespace kto
