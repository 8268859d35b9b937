#pragma once

#include "model/codecs/crosstab_config.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

// Settings of a Summarize task: "group-by entries|value part|other fields|presort". A group-by entry is a
// field name, optionally followed by ":" and a date part.
class SummarizeConfig {
public:
    SummarizeConfig() = default;
    SummarizeConfig(QStringList summarizeOnFields, QList<CrosstabAggSpec> valueSpecs, QStringList otherFields,
                    bool presort = true);

    const QStringList &summarizeOnFields() const { return summarizeOnFields_; }
    const QList<CrosstabAggSpec> &valueSpecs() const { return valueSpecs_; }
    const QStringList &otherFields() const { return otherFields_; }
    bool presort() const { return presort_; }

    QStringList valueFieldNames() const;
    // One column name per value spec: the field name, or its crosstab alias (with "_2", "_3" on repeats)
    // as soon as any field is aggregated more than once or is also a field the rows are grouped by.
    QStringList valueOutputNames() const;

    static SummarizeConfig parse(const QString &text);
    // Plain form: value field names only, the methods are lost.
    QString encode() const;
    QString encodeWithMethods() const;

    bool operator==(const SummarizeConfig &other) const = default;

private:
    QString encodeWith(const QString &valuePart) const;

    QStringList summarizeOnFields_;
    QList<CrosstabAggSpec> valueSpecs_;
    QStringList otherFields_;
    bool presort_ = true;
};

} // namespace kto
