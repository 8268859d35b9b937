/*
 * Builds DuckDB expressions that turn a value into a date or timestamp, and suggests how to parse
 * a column from samples of its text. A spec selects automatic parsing, a preset format or a custom
 * pattern. The SQL builders normalize the value, then try the custom pattern, then the preset, and
 * end with the general conversion. The suggestions return a preset, or a default spec when no
 * usable sample remains. Samples come from a query function that the caller supplies.
 */
#include "model/codecs/flexible_date_parse.h"

#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"
#include "text/text_date_format.h"
#include "text/json.h"

namespace kto {

namespace {

constexpr int kSampleLimit = 80;

std::optional<QString> textOf(const Json &json, const char *key) {
    auto it = json.find(key);
    return it == json.end() || it->is_null() ? std::nullopt : std::optional<QString>(jsonValueText(*it));
}

// The value as text, trimmed, with a trailing decimal point followed only by zeros removed (a compact date
// stored as a number reads as its digits).
QString normalizedText(const QString &expression) {
    // "20240131.0" becomes "20240131", while "12.50" stays as it is because a digit other than
    // zero follows the point.
    return QStringLiteral("regexp_replace(trim(CAST((") + expression + QStringLiteral(") AS VARCHAR)), '\\.0+$', '')");
}

// A blank pattern counts as none, so a custom spec without a pattern never produces a try_strptime
// call with an empty format.
std::optional<QString> customPatternOf(const FlexibleDateParseSpec &spec) {
    if (spec.mode() != FlexibleDateParseMode::custom)
        return std::nullopt;
    const QString pattern = spec.customPattern().value_or(QString()).trimmed();
    return pattern.isEmpty() ? std::nullopt : std::optional<QString>(pattern);
}

// An id kept in a spec of another mode is ignored, since fromJson fills it whatever the mode is.
QString presetIdOf(const FlexibleDateParseSpec &spec) {
    return spec.mode() == FlexibleDateParseMode::preset ? spec.presetId().value_or(QString()) : QString();
}

// try_strptime gives NULL for text that does not match, where strptime would stop the query with
// an error, and the cast keeps that NULL. The pattern goes in as a quoted literal because it is
// free text.
QString customSql(const QString &text, const QString &pattern, const char *type) {
    return QStringLiteral("try_strptime(") + text + QStringLiteral(", ") + duckDbSqlStringLiteral(pattern) +
           QStringLiteral(")::") + QLatin1String(type);
}

} // namespace

QString flexibleDateParseModeName(FlexibleDateParseMode mode) {
    switch (mode) {
    case FlexibleDateParseMode::preset: return QStringLiteral("preset");
    case FlexibleDateParseMode::custom: return QStringLiteral("custom");
    case FlexibleDateParseMode::auto_: break;
    }
    return QStringLiteral("auto");
}

FlexibleDateParseSpec FlexibleDateParseSpec::preset(const QString &id) {
    FlexibleDateParseSpec spec;
    spec.mode_ = FlexibleDateParseMode::preset;
    spec.presetId_ = id;
    return spec;
}

FlexibleDateParseSpec FlexibleDateParseSpec::custom(const QString &pattern) {
    FlexibleDateParseSpec spec;
    spec.mode_ = FlexibleDateParseMode::custom;
    spec.customPattern_ = pattern.trimmed();
    return spec;
}

// An unknown mode leaves the mode of a default spec. The id and the pattern are read in every
// mode, and toJson writes both, so the one not in use survives a save.
FlexibleDateParseSpec FlexibleDateParseSpec::fromJson(const Json &json) {
    FlexibleDateParseSpec spec;
    if (!json.is_object())
        return spec;
    const QString mode = jsonString(json, "mode").trimmed().toLower();
    if (mode == QLatin1String("preset"))
        spec.mode_ = FlexibleDateParseMode::preset;
    else if (mode == QLatin1String("custom"))
        spec.mode_ = FlexibleDateParseMode::custom;
    spec.presetId_ = textOf(json, "presetId");
    spec.customPattern_ = textOf(json, "customPattern");
    return spec;
}

Json FlexibleDateParseSpec::toJson() const {
    Json json = Json::object();
    json["mode"] = toStd(flexibleDateParseModeName(mode_));
    // Empty values are left out, which reads back as "not set".
    if (presetId_ && !presetId_->isEmpty())
        json["presetId"] = toStd(*presetId_);
    if (customPattern_ && !customPattern_->trimmed().isEmpty())
        json["customPattern"] = toStd(customPattern_->trimmed());
    return json;
}

QString FlexibleDateParse::toTimestampSql(const QString &expression, const FlexibleDateParseSpec &spec) {
    const QString text = normalizedText(expression);
    if (const std::optional<QString> pattern = customPatternOf(spec))
        return customSql(text, *pattern, "TIMESTAMP");
    const QString id = presetIdOf(spec);
    // Date-time presets are looked up before date presets because only they keep a time of day. A
    // date preset is cast to TIMESTAMP and so gives midnight.
    if (const auto dateTime = textDateTimeFormatFromStorageId(id))
        return duckDbTextToTimestampExprForFormat(text, *dateTime);
    if (const auto date = textDateFormatFromStorageId(id))
        return QStringLiteral("CAST(") + duckDbTextToDateExprForFormat(text, *date) + QStringLiteral(" AS TIMESTAMP)");
    return duckDbStringColumnToTimestampExpr(text);
}

QString FlexibleDateParse::toDateSql(const QString &expression, const FlexibleDateParseSpec &spec) {
    const QString text = normalizedText(expression);
    if (const std::optional<QString> pattern = customPatternOf(spec))
        return customSql(text, *pattern, "DATE");
    // Only date presets are looked up here; any other id falls through to the general conversion.
    if (const auto date = textDateFormatFromStorageId(presetIdOf(spec)))
        return duckDbTextToDateExprForFormat(text, *date);
    return duckDbStringColumnToDateExpr(text);
}

QString FlexibleDateParse::normalizeSample(const QString &value) { return normalizeDateSample(value); }

// Samples are normalized before they are collected, so the format is inferred from cleaned values.
// With nothing left, the default spec is returned instead of a guess.
FlexibleDateParseSpec FlexibleDateParse::suggestDateSpec(const QStringList &samples) {
    QStringList normalized;
    for (const QString &sample : samples)
        normalized.append(normalizeSample(sample));
    const QStringList kept = collectTextSamples(normalized);
    if (kept.isEmpty())
        return {};
    return FlexibleDateParseSpec::preset(storageId(inferTextDateFormat(kept)));
}

FlexibleDateParseSpec FlexibleDateParse::suggestTimestampSpec(const QStringList &samples) {
    QStringList dateTimes;
    // Values that do not look like a date with a time are left out, so plain dates in a mixed
    // column do not influence the inferred format.
    for (const QString &sample : collectTextSamples(samples))
        if (sampleLooksLikeDateTime(sample))
            dateTimes.append(sample);
    if (dateTimes.isEmpty())
        return {};
    return FlexibleDateParseSpec::preset(storageId(inferTextDateTimeFormat(dateTimes)));
}

// The alias v is the name loadCleanseFieldSamples looks for, so the two must change together.
// NULLs are filtered out before the limit applies, but blank texts still use up rows.
QString cleanseFieldSamplesSql(const QString &fieldName, const QString &tableName) {
    const QString field = sqlQuoteIdentifier(fieldName);
    return QStringLiteral("SELECT CAST(") + field + QStringLiteral(" AS VARCHAR) AS v\nFROM ") +
           sqlQuoteIdentifier(tableName) + QStringLiteral("\nWHERE ") + field + QStringLiteral(" IS NOT NULL\nLIMIT ") +
           QString::number(kSampleLimit) + QLatin1Char('\n');
}

QStringList loadCleanseFieldSamples(const QString &projectPath, const QString &fieldName, const QString &tableName,
                                    const ProjectQuery &query) {
    // Blank names or an empty query function give no samples, and no query is run.
    if (projectPath.trimmed().isEmpty() || fieldName.trimmed().isEmpty() || tableName.trimmed().isEmpty() || !query)
        return {};
    QStringList samples;
    try {
        const Result result = query(projectPath, cleanseFieldSamplesSql(fieldName, tableName));
        int column = 0;
        // Running backwards makes the first column named "v" win: with x, v, v the index goes from
        // 2 to 1 and stays there. If no column has that name, column 0 is used.
        for (int i = result.columnCount() - 1; i >= 0; --i)
            if (result.column(i).name == QLatin1String("v"))
                column = i;
        // The column count is tested because column 0 does not exist in a result without columns.
        for (qint64 row = 0; result.columnCount() > 0 && row < result.rowCount(); ++row) {
            if (result.isNull(row, column))
                continue;
            const QString text = result.text(row, column).trimmed();
            if (!text.isEmpty())
                samples.append(text);
        }
    } catch (const std::exception &) {
        // A failed query gives an empty list instead of an error, and samples read before the
        // failure are discarded too.
        return {};
    }
    return samples;
}

} // namespace kto
