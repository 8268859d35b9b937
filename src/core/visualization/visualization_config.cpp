/*
 * Turns a chart definition into JSON and back, and works out whether its fields are complete and
 * which titles it shows. Reading goes key by key through the small helpers, which treat a missing
 * key and a JSON null alike; settings with a fixed set of values then pass through the id readers,
 * which fall back to a default. Writing goes the other way, mostly through id tables indexed by
 * the enum's integer value, so those tables must keep the order of the enums in the header.
 */
#include "visualization/visualization_config.h"
#include "text/json.h"

#include <algorithm>

namespace kto {

namespace {

// Entry i belongs to the chart type whose integer value is i, for reading as well as writing:
// index 4 is "pie" and VisualizationChartType::pie is 4. A type inserted in the middle of the enum
// alone would shift the stored ids of the types after it.
const char *const kChartTypeIds[] = {"bar", "column", "line", "area", "pie", "scatter"};
// Shares its order with the SQL names below. A new aggregation needs an entry in both tables and a
// branch in visualizationAggregationFromId, which spells out its names and does not read this
// table.
const char *const kAggregationIds[] = {"sum", "count", "average", "minimum", "maximum"};
const char *const kAggregationSql[] = {"SUM", "COUNT", "AVG", "MIN", "MAX"};
const char *const kLineStyleIds[] = {"straight", "smooth", "stepped"};
const char *const kNumberFormatIds[] = {"auto", "integer", "decimal", "compact"};

// Gives null for an absent key and for a key holding JSON null, so the helpers built on it need a
// single test. The pointer looks into `object` and must not outlive it.
const Json *member(const Json &object, const char *key) {
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An absent key gives an empty string, which the id readers turn into their default value.
QString text(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return value ? jsonValueText(*value) : QString();
}

// Keeps absent apart from empty: a missing title gives nullopt, a stored "" gives a set but empty
// string. The resolved title methods treat both as no title.
std::optional<QString> optionalText(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return value ? std::optional(jsonValueText(*value)) : std::nullopt;
}

// Needs a real JSON false to turn the setting off. The text "false" and the number 0 are not
// booleans, so they read as true, as an absent key does.
bool trueUnlessFalse(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return !(value && value->is_boolean() && !value->get<bool>());
}

// The mirror case: the text "true" or the number 1 leaves the setting off, because just a JSON
// true turns it on.
bool falseUnlessTrue(const Json &object, const char *key) {
    const Json *value = member(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

// A JSON number as it is; anything else as text parsed as a floating-point number.
std::optional<double> optionalNumber(const Json &object, const char *key) {
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    bool ok = false;
    const double parsed = jsonValueText(*value).trimmed().toDouble(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

// Null stands for unset and member() reads it back as absent, so an unset axis bound survives a
// save and reload without turning into 0.
Json optionalNumberJson(const std::optional<double> &value) { return value ? Json(*value) : Json(nullptr); }

bool isBlank(const QString &value) { return value.trimmed().isEmpty(); }

QString key(const QString &id) { return id.trimmed().toLower(); }

} // namespace

VisualizationChartType visualizationChartTypeFromId(const QString &id) {
    const QString k = key(id);
    // The limit is the length of kChartTypeIds. Adding a type means raising it too, otherwise the
    // new id would read back as pie.
    for (int i = 0; i < 6; ++i)
        if (k == QLatin1String(kChartTypeIds[i]))
            return VisualizationChartType(i);
    return VisualizationChartType::pie;
}

// Accepts the short spellings avg, min and max besides the ids that are written. "sum" has no
// branch of its own and reaches the last return together with unknown text.
VisualizationAggregation visualizationAggregationFromId(const QString &id) {
    const QString k = key(id);
    if (k == QLatin1String("count"))
        return VisualizationAggregation::count;
    if (k == QLatin1String("average") || k == QLatin1String("avg"))
        return VisualizationAggregation::average;
    if (k == QLatin1String("minimum") || k == QLatin1String("min"))
        return VisualizationAggregation::minimum;
    if (k == QLatin1String("maximum") || k == QLatin1String("max"))
        return VisualizationAggregation::maximum;
    return VisualizationAggregation::sum;
}

VisualizationLineStyle visualizationLineStyleFromId(const QString &id) {
    const QString k = key(id);
    if (k == QLatin1String("smooth") || k == QLatin1String("curved"))
        return VisualizationLineStyle::smooth;
    if (k == QLatin1String("stepped") || k == QLatin1String("step"))
        return VisualizationLineStyle::stepped;
    return VisualizationLineStyle::straight;
}

// The id is written as "sizeByField" but key() lower-cases it, so the comparison has to use
// "sizebyfield"; the camel-case spelling would not match here.
ScatterPointStyle scatterPointStyleFromId(const QString &id) {
    const QString k = key(id);
    return k == QLatin1String("sizebyfield") || k == QLatin1String("size_by_field") ? ScatterPointStyle::sizeByField
                                                                                    : ScatterPointStyle::fixedSize;
}

ScatterTrendLine scatterTrendLineFromId(const QString &id) {
    return key(id) == QLatin1String("linear") ? ScatterTrendLine::linear : ScatterTrendLine::none;
}

VisualizationAxisNumberFormat visualizationAxisNumberFormatFromId(const QString &id) {
    const QString k = key(id);
    // Starts at 1 because "auto" at index 0 is left to the fallback, which gives the same result.
    for (int i = 1; i < 4; ++i)
        if (k == QLatin1String(kNumberFormatIds[i]))
            return VisualizationAxisNumberFormat(i);
    return VisualizationAxisNumberFormat::automatic;
}

ChartIcon chartTypeIcon(VisualizationChartType type) {
    switch (type) {
    case VisualizationChartType::scatter: return {QStringLiteral("scatter_plot")};
    case VisualizationChartType::bar: return {QStringLiteral("bar_chart"), true};
    case VisualizationChartType::column: return {QStringLiteral("bar_chart")};
    case VisualizationChartType::line: return {QStringLiteral("show_chart")};
    case VisualizationChartType::area: return {QStringLiteral("area_chart")};
    // Pie leaves the switch for the return below it, which also covers a value outside the enum.
    case VisualizationChartType::pie: break;
    }
    return {QStringLiteral("pie_chart")};
}

// The enum value indexes the table without a range check, so this and the similar functions below
// need a declared enumerator. The id readers above return nothing else.
QString visualizationChartTypeId(VisualizationChartType type) { return QString::fromLatin1(kChartTypeIds[int(type)]); }
QString visualizationAggregationId(VisualizationAggregation a) { return QString::fromLatin1(kAggregationIds[int(a)]); }
QString visualizationAggregationSql(VisualizationAggregation a) { return QString::fromLatin1(kAggregationSql[int(a)]); }
QString visualizationLineStyleId(VisualizationLineStyle style) {
    return QString::fromLatin1(kLineStyleIds[int(style)]);
}
QString scatterPointStyleId(ScatterPointStyle style) {
    return style == ScatterPointStyle::sizeByField ? QStringLiteral("sizeByField") : QStringLiteral("fixedSize");
}
QString scatterTrendLineId(ScatterTrendLine line) {
    return line == ScatterTrendLine::linear ? QStringLiteral("linear") : QStringLiteral("none");
}
QString visualizationAxisNumberFormatId(VisualizationAxisNumberFormat format) {
    return QString::fromLatin1(kNumberFormatIds[int(format)]);
}

QString visualizationChartTypeLabel(VisualizationChartType type) {
    // Display names in enum order, kept apart from the stored ids: scatter is saved as "scatter"
    // and shown as "Scatter Diagram", so rewording a label leaves saved charts readable.
    static const char *const labels[] = {"Bar", "Column", "Line", "Area", "Pie", "Scatter Diagram"};
    return QString::fromLatin1(labels[int(type)]);
}

VisualizationConfig VisualizationConfig::fromJson(const Json &object, const QString &sourceTable) {
    VisualizationConfig c;
    c.sourceTable = sourceTable;
    // With no object to read, the member initializers in the header stand, together with the given
    // table.
    if (!object.is_object())
        return c;
    c.chartType = visualizationChartTypeFromId(text(object, "chartType"));
    // Tests for the key first because text() cannot tell absent from empty. A null keeps the
    // argument, while a stored "" replaces it with an empty name.
    if (member(object, "sourceTable"))
        c.sourceTable = text(object, "sourceTable");
    c.title = optionalText(object, "title");
    c.subtitle = optionalText(object, "subtitle");
    c.categoryField = text(object, "categoryField");
    c.valueField = text(object, "valueField");
    c.secondaryValueField = text(object, "secondaryValueField");
    c.aggregation = visualizationAggregationFromId(text(object, "aggregation"));
    c.showPercentage = trueUnlessFalse(object, "showPercentage");
    c.showValue = falseUnlessTrue(object, "showValue");
    c.showLegend = trueUnlessFalse(object, "showLegend");
    c.excludeBlankCategories = trueUnlessFalse(object, "excludeBlankCategories");
    c.sortDescending = trueUnlessFalse(object, "sortDescending");
    c.donutHole = falseUnlessTrue(object, "donutHole");
    c.lineStyle = visualizationLineStyleFromId(text(object, "lineStyle"));
    c.xAxisField = text(object, "xAxisField");
    c.yAxisField = text(object, "yAxisField");
    c.groupField = text(object, "groupField");
    c.pointLabelField = text(object, "pointLabelField");
    // Anything but an array leaves the list empty. Null and blank entries are dropped and the rest
    // trimmed, so [" Region ", null, ""] gives just "Region"; order and repeats are kept.
    if (const Json *tips = member(object, "tooltipFields"); tips && tips->is_array())
        for (const Json &tip : *tips)
            if (!tip.is_null() && !isBlank(jsonValueText(tip)))
                c.tooltipFields.append(jsonValueText(tip).trimmed());
    c.pointStyle = scatterPointStyleFromId(text(object, "pointStyle"));
    // The fallbacks 6, 4, 20 and 0.75 repeat the member initializers in the header. Change them in
    // both places, or a chart read without these keys will differ from a newly constructed one.
    c.pointSize = optionalNumber(object, "pointSize").value_or(6);
    c.bubbleSizeField = text(object, "bubbleSizeField");
    c.bubbleMinSize = optionalNumber(object, "bubbleMinSize").value_or(4);
    c.bubbleMaxSize = optionalNumber(object, "bubbleMaxSize").value_or(20);
    // A stored 0 becomes 0.05, so points cannot vanish completely, and a stored 3 becomes 1. The
    // sizes above are taken without such limits.
    c.pointOpacity = std::clamp(optionalNumber(object, "pointOpacity").value_or(0.75), 0.05, 1.0);
    c.showGridlines = trueUnlessFalse(object, "showGridlines");
    c.showPointLabels = falseUnlessTrue(object, "showPointLabels");
    c.showTrendStats = falseUnlessTrue(object, "showTrendStats");
    c.xAxisTitle = optionalText(object, "xAxisTitle");
    c.yAxisTitle = optionalText(object, "yAxisTitle");
    // Bounds get no fallback number, since 0 is a bound a chart may really have.
    c.xAxisMin = optionalNumber(object, "xAxisMin");
    c.xAxisMax = optionalNumber(object, "xAxisMax");
    c.yAxisMin = optionalNumber(object, "yAxisMin");
    c.yAxisMax = optionalNumber(object, "yAxisMax");
    c.xAxisNumberFormat = visualizationAxisNumberFormatFromId(text(object, "xAxisNumberFormat"));
    c.yAxisNumberFormat = visualizationAxisNumberFormatFromId(text(object, "yAxisNumberFormat"));
    c.showZeroBaseline = falseUnlessTrue(object, "showZeroBaseline");
    c.trendLine = scatterTrendLineFromId(text(object, "trendLine"));
    c.correlationCoefficient = optionalNumber(object, "correlationCoefficient");
    c.rSquared = optionalNumber(object, "rSquared");
    return c;
}

// Writes the settings whatever the chart type, so a pie chart keeps its axis fields and finds them
// again when it is switched to scatter. A new setting needs a line here and one in fromJson under
// the same key, or it returns to its default on reload.
Json VisualizationConfig::toJson() const {
    Json tips = Json::array();
    for (const QString &tip : tooltipFields)
        tips.push_back(toStd(tip));
    Json j = Json::object();
    j["chartType"] = toStd(visualizationChartTypeId(chartType));
    j["sourceTable"] = toStd(sourceTable);
    j["title"] = jsonOptional(title);
    j["subtitle"] = jsonOptional(subtitle);
    j["categoryField"] = toStd(categoryField);
    j["valueField"] = toStd(valueField);
    j["secondaryValueField"] = toStd(secondaryValueField);
    j["aggregation"] = toStd(visualizationAggregationId(aggregation));
    j["showPercentage"] = showPercentage;
    j["showValue"] = showValue;
    j["showLegend"] = showLegend;
    j["excludeBlankCategories"] = excludeBlankCategories;
    j["sortDescending"] = sortDescending;
    j["donutHole"] = donutHole;
    j["lineStyle"] = toStd(visualizationLineStyleId(lineStyle));
    j["xAxisField"] = toStd(xAxisField);
    j["yAxisField"] = toStd(yAxisField);
    j["groupField"] = toStd(groupField);
    j["pointLabelField"] = toStd(pointLabelField);
    j["tooltipFields"] = tips;
    j["pointStyle"] = toStd(scatterPointStyleId(pointStyle));
    j["pointSize"] = pointSize;
    j["bubbleSizeField"] = toStd(bubbleSizeField);
    j["bubbleMinSize"] = bubbleMinSize;
    j["bubbleMaxSize"] = bubbleMaxSize;
    j["pointOpacity"] = pointOpacity;
    j["showGridlines"] = showGridlines;
    j["showPointLabels"] = showPointLabels;
    j["showTrendStats"] = showTrendStats;
    j["xAxisTitle"] = jsonOptional(xAxisTitle);
    j["yAxisTitle"] = jsonOptional(yAxisTitle);
    j["xAxisMin"] = optionalNumberJson(xAxisMin);
    j["xAxisMax"] = optionalNumberJson(xAxisMax);
    j["yAxisMin"] = optionalNumberJson(yAxisMin);
    j["yAxisMax"] = optionalNumberJson(yAxisMax);
    j["xAxisNumberFormat"] = toStd(visualizationAxisNumberFormatId(xAxisNumberFormat));
    j["yAxisNumberFormat"] = toStd(visualizationAxisNumberFormatId(yAxisNumberFormat));
    j["showZeroBaseline"] = showZeroBaseline;
    j["trendLine"] = toStd(scatterTrendLineId(trendLine));
    j["correlationCoefficient"] = optionalNumberJson(correlationCoefficient);
    j["rSquared"] = optionalNumberJson(rSquared);
    return j;
}

VisualizationConfig VisualizationConfig::withSourceTable(const QString &table) const {
    VisualizationConfig copy = *this;
    copy.sourceTable = table;
    return copy;
}

// Passing nullopt clears the title, after which resolvedTitle() builds one from the fields.
VisualizationConfig VisualizationConfig::withTitle(const std::optional<QString> &newTitle) const {
    VisualizationConfig copy = *this;
    copy.title = newTitle;
    return copy;
}

// A scatter chart needs both axis fields, plus a size field when its points are sized by one. The
// other types need a category and a value field, even when the aggregation is a count. Names made
// of spaces count as missing.
bool VisualizationConfig::hasRequiredFields() const {
    if (chartType == VisualizationChartType::scatter)
        return !isBlank(xAxisField) && !isBlank(yAxisField) && !(isBubbleSizing() && isBlank(bubbleSizeField));
    return !isBlank(categoryField) && !isBlank(valueField);
}

// Tries the stored title, then a fixed word while the fields are incomplete, then the field names.
// A scatter chart with Amount on Y and Days on X becomes "Amount vs Days"; the completeness test
// comes first so that no half-built " vs Days" appears.
QString VisualizationConfig::resolvedTitle() const {
    if (title && !isBlank(*title))
        return title->trimmed();
    if (!hasRequiredFields())
        return QStringLiteral("Visualization");
    if (chartType == VisualizationChartType::scatter)
        return yAxisField + QStringLiteral(" vs ") + xAxisField;
    return valueField + QStringLiteral(" by ") + categoryField;
}

// Falls back to the field name, so the result is empty when neither a title nor a field is set.
QString VisualizationConfig::resolvedXAxisTitle() const {
    return xAxisTitle && !isBlank(*xAxisTitle) ? xAxisTitle->trimmed() : xAxisField;
}

QString VisualizationConfig::resolvedYAxisTitle() const {
    return yAxisTitle && !isBlank(*yAxisTitle) ? yAxisTitle->trimmed() : yAxisField;
}

} // namespace kto
