#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// The aggregate of one crosstab or summarize value; stored by its word, never by index.
// count counts the values (not the empty ones), countAll every record; percentile takes a percentage.
enum class CrosstabAggMethod {
    sum,
    avg,
    count,
    min,
    max,
    concat,
    first,
    last,
    countAll,
    countDistinct,
    countDistinctNonNull,
    countNull,
    countBlank,
    countNonBlank,
    median,
    mode,
    percentile,
    longest,
    shortest,
    stdDev,
    variance,
};

// The stored word of a method ("sum", "avg", ...).
QString crosstabAggMethodWord(CrosstabAggMethod method);
// Trimmed and case-folded; also accepts "average" and "concatenate". None for an unknown word.
std::optional<CrosstabAggMethod> tryParseCrosstabAggMethod(const QString &word);

// One aggregated value: a field, its method and, for concat, the separator; for percentile, the percentage.
class CrosstabAggSpec {
public:
    explicit CrosstabAggSpec(const QString &fieldName, CrosstabAggMethod method = CrosstabAggMethod::sum,
                             const QString &separator = QStringLiteral(","), double percent = 50);

    const QString &fieldName() const { return fieldName_; }
    CrosstabAggMethod method() const { return method_; }
    const QString &separator() const { return separator_; }
    double percent() const { return percent_; }

    // A field name alone, "field:method", "field:concat:<separator, URI-component-encoded>" or
    // "field:percentile:<percentage>".
    // Unknown methods read as sum; an empty token gives an empty field name.
    static CrosstabAggSpec parseToken(const QString &token);
    QString encode() const;
    CrosstabAggSpec copyWith(std::optional<CrosstabAggMethod> method,
                             const std::optional<QString> &separator = std::nullopt) const;

    bool operator==(const CrosstabAggSpec &other) const = default;

private:
    QString fieldName_;
    CrosstabAggMethod method_;
    QString separator_;
    double percent_;
};

// The field name, "_" and the method word: the column name of a field aggregated more than once.
QString crosstabAggAlias(const CrosstabAggSpec &spec);

// Settings of a Crosstab task: "rows|columns|value specs|presort".
class CrosstabConfig {
public:
    CrosstabConfig() = default;
    CrosstabConfig(QStringList rowFields, QStringList columnFields, QList<CrosstabAggSpec> valueSpecs,
                   bool presort = true);

    const QStringList &rowFields() const { return rowFields_; }
    const QStringList &columnFields() const { return columnFields_; }
    const QList<CrosstabAggSpec> &valueSpecs() const { return valueSpecs_; }
    bool presort() const { return presort_; }
    // Field names of the value specs, empty ones left out, duplicates kept.
    QStringList valueFieldNames() const;

    // Never fails: unreadable parts take their defaults.
    static CrosstabConfig parse(const QString &text);
    // Reads the ";" form, the plain comma list and the old comma list of "field:method" tokens.
    static QList<CrosstabAggSpec> parseValueSpecs(const QString &segment);

    // The plain form (value field names only). Neither writer stores presort.
    QString encode() const;
    QString encodeWithMethods() const;

    bool operator==(const CrosstabConfig &other) const = default;

private:
    QStringList rowFields_;
    QStringList columnFields_;
    QList<CrosstabAggSpec> valueSpecs_;
    bool presort_ = true;
};

// Shared by the value parts of Crosstab and Summarize texts.
QString encodeValueSpecsWithMethods(const QList<CrosstabAggSpec> &specs);
QStringList valueSpecFieldNames(const QList<CrosstabAggSpec> &specs);

} // namespace kto
