#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// The recognised text date formats, in drop-down order. Their storage ids are persisted and never change.
enum class TextDateFormat {
    isoYmd,
    isoYmdSlash,
    usMdySlash,
    usMdySlash2,
    euDmySlash,
    usMdyDash,
    euDmyDash,
    ymdCompact,
    ydmCompact,
    dmyCompact,
    mdyCompact,
    excelSerial,
};

// The recognised text date-time formats. isoDateTimeSeconds reads like isoDateTime and is never inferred.
enum class TextDateTimeFormat {
    isoDateTimeMs,
    isoDateTime,
    isoDateTimeTMs,
    isoDateTimeT,
    isoDateTimeSeconds,
    usMdyDateTimeMs,
    usMdyDateTime,
};

// What a column's format drop-down offers, in its order: every date format, every date-time format but
// isoDateTimeSeconds.
const QList<TextDateFormat> &offeredTextDateFormats();
const QList<TextDateTimeFormat> &offeredTextDateTimeFormats();

QString storageId(TextDateFormat format);
QString label(TextDateFormat format);
QString strptimePattern(TextDateFormat format); // empty for excelSerial
QString storageId(TextDateTimeFormat format);
QString label(TextDateTimeFormat format);
QString strptimePattern(TextDateTimeFormat format);

// Exact, case-sensitive; none for an empty or unknown id.
std::optional<TextDateFormat> textDateFormatFromStorageId(const QString &id);
std::optional<TextDateTimeFormat> textDateTimeFormatFromStorageId(const QString &id);

// Trimmed, every "," removed, a trailing "." followed only by zeros removed (45,292.0 gives 45292).
QString normalizeDateSample(const QString &value);

// The first 80 values that are not blank, untrimmed.
QStringList collectTextSamples(const QStringList &values);
bool textSampleMatchesDateFormat(const QString &sample, TextDateFormat format);
bool sampleLooksLikeRecentExcelSerial(const QString &text);
bool columnLooksLikeRecentExcelSerialDates(const QStringList &samples);
bool sampleLooksLikeDateTime(const QString &text);
// Never none: isoYmd without samples, usMdySlash when no candidate fits 70 % of them.
TextDateFormat inferTextDateFormat(const QStringList &samples);
// Never none: isoDateTime when no sample matches any format.
TextDateTimeFormat inferTextDateTimeFormat(const QStringList &samples);

// The regular expression a normalised text must match to read in a format with a strptime pattern other
// than isoYmd (empty for isoYmd and excelSerial); the generated SQL guards its strptime with the same one.
QString textDateFormatShapePattern(TextDateFormat format);
// Whether the format's year may be written with two digits (below 70 in this century, else the last).
bool textDateFormatExpandsTwoDigitYears(TextDateFormat format);

// Excel serial days count whole calendar days from 1899-12-30 (day 0).
QDate excelSerialEpochDate();
qint64 excelSerialDayNumber(const QDate &date);

// ISO text (YYYY-MM-DD) of one value read in the format, none when it does not read. Impossible calendar
// dates (02/30/2024) are rejected rather than carried into the next month, as DuckDB's strptime does.
std::optional<QString> parseTextToIsoDate(const QString &text, TextDateFormat format);
// ISO text (YYYY-MM-DD HH:MM:SS, ".mmm" when the fraction is not zero), none when it does not read.
std::optional<QString> parseTextToIsoDateTime(const QString &text, TextDateTimeFormat format);

} // namespace kto
