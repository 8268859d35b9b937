#pragma once

#include "engine/result.h"
#include "text/json_fwd.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kto {

enum class FlexibleDateParseMode { auto_, preset, custom };

// How one text value becomes a DATE or TIMESTAMP: the engine's fallback rules, a preset format (a
// TextDateFormat or TextDateTimeFormat storage id) or a custom strptime pattern.
class FlexibleDateParseSpec {
public:
    FlexibleDateParseSpec() = default; // automatic recognition of the date form
    static FlexibleDateParseSpec preset(const QString &id);
    static FlexibleDateParseSpec custom(const QString &pattern); // the pattern trimmed

    FlexibleDateParseMode mode() const { return mode_; }
    const std::optional<QString> &presetId() const { return presetId_; }
    const std::optional<QString> &customPattern() const { return customPattern_; }

    // A missing or unknown mode reads as auto; never fails.
    static FlexibleDateParseSpec fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const FlexibleDateParseSpec &other) const = default;

private:
    FlexibleDateParseMode mode_ = FlexibleDateParseMode::auto_;
    std::optional<QString> presetId_;
    std::optional<QString> customPattern_;
};

QString flexibleDateParseModeName(FlexibleDateParseMode mode); // "auto", "preset", "custom"

class FlexibleDateParse {
public:
    // SQL of a TIMESTAMP (DATE) computed from an SQL expression; a value that does not fit becomes NULL.
    static QString toTimestampSql(const QString &expression, const FlexibleDateParseSpec &spec);
    static QString toDateSql(const QString &expression, const FlexibleDateParseSpec &spec);
    static QString normalizeSample(const QString &value);
    static FlexibleDateParseSpec suggestDateSpec(const QStringList &samples);
    static FlexibleDateParseSpec suggestTimestampSpec(const QStringList &samples);
};

// Runs one query on the project file (made the open project database first) and returns its result;
// throws on failure. The project database manager provides it.
using ProjectQuery = std::function<Result(const QString &projectPath, const QString &sql)>;

// The SELECT of up to 80 non-null values of a column, as text.
QString cleanseFieldSamplesSql(const QString &fieldName, const QString &tableName);
// Up to 80 sample texts of one column; empty for blank arguments (nothing is run) or on any failure.
// Synchronous: callers run it off the user-interface thread.
QStringList loadCleanseFieldSamples(const QString &projectPath, const QString &fieldName, const QString &tableName,
                                    const ProjectQuery &query);

} // namespace kto
