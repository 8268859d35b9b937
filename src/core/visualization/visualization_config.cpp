#include "visualization/visualization_config.h"

#include "sqlgen/sql_utils.h"

#include <stdexcept>

namespace kto {

namespace {

const char *const kChartTypeIds[] = {"bar", "column", "line", "area", "pie", "scatter"};
const char *const kAggregationIds[] = {"sum", "count", "average", "minimum", "maximum"};
const char *const kAggregationSql[] = {"SUM", "COUNT", "AVG", "MIN", "MAX"};

// Every key of a stored chart definition, in its order, with the value a new definition holds.
const Json &definitionDefaults() {
    static const Json defaults = Json::parse(R"({"chartType":"pie","sourceTable":"","title":null,"subtitle":null,
        "categoryField":"","valueField":"","secondaryValueField":"","aggregation":"sum","showPercentage":true,
        "showValue":false,"showLegend":true,"excludeBlankCategories":true,"sortDescending":true,"donutHole":false,
        "lineStyle":"straight","xAxisField":"","yAxisField":"","groupField":"","pointLabelField":"",
        "tooltipFields":[],"pointStyle":"fixedSize","pointSize":6.0,"bubbleSizeField":"","bubbleMinSize":4.0,
        "bubbleMaxSize":20.0,"pointOpacity":0.75,"showGridlines":true,"showPointLabels":false,
        "showTrendStats":false,"xAxisTitle":null,"yAxisTitle":null,"xAxisMin":null,"xAxisMax":null,
        "yAxisMin":null,"yAxisMax":null,"xAxisNumberFormat":"auto","yAxisNumberFormat":"auto",
        "showZeroBaseline":false,"trendLine":"none","correlationCoefficient":null,"rSquared":null})",
                                             nullptr, true, false);
    return defaults;
}

const Json *member(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QString text(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return value ? jsonValueText(*value) : QString();
}

bool trueUnlessFalse(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return !(value && value->is_boolean() && !value->get<bool>());
}

VisualizationAggregation aggregationFromId(const QString &id) {
    const QString key = id.trimmed().toLower();
    if (key == QLatin1String("count"))
        return VisualizationAggregation::count;
    if (key == QLatin1String("average") || key == QLatin1String("avg"))
        return VisualizationAggregation::average;
    if (key == QLatin1String("minimum") || key == QLatin1String("min"))
        return VisualizationAggregation::minimum;
    if (key == QLatin1String("maximum") || key == QLatin1String("max"))
        return VisualizationAggregation::maximum;
    return VisualizationAggregation::sum;
}

bool isBlank(const QString &value) { return value.trimmed().isEmpty(); }

bool isLineOrArea(VisualizationChartType type) {
    return type == VisualizationChartType::line || type == VisualizationChartType::area;
}

// Select items are joined with a comma after each but the last.
QString selectItems(const QStringList &items) { return items.join(QStringLiteral(",\n")); }

} // namespace

VisualizationChartType visualizationChartTypeFromId(const QString &id) {
    const QString key = id.trimmed().toLower();
    for (int i = 0; i < 6; ++i)
        if (key == QLatin1String(kChartTypeIds[i]))
            return VisualizationChartType(i);
    return VisualizationChartType::pie;
}

QString visualizationChartTypeId(VisualizationChartType type) { return QString::fromLatin1(kChartTypeIds[int(type)]); }

QString visualizationChartTypeLabel(VisualizationChartType type) {
    static const char *const labels[] = {"Bar", "Column", "Line", "Area", "Pie", "Scatter Diagram"};
    return QString::fromLatin1(labels[int(type)]);
}

VisualizationConfig VisualizationConfig::fromJson(const Json &object, const QString &sourceTable) {
    VisualizationConfig config;
    if (!object.is_object())
        return config.withSourceTable(sourceTable);
    config.chartType = visualizationChartTypeFromId(text(object, "chartType"));
    config.sourceTable = member(object, "sourceTable") ? text(object, "sourceTable") : sourceTable;
    if (member(object, "title"))
        config.title = text(object, "title");
    config.categoryField = text(object, "categoryField");
    config.valueField = text(object, "valueField");
    config.secondaryValueField = text(object, "secondaryValueField");
    config.aggregation = aggregationFromId(text(object, "aggregation"));
    config.excludeBlankCategories = trueUnlessFalse(object, "excludeBlankCategories");
    config.sortDescending = trueUnlessFalse(object, "sortDescending");
    config.xAxisField = text(object, "xAxisField");
    config.yAxisField = text(object, "yAxisField");
    config.groupField = text(object, "groupField");
    config.pointLabelField = text(object, "pointLabelField");
    if (const Json *tips = member(object, "tooltipFields"); tips && tips->is_array())
        for (const Json &tip : *tips)
            if (!tip.is_null() && !isBlank(jsonValueText(tip)))
                config.tooltipFields.append(jsonValueText(tip).trimmed());
    const QString pointStyle = text(object, "pointStyle").trimmed().toLower();
    config.sizeByField = pointStyle == QLatin1String("sizebyfield") || pointStyle == QLatin1String("size_by_field");
    config.bubbleSizeField = text(object, "bubbleSizeField");
    for (const auto &[key, value] : definitionDefaults().items())
        if (object.contains(key))
            config.carried_[key] = object[key];
    return config;
}

Json VisualizationConfig::toJson() const {
    Json json = Json::object();
    for (const auto &[key, value] : definitionDefaults().items())
        json[key] = carried_.contains(key) ? carried_[key] : value;
    json["chartType"] = toStd(visualizationChartTypeId(chartType));
    json["sourceTable"] = toStd(sourceTable);
    json["title"] = jsonOptional(title);
    json["categoryField"] = toStd(categoryField);
    json["valueField"] = toStd(valueField);
    json["secondaryValueField"] = toStd(secondaryValueField);
    json["aggregation"] = kAggregationIds[int(aggregation)];
    json["excludeBlankCategories"] = excludeBlankCategories;
    json["sortDescending"] = sortDescending;
    json["xAxisField"] = toStd(xAxisField);
    json["yAxisField"] = toStd(yAxisField);
    json["groupField"] = toStd(groupField);
    json["pointLabelField"] = toStd(pointLabelField);
    json["tooltipFields"] = Json::array();
    for (const QString &tip : tooltipFields)
        json["tooltipFields"].push_back(toStd(tip));
    json["pointStyle"] = sizeByField ? "sizeByField" : "fixedSize";
    json["bubbleSizeField"] = toStd(bubbleSizeField);
    return json;
}

VisualizationConfig VisualizationConfig::withSourceTable(const QString &table) const {
    VisualizationConfig copy = *this;
    copy.sourceTable = table;
    return copy;
}

VisualizationConfig VisualizationConfig::withTitle(const std::optional<QString> &newTitle) const {
    VisualizationConfig copy = *this;
    copy.title = newTitle;
    return copy;
}

bool VisualizationConfig::hasRequiredFields() const {
    if (chartType == VisualizationChartType::scatter)
        return !isBlank(xAxisField) && !isBlank(yAxisField) && !(sizeByField && isBlank(bubbleSizeField));
    return !isBlank(categoryField) && !isBlank(valueField);
}

QString VisualizationConfig::resolvedTitle() const {
    if (title && !isBlank(*title))
        return title->trimmed();
    if (!hasRequiredFields())
        return QStringLiteral("Visualization");
    if (chartType == VisualizationChartType::scatter)
        return yAxisField + QStringLiteral(" vs ") + xAxisField;
    return valueField + QStringLiteral(" by ") + categoryField;
}

QString PieAggregationQueryBuilder::build(const VisualizationConfig &config) {
    if (!config.hasRequiredFields())
        throw std::invalid_argument("Category and value fields are required.");
    const QString category = quoteFieldName(config.categoryField);
    const QString aggregate = QString::fromLatin1(kAggregationSql[int(config.aggregation)]);
    const bool lineOrArea = isLineOrArea(config.chartType);
    const QString series = lineOrArea && !isBlank(config.groupField) ? quoteFieldName(config.groupField.trimmed()) : QString();
    const QString secondary = lineOrArea && !isBlank(config.secondaryValueField)
                                  ? quoteFieldName(config.secondaryValueField.trimmed())
                                  : QString();

    QStringList items{QStringLiteral("    ") + category + QStringLiteral(" AS category")};
    if (!series.isEmpty())
        items.append(QStringLiteral("    CAST(") + series + QStringLiteral(" AS VARCHAR) AS series"));
    items.append(QStringLiteral("    ") + aggregate + QLatin1Char('(') + quoteFieldName(config.valueField) +
                 QStringLiteral(") AS value"));
    if (!secondary.isEmpty())
        items.append(QStringLiteral("    ") + aggregate + QLatin1Char('(') + secondary + QStringLiteral(") AS secondary_value"));

    auto notBlank = [](const QString &column) {
        return column + QStringLiteral(" IS NOT NULL AND TRIM(CAST(") + column + QStringLiteral(" AS VARCHAR)) <> ''");
    };
    QString where;
    if (config.excludeBlankCategories)
        where = QStringLiteral("WHERE ") + notBlank(category) + (series.isEmpty() ? QString() : QStringLiteral(" AND ") + notBlank(series));
    QString order;
    if (lineOrArea)
        order = QStringLiteral("ORDER BY ") + category + QStringLiteral(" ASC") +
                (series.isEmpty() ? QString() : QStringLiteral(", ") + series + QStringLiteral(" ASC"));
    else
        order = QStringLiteral("ORDER BY value ") + (config.sortDescending ? QStringLiteral("DESC") : QStringLiteral("ASC"));
    const QStringList lines{QStringLiteral("SELECT"),
                            selectItems(items),
                            QStringLiteral("FROM ") + quoteTableName(config.sourceTable),
                            where,
                            QStringLiteral("GROUP BY ") + category + (series.isEmpty() ? QString() : QStringLiteral(", ") + series),
                            order + QLatin1Char(';')};
    return lines.join(QLatin1Char('\n')).trimmed();
}

QString ScatterQueryBuilder::build(const VisualizationConfig &config, std::optional<int> limit) {
    if (config.chartType != VisualizationChartType::scatter || !config.hasRequiredFields())
        throw std::invalid_argument(config.chartType == VisualizationChartType::scatter && config.sizeByField
                                        ? "X-axis, Y-axis, and Bubble Size fields are required."
                                        : "X-axis and Y-axis fields are required for scatter.");
    const QString x = quoteFieldName(config.xAxisField);
    const QString y = quoteFieldName(config.yAxisField);
    QStringList items{QStringLiteral("    TRY_CAST(") + x + QStringLiteral(" AS DOUBLE) AS x"),
                      QStringLiteral("    TRY_CAST(") + y + QStringLiteral(" AS DOUBLE) AS y")};
    if (!isBlank(config.groupField))
        items.append(QStringLiteral("    CAST(") + quoteFieldName(config.groupField) + QStringLiteral(" AS VARCHAR) AS group_value"));
    if (!isBlank(config.pointLabelField))
        items.append(QStringLiteral("    CAST(") + quoteFieldName(config.pointLabelField) +
                     QStringLiteral(" AS VARCHAR) AS point_label"));
    if (config.sizeByField && !isBlank(config.bubbleSizeField))
        items.append(QStringLiteral("    TRY_CAST(") + quoteFieldName(config.bubbleSizeField) +
                     QStringLiteral(" AS DOUBLE) AS size_value"));
    int tip = 0;
    for (const QString &field : config.tooltipFields)
        if (!isBlank(field))
            items.append(QStringLiteral("    CAST(") + quoteFieldName(field.trimmed()) + QStringLiteral(" AS VARCHAR) AS tip_") +
                         QString::number(tip++));
    QStringList lines{QStringLiteral("SELECT"), selectItems(items),
                      QStringLiteral("FROM ") + quoteTableName(config.sourceTable),
                      QStringLiteral("WHERE TRY_CAST(") + x + QStringLiteral(" AS DOUBLE) IS NOT NULL"),
                      QStringLiteral("  AND TRY_CAST(") + y + QStringLiteral(" AS DOUBLE) IS NOT NULL")};
    if (limit && *limit > 0)
        lines.append(QStringLiteral("LIMIT ") + QString::number(*limit));
    return lines.join(QLatin1Char('\n')).trimmed();
}

ExportPngOptions ExportPngOptions::fromFieldConfig(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    const QStringList segments = text.split(QLatin1Char('|'));
    auto segment = [&segments](qsizetype index) { return index < segments.size() ? segments[index].trimmed() : QString(); };
    return {segment(0), segment(2) == QLatin1String("datetime"), segment(3) == QLatin1String("footer")};
}

} // namespace kto
