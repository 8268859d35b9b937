#pragma once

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

} // namespace kto
