#include "model/codecs/summarize_config.h"

#include "model/codecs/config_text.h"

#include <QHash>

namespace kto {

SummarizeConfig::SummarizeConfig(QStringList summarizeOnFields, QList<CrosstabAggSpec> valueSpecs,
                                 QStringList otherFields, bool presort)
    : summarizeOnFields_(std::move(summarizeOnFields)), valueSpecs_(std::move(valueSpecs)),
      otherFields_(std::move(otherFields)), presort_(presort) {}

QStringList SummarizeConfig::valueFieldNames() const { return valueSpecFieldNames(valueSpecs_); }

QStringList SummarizeConfig::valueOutputNames() const {
    QHash<QString, int> uses;
    bool repeated = false;
    // A field the rows are grouped by keeps its name for its group column.
    for (const QString &group : summarizeOnFields_)
        ++uses[group.trimmed()];
    for (const CrosstabAggSpec &spec : valueSpecs_)
        repeated = ++uses[spec.fieldName()] > 1 || repeated;
    QStringList names;
    QHash<QString, int> aliasUses;
    for (const CrosstabAggSpec &spec : valueSpecs_) {
        if (!repeated || uses.value(spec.fieldName()) == 1) {
            names.append(spec.fieldName());
            continue;
        }
        const QString alias = crosstabAggAlias(spec);
        const int count = ++aliasUses[alias];
        names.append(count == 1 ? alias : alias + QLatin1Char('_') + QString::number(count));
    }
    return names;
}

SummarizeConfig SummarizeConfig::parse(const QString &text) {
    if (text.isEmpty())
        return {};
    const QStringList segments = text.split(QLatin1Char('|'));
    return SummarizeConfig(
        splitCommaList(segmentAt(segments, 0)), CrosstabConfig::parseValueSpecs(segmentAt(segments, 1)),
        splitCommaList(segmentAt(segments, 2)), segments.size() < 4 || flagOnUnlessOff(segments.at(3)));
}

QString SummarizeConfig::encodeWith(const QString &valuePart) const {
    return QStringList{summarizeOnFields_.join(QLatin1Char(',')), valuePart, otherFields_.join(QLatin1Char(',')),
                       flagText(presort_)}
        .join(QLatin1Char('|'));
}

QString SummarizeConfig::encode() const { return encodeWith(valueFieldNames().join(QLatin1Char(','))); }

QString SummarizeConfig::encodeWithMethods() const { return encodeWith(encodeValueSpecsWithMethods(valueSpecs_)); }

} // namespace kto
