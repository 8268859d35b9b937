#include "visualization/chart_layout.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace kto {

namespace {

const std::uint32_t kPalette[] = {0xFF1976D2, 0xFF00897B, 0xFF7B1FA2, 0xFFEF6C00, 0xFFFBC02D,
                                  0xFF388E3C, 0xFF5C6BC0, 0xFFD81B60, 0xFF0097A7, 0xFF6D4C41};

bool isBlank(const QString &text) { return text.trimmed().isEmpty(); }

// The rule for an ambiguous clamp (a lower bound above the upper one): the lower bound wins.
double clampLow(double value, double low, double high) { return std::max(low, std::min(value, high)); }

QString stripZeros(QString text) {
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// Thousands separators into the whole digits of a plain number text ("-1234567.5" → "-1,234,567.5").
QString groupedText(const QString &text) {
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype end = text.indexOf(QLatin1Char('.'));
    if (end < 0)
        end = text.size();
    QString out = text;
    for (qsizetype at = end - 3; at > start; at -= 3)
        out.insert(at, QLatin1Char(','));
    return out;
}

// A double's figures beyond these are not the value's: they are the binary fraction's.
constexpr int kDoubleDigits = 15;

QString grouped(double value, int decimals) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (std::abs(value) >= 1e15) {
        // The 15 significant digits, the rest of the whole part zeros.
        const QString scientific = QString::number(value, 'e', kDoubleDigits - 1);
        const qsizetype e = scientific.indexOf(QLatin1Char('e'));
        const int exponent = scientific.mid(e + 1).toInt();
        QString digits = scientific.left(e);
        const bool negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
        digits = digits.leftJustified(exponent + 1, QLatin1Char('0'), true);
        return groupedText((negative ? QStringLiteral("-") : QString()) + digits);
    }
    return stripZeros(english.toString(value, 'f', decimals));
}

// A plain decimal text ("-12345.675") rounded half away from zero to `decimals`, without trailing zeros.
QString roundedDecimalText(const QString &text, int decimals) {
    const bool negative = text.startsWith(QLatin1Char('-'));
    QString digits = negative || text.startsWith(QLatin1Char('+')) ? text.mid(1) : text;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    const bool up = fraction.size() > decimals && fraction.at(decimals) >= QLatin1Char('5');
    fraction = fraction.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    QString all = whole + fraction;
    if (up) {
        qsizetype i = all.size() - 1;
        for (; i >= 0 && all.at(i) == QLatin1Char('9'); --i)
            all[i] = QLatin1Char('0');
        if (i < 0)
            all.prepend(QLatin1Char('1'));
        else
            all[i] = QChar(all.at(i).unicode() + 1);
    }
    whole = all.left(all.size() - decimals);
    fraction = all.right(decimals);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    return stripZeros((negative ? QStringLiteral("-") : QString()) + whole +
                      (decimals > 0 ? QStringLiteral(".") + fraction : QString()));
}

bool isPlainDecimalText(const QString &text) {
    static const QRegularExpression plain(QStringLiteral("^[+-]?\\d+(\\.\\d*)?$"));
    return plain.match(text).hasMatch();
}

} // namespace

std::uint32_t chartPaletteColor(int index) { return kPalette[((index % 10) + 10) % 10]; }

QString formatChartNumber(double value, ChartNumberPattern pattern) {
    if (!std::isfinite(value))
        return QString::number(value);
    switch (pattern) {
    case ChartNumberPattern::grouped: return grouped(value, 2);
    case ChartNumberPattern::integer: return grouped(std::round(value), 0);
    case ChartNumberPattern::share: return stripZeros(QString::number(value, 'f', 1));
    case ChartNumberPattern::compact: {
        const double magnitude = std::abs(value);
        static const std::pair<double, const char *> scales[] = {{1e12, "T"}, {1e9, "B"}, {1e6, "M"}, {1e3, "K"}};
        for (const auto &[scale, suffix] : scales)
            if (magnitude >= scale) {
                const double scaled = value / scale;
                const int decimals = std::abs(scaled) >= 100 ? 0 : std::abs(scaled) >= 10 ? 1 : 2;
                return stripZeros(QString::number(scaled, 'f', decimals)) + QLatin1String(suffix);
            }
        return stripZeros(QString::number(value, 'f', magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2));
    }
    }
    return QString::number(value);
}

QString formatChartValue(const ChartResultRow &row) {
    if (!row.valueText.isEmpty() && isPlainDecimalText(row.valueText))
        return groupedText(roundedDecimalText(row.valueText, 2));
    return formatChartNumber(row.value, ChartNumberPattern::grouped);
}

QString formatChartShare(double share) {
    const QString text = formatChartNumber(share, ChartNumberPattern::share);
    return share > 0 && text == QLatin1String("0") ? QStringLiteral("<1%") : text + QLatin1Char('%');
}

ChartNumberPattern chartNumberPattern(VisualizationAxisNumberFormat format) {
    switch (format) {
    case VisualizationAxisNumberFormat::integer: return ChartNumberPattern::integer;
    case VisualizationAxisNumberFormat::compact: return ChartNumberPattern::compact;
    default: return ChartNumberPattern::grouped;
    }
}

QList<double> axisLabelCandidates(double min, double max) {
    QList<double> candidates;
    for (double value : {min, max, (min + max) / 2, min + 0.25 * (max - min), min + 0.75 * (max - min)})
        if (!candidates.contains(value))
            candidates.append(value);
    if (min <= 0 && 0 <= max && !candidates.contains(0.0))
        candidates.append(0.0);
    return candidates;
}

double leftValueAxisReservedSize(ChartNumberPattern pattern, const TextMeasure &measure, double max, double min) {
    double widest = 0;
    for (double value : axisLabelCandidates(min, max))
        widest = std::max(widest, measure(formatChartNumber(value, pattern)));
    return std::clamp(widest + 16, 48.0, 260.0);
}

QList<int> categoryAxisLabelIndices(const QStringList &labels, const TextMeasure &measure, double width) {
    const int n = int(labels.size());
    if (n == 0)
        return {};
    if (n == 1)
        return {0};
    if (width <= 0)
        return {0, n - 1};
    // A label is drawn at most kCategoryLabelMaxWidth wide, cut with an ellipsis beyond: a longer name
    // takes no more room than that.
    double widest = 32;
    const int step = std::max(n / 24, 1);
    for (int i = 0; i < n; i += step)
        widest = std::max(widest, std::min(measure(labels[i]), kCategoryLabelMaxWidth));
    widest = std::max(widest, std::min(measure(labels[n - 1]), kCategoryLabelMaxWidth));
    const int count = std::max(int(std::floor(width / (widest + 10))), 2);
    QList<int> indices;
    // Every label while each category's slot holds the narrowest label box and its gap; the labels are
    // then cut to their slot (categoryAxisLabelWidthLimit), and none is left out while there is room.
    if (count < n && width / n < kCategoryLabelMinWidth + 10) {
        for (int i = 0; i < count; ++i) {
            const int index = int(std::round(double(i) * (n - 1) / (count - 1)));
            if (!indices.contains(index))
                indices.append(index);
        }
    } else {
        for (int i = 0; i < n; ++i)
            indices.append(i);
    }
    return indices;
}

double categoryAxisLabelWidthLimit(qsizetype labelCount, qsizetype shownCount, double width) {
    if (labelCount == 0 || shownCount < labelCount)
        return kCategoryLabelMaxWidth;
    return std::clamp(width / double(labelCount) - 10, kCategoryLabelMinWidth, kCategoryLabelMaxWidth);
}

double niceAxisInterval(double rawStep) {
    if (!std::isfinite(rawStep) || rawStep <= 0)
        return 1;
    const double m = std::pow(10.0, std::floor(std::log10(rawStep)));
    const double f = rawStep / m;
    const double factor = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    return factor * m;
}

double computeAxisTitleInterval(double axisLength, double min, double max, double labelExtent) {
    const double span = max - min;
    if (!std::isfinite(span) || span <= 0)
        return 1;
    if (!std::isfinite(axisLength) || axisLength <= 0)
        return niceAxisInterval(span / 4);
    const double slot = std::max(labelExtent + 10, 1.0);
    const int count = std::clamp(int(std::floor(axisLength / slot)), 2, 8);
    return niceAxisInterval(span / count);
}

QList<double> axisTickValues(double min, double max, double interval) {
    QList<double> ticks;
    if (!(interval > 0) || !std::isfinite(min) || !std::isfinite(max) || max < min)
        return ticks;
    const double first = std::ceil(min / interval - 1e-9);
    const double last = std::floor(max / interval + 1e-9);
    for (double k = first; k <= last && ticks.size() < 1000; ++k)
        ticks.append(k * interval + 0.0); // no "-0" label
    return ticks;
}

double maxAbsValue(const QList<ChartResultRow> &rows) {
    double largest = 0;
    for (const ChartResultRow &row : rows)
        largest = std::max(largest, std::abs(row.value));
    return largest == 0 ? 1 : largest;
}

BarChartGeometry layoutHorizontalBars(const QList<ChartResultRow> &rows, const QRectF &area, const TextMeasure &measure,
                                      bool showValue, std::optional<int> highlighted) {
    BarChartGeometry geometry;
    const double scale = maxAbsValue(rows);
    double labelWidth = 48;
    for (const ChartResultRow &row : rows)
        labelWidth = std::max(labelWidth, measure(row.category) + 8);
    geometry.labelColumnWidth = clampLow(labelWidth, 48, 0.35 * area.width());
    geometry.rowHeight = std::max(area.height() / std::max<qsizetype>(rows.size(), 1), 28.0);
    geometry.contentHeight = geometry.rowHeight * rows.size();
    const double thickness = clampLow(0.7 * geometry.rowHeight, 8, geometry.rowHeight);
    // The values' column as wide as the widest value, so that a long amount is shown whole.
    double valueWidth = 64;
    if (showValue)
        for (const ChartResultRow &row : rows)
            valueWidth = std::max(valueWidth, measure(formatChartValue(row)) + 2);
    valueWidth = clampLow(valueWidth, 64, 0.4 * area.width());
    const double trackLeft = area.left() + geometry.labelColumnWidth + 8;
    const double trackRight = std::max(trackLeft, area.right() - (showValue ? 8 + valueWidth : 0));
    for (int i = 0; i < rows.size(); ++i) {
        BarRowGeometry bar;
        const double top = area.top() + i * geometry.rowHeight;
        const double centre = top + geometry.rowHeight / 2;
        const double thick = highlighted == i ? std::min(thickness + 4, geometry.rowHeight) : thickness;
        bar.label = QRectF(area.left(), top, geometry.labelColumnWidth, geometry.rowHeight);
        bar.track = QRectF(trackLeft, centre - thick / 2, trackRight - trackLeft, thick);
        const double share = std::clamp(std::abs(rows[i].value) / scale, 0.0, 1.0);
        bar.bar = QRectF(trackLeft, centre - thick / 2, bar.track.width() * share, thick);
        if (showValue)
            bar.valueBox = QRectF(trackRight + 8, top, valueWidth, geometry.rowHeight);
        bar.category = rows[i].category;
        bar.valueText = formatChartValue(rows[i]);
        bar.colorIndex = i;
        geometry.rows.append(bar);
    }
    return geometry;
}

ColumnChartGeometry layoutColumns(const QList<ChartResultRow> &rows, const QRectF &area, const TextMeasure &measure,
                                  double labelHeight, bool showValues) {
    ColumnChartGeometry geometry;
    geometry.axisMax = 1.1 * maxAbsValue(rows);
    geometry.reservedWidth = leftValueAxisReservedSize(ChartNumberPattern::grouped, measure, geometry.axisMax, 0);
    geometry.plot = QRectF(area.left() + geometry.reservedWidth, area.top() + 4,
                           std::max(area.width() - geometry.reservedWidth, 1.0), std::max(area.height() - 40 - 4, 1.0));
    QStringList categories;
    for (const ChartResultRow &row : rows)
        categories.append(row.category);
    geometry.labelIndices =
        categoryAxisLabelIndices(categories, measure, std::max(area.width() - geometry.reservedWidth, 0.0));
    geometry.labelWidthLimit = categoryAxisLabelWidthLimit(categories.size(), geometry.labelIndices.size(),
                                                           std::max(area.width() - geometry.reservedWidth, 0.0));
    geometry.ticks = axisTickValues(0, geometry.axisMax,
                                    computeAxisTitleInterval(geometry.plot.height(), 0, geometry.axisMax, labelHeight));
    const double slot = std::max(area.width() - geometry.reservedWidth, 1.0) / std::max<qsizetype>(rows.size(), 1);
    geometry.columnWidth = std::min(std::max(0.7 * slot, 4.0), slot);
    for (int i = 0; i < rows.size(); ++i) {
        const double magnitude = rows[i].value == 0 ? 0.0001 : std::abs(rows[i].value);
        const double height = geometry.plot.height() * std::min(magnitude / geometry.axisMax, 1.0);
        const double centre = geometry.plot.left() + slot * (i + 0.5);
        geometry.columns.append(
            QRectF(centre - geometry.columnWidth / 2, geometry.plot.bottom() - height, geometry.columnWidth, height));
    }
    if (!showValues)
        return geometry;
    // Each value whole over its column, 2 px above it; one that would reach into the value before it, 4 px
    // apart, or out of the chart is left out rather than cut.
    double previousRight = -1e300;
    for (int i = 0; i < rows.size(); ++i) {
        ChartValueLabel label{formatChartValue(rows[i]), {}};
        const double width = measure(label.text) + 2;
        const QRectF &column = geometry.columns[i];
        QRectF box(column.center().x() - width / 2, column.top() - 2 - labelHeight, width, labelHeight);
        if (box.top() < area.top())
            box.moveTop(area.top());
        // A label wider than the first column's slot moves right, off the value axis's labels; it still reaches
        // over its column's middle.
        if (box.left() < geometry.plot.left())
            box.moveLeft(geometry.plot.left());
        if (box.left() >= geometry.plot.left() && box.right() <= area.right() && box.left() >= previousRight + 4) {
            label.box = box;
            previousRight = box.right();
        } else {
            ++geometry.valuesLeftOut;
        }
        geometry.values.append(label);
    }
    return geometry;
}

QString chartValuesLeftOutNote(int leftOut, bool legendListsThem, const QString &hoverTarget) {
    if (leftOut <= 0)
        return {};
    const QString count = leftOut == 1 ? QStringLiteral("1 value is left out where it would overlap: ")
                                       : QString::number(leftOut) + " values are left out where they would overlap: ";
    return count + (legendListsThem ? QStringLiteral("the legend lists them")
                                    : QStringLiteral("hover ") + hoverTarget + QStringLiteral(" for its figure"));
}

QStringList orderedSeries(const QList<ChartResultRow> &rows) {
    const bool any =
        std::any_of(rows.cbegin(), rows.cend(), [](const ChartResultRow &row) { return row.series.has_value(); });
    QStringList series;
    if (!any)
        return series;
    for (const ChartResultRow &row : rows) {
        const QString name = row.series.value_or(QString());
        if (!series.contains(name))
            series.append(name);
    }
    return series;
}

bool rowsHaveSeries(const QList<ChartResultRow> &rows) {
    const QStringList series = orderedSeries(rows);
    return !series.isEmpty() && !(series.size() == 1 && series.first().isEmpty());
}

bool rowsHaveSecondary(const VisualizationConfig &config, const QList<ChartResultRow> &rows) {
    return !isBlank(config.secondaryValueField) &&
           std::any_of(rows.cbegin(), rows.cend(),
                       [](const ChartResultRow &row) { return row.secondaryValue.has_value(); });
}

LineChartData buildLineChart(const VisualizationConfig &config, const QList<ChartResultRow> &rows, bool fill) {
    LineChartData data;
    for (const ChartResultRow &row : rows)
        if (!data.categories.contains(row.category))
            data.categories.append(row.category);
    data.series = orderedSeries(rows);
    data.hasSeries = rowsHaveSeries(rows);
    data.hasSecondary = rowsHaveSecondary(config, rows);
    QHash<QString, QHash<QString, std::pair<double, std::optional<double>>>> table;
    for (const ChartResultRow &row : rows)
        table[row.category][row.series.value_or(QString())] = {row.value, row.secondaryValue};
    const QStringList drawn = data.hasSeries ? data.series : QStringList{QString()};
    const QString secondaryName = config.secondaryValueField.trimmed();

    auto addLine = [&](const QString &seriesName, bool secondary, std::uint32_t color, const QList<QPointF> &spots) {
        if (spots.isEmpty())
            return;
        ChartLine line;
        line.seriesName = seriesName;
        line.secondary = secondary;
        line.color = color;
        line.points = spots;
        line.dashed = secondary;
        line.fill = fill && !secondary;
        if (secondary)
            line.displayLabel = data.hasSeries && !seriesName.isEmpty()
                                    ? seriesName + QStringLiteral(" · ") + secondaryName
                                    : secondaryName;
        else
            line.displayLabel = data.hasSeries && !seriesName.isEmpty() ? seriesName : config.valueField;
        data.lines.append(line);
    };
    for (int i = 0; i < drawn.size(); ++i) {
        QList<QPointF> main, second;
        for (int j = 0; j < data.categories.size(); ++j) {
            const auto category = table.constFind(data.categories[j]);
            if (category == table.cend())
                continue;
            const auto entry = category->constFind(drawn[i]);
            if (entry == category->cend())
                continue;
            main.append(QPointF(j, entry->first));
            if (data.hasSecondary && entry->second)
                second.append(QPointF(j, *entry->second));
        }
        addLine(drawn[i], false, chartPaletteColor(i), main);
        if (data.hasSecondary)
            addLine(drawn[i], true, kChartSecondaryColor, second);
    }
    double minY = 0, maxY = 1;
    for (const ChartResultRow &row : rows) {
        minY = std::min(minY, row.value);
        maxY = std::max(maxY, row.value);
        if (row.secondaryValue) {
            minY = std::min(minY, *row.secondaryValue);
            maxY = std::max(maxY, *row.secondaryValue);
        }
    }
    data.maxY = maxY * 1.1;
    data.minY = minY < 0 ? minY * 1.05 : 0;
    return data;
}

QPointF LineChartGeometry::map(const QPointF &point, double minY, double maxY, int categoryCount) const {
    const double x =
        categoryCount <= 1 ? plot.center().x() : plot.left() + point.x() / (categoryCount - 1) * plot.width();
    const double y = plot.bottom() - (point.y() - minY) / (maxY - minY) * plot.height();
    return {x, y};
}

LineChartGeometry layoutLineChart(const LineChartData &data, const QRectF &area, const TextMeasure &measure,
                                  double labelHeight) {
    LineChartGeometry geometry;
    geometry.reservedWidth = leftValueAxisReservedSize(ChartNumberPattern::grouped, measure, data.maxY, data.minY);
    // Half a label's room at each end keeps the first and last category labels inside the chart.
    const double inset = data.categories.size() > 1 ? 20 : 0;
    geometry.plot =
        QRectF(area.left() + geometry.reservedWidth + inset, area.top() + 4,
               std::max(area.width() - geometry.reservedWidth - 2 * inset, 1.0), std::max(area.height() - 40 - 4, 1.0));
    geometry.labelIndices =
        categoryAxisLabelIndices(data.categories, measure, std::max(area.width() - geometry.reservedWidth, 0.0));
    geometry.labelWidthLimit = categoryAxisLabelWidthLimit(data.categories.size(), geometry.labelIndices.size(),
                                                           std::max(area.width() - geometry.reservedWidth, 0.0));
    geometry.ticks = axisTickValues(
        data.minY, data.maxY, computeAxisTitleInterval(geometry.plot.height(), data.minY, data.maxY, labelHeight));
    return geometry;
}

QList<LineHoverPoint> lineChartHoverPoints(const LineChartData &data, const LineChartGeometry &geometry,
                                           double pointerX, double maxDistance) {
    const int n = int(data.categories.size());
    struct Found {
        LineHoverPoint hover;
        double distance;
    };
    QList<Found> found;
    for (int i = 0; i < data.lines.size(); ++i) {
        std::optional<Found> best;
        for (const QPointF &point : data.lines[i].points) {
            const double distance = std::abs(geometry.map(point, data.minY, data.maxY, n).x() - pointerX);
            if (distance <= maxDistance && (!best || distance < best->distance))
                best = Found{{i, point}, distance};
        }
        if (best)
            found.append(*best);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.distance < b.distance; });
    QList<LineHoverPoint> reported;
    for (const Found &f : found)
        reported.append(f.hover);
    return reported;
}

LineHover lineChartHover(const LineChartData &data, const QList<LineHoverPoint> &reported) {
    LineHover hover;
    if (reported.isEmpty())
        return hover;
    const LineHoverPoint &first = reported.first();
    hover.index = int(first.point.x());
    const ChartLine *meta =
        first.lineIndex >= 0 && first.lineIndex < data.lines.size() ? &data.lines[first.lineIndex] : nullptr;
    if (data.hasSeries && meta)
        hover.series = meta->seriesName;
    hover.secondary = meta && meta->secondary;
    if (meta && *hover.index >= 0 && *hover.index < data.categories.size())
        hover.summary = meta->displayLabel + QStringLiteral(" · ") + data.categories[*hover.index] +
                        QStringLiteral(": ") + formatChartNumber(first.point.y(), ChartNumberPattern::grouped);
    return hover;
}

QList<LineTooltipEntry> lineChartTooltipEntries(const LineChartData &data, const QList<LineHoverPoint> &reported) {
    QList<LineTooltipEntry> entries;
    for (const LineHoverPoint &hover : reported) {
        const int index = int(hover.point.x());
        if (index < 0 || index >= data.categories.size())
            continue;
        const ChartLine *meta =
            hover.lineIndex >= 0 && hover.lineIndex < data.lines.size() ? &data.lines[hover.lineIndex] : nullptr;
        QString label;
        if (meta && meta->secondary)
            label = meta->displayLabel;
        else if (meta && data.hasSeries)
            label = meta->seriesName;
        const QString body = data.categories[index] + QLatin1Char('\n') +
                             formatChartNumber(hover.point.y(), ChartNumberPattern::grouped);
        LineTooltipEntry entry;
        entry.text = label.isEmpty() ? body : label + QLatin1Char('\n') + body;
        if (meta)
            entry.color = meta->color;
        entries.append(entry);
    }
    return entries;
}

QList<LegendEntry> categoryLegendEntries(const VisualizationConfig &config, const QList<ChartResultRow> &rows) {
    QList<LegendEntry> entries;
    const bool series = rowsHaveSeries(rows);
    const bool secondary = rowsHaveSecondary(config, rows);
    const bool lineOrArea =
        config.chartType == VisualizationChartType::line || config.chartType == VisualizationChartType::area;
    if (series || secondary) {
        const QStringList names = series ? orderedSeries(rows) : QStringList{QString()};
        const QString secondaryName = config.secondaryValueField.trimmed();
        for (int i = 0; i < names.size(); ++i) {
            const QString label = series ? (names[i].isEmpty() ? QStringLiteral("(blank)") : names[i])
                                         : (config.valueField.isEmpty() ? QStringLiteral("Value") : config.valueField);
            entries.append({chartPaletteColor(i), lineOrArea ? LegendEntry::line : LegendEntry::square, label});
            if (secondary)
                entries.append(
                    {kChartSecondaryColor, LegendEntry::dashedLine,
                     series && !names[i].isEmpty() ? names[i] + QStringLiteral(" · ") + secondaryName : secondaryName});
        }
        return entries;
    }
    for (int i = 0; i < rows.size(); ++i)
        entries.append({chartPaletteColor(i), LegendEntry::square, rows[i].category,
                        config.showValue ? formatChartValue(rows[i]) : QString()});
    return entries;
}

namespace {

// Whether a title's box lies inside its own section: its corners and edge midpoints within the ring and between
// the section's two edges, so no text crosses into a neighbour's colour.
bool boxInSection(const QRectF &box, const PieGeometry &pie, const PieSection &section) {
    const QPointF points[] = {box.topLeft(),
                              box.topRight(),
                              box.bottomLeft(),
                              box.bottomRight(),
                              {box.center().x(), box.top()},
                              {box.center().x(), box.bottom()},
                              {box.left(), box.center().y()},
                              {box.right(), box.center().y()}};
    const bool wholeCircle = section.spanDegrees >= 359.9;
    for (const QPointF &point : points) {
        const double dx = point.x() - pie.centre.x(), dy = point.y() - pie.centre.y();
        const double radius = std::hypot(dx, dy);
        if (radius > pie.outerRadius || radius < pie.holeRadius)
            return false;
        if (wholeCircle)
            continue;
        // Degrees clockwise from twelve o'clock, as the sections are laid out.
        double degrees = std::atan2(dx, -dy) * 180 / std::numbers::pi;
        if (degrees < 0)
            degrees += 360;
        const double from = degrees - section.startDegrees;
        if ((from < 0 ? from + 360 : from) > section.spanDegrees)
            return false;
    }
    return true;
}

// Each title whole in its section, the larger sections first; one that would overlap a title placed before it,
// cross its section's edges or leave the area, is left out.
void placePieTitles(PieGeometry &pie, const QRectF &area, const TitleMeasure &titleSize) {
    QList<int> order;
    for (int i = 0; i < pie.sections.size(); ++i)
        if (!pie.sections[i].title.isEmpty())
            order.append(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return pie.sections[a].spanDegrees > pie.sections[b].spanDegrees; });
    QList<QRectF> placed;
    for (const int i : order) {
        PieSection &section = pie.sections[i];
        const QSizeF size = titleSize(section.title) + QSizeF(4, 2);
        const double angle = (section.startDegrees + section.spanDegrees / 2) * std::numbers::pi / 180;
        // Along the section's middle, from the usual place outwards, where the section is wider.
        std::optional<QRectF> found;
        for (const double depth : {0.55, 0.68, 0.8}) {
            const double radius = pie.holeRadius + depth * (pie.outerRadius - pie.holeRadius);
            // A single section fills the circle: its title stands in the centre.
            const QPointF at =
                section.spanDegrees >= 359.9 && pie.holeRadius <= 0
                    ? pie.centre
                    : QPointF(pie.centre.x() + radius * std::sin(angle), pie.centre.y() - radius * std::cos(angle));
            const QRectF box(at.x() - size.width() / 2, at.y() - size.height() / 2, size.width(), size.height());
            const bool clear = std::none_of(placed.cbegin(), placed.cend(),
                                            [&](const QRectF &other) { return other.intersects(box); });
            if (clear && area.contains(box) && boxInSection(box, pie, section)) {
                found = box;
                break;
            }
        }
        if (found) {
            section.titleBox = *found;
            placed.append(*found);
        } else {
            section.titleLeftOut = true;
            ++pie.titlesLeftOut;
        }
    }
}

} // namespace

PieGeometry layoutPie(const VisualizationConfig &config, const QList<ChartResultRow> &rows, const QRectF &area,
                      const TitleMeasure &titleSize) {
    PieGeometry pie;
    const double w = area.width(), h = area.height();
    pie.sideLegend = config.showLegend && w >= 420;
    pie.legendWidth = pie.sideLegend ? std::min(0.32 * w, 220.0) : 0;
    const double pieWidth = pie.sideLegend ? w - 16 - pie.legendWidth : w;
    const double pieHeight = pie.sideLegend ? h : config.showLegend ? 0.68 * h : h;
    pie.size = std::max(std::min(pieWidth, pieHeight), 120.0);
    pie.outerRadius = 0.42 * pie.size;
    pie.highlightRadius = 0.46 * pie.size;
    pie.holeRadius = config.donutHole ? 0.52 * 0.42 * pie.size : 0;
    pie.titleFontSize = std::clamp(0.035 * pie.size, 10.0, 14.0);
    if (pie.sideLegend) {
        pie.centre = QPointF(area.left() + pieWidth / 2, area.top() + h / 2);
        pie.legend = QRectF(area.right() - pie.legendWidth, area.top(), pie.legendWidth, h);
    } else if (config.showLegend) {
        pie.centre = QPointF(area.left() + w / 2, area.top() + pie.size / 2);
        pie.legend = QRectF(area.left(), area.top() + pie.size + 8, w, std::max(h - pie.size - 12, 64.0));
    } else {
        pie.centre = area.center();
    }
    for (const ChartResultRow &row : rows)
        pie.total += std::abs(row.value);
    double sectionTotal = 0;
    for (const ChartResultRow &row : rows)
        sectionTotal += row.value == 0 ? 0.0001 : std::abs(row.value);
    double angle = 0;
    for (int i = 0; i < rows.size(); ++i) {
        PieSection section;
        const double value = rows[i].value == 0 ? 0.0001 : std::abs(rows[i].value);
        section.startDegrees = angle;
        section.spanDegrees = value / sectionTotal * 360;
        angle += section.spanDegrees;
        section.colorIndex = i;
        section.share = pie.total == 0 ? 0 : std::abs(rows[i].value) / pie.total * 100;
        const QString shareText = formatChartShare(section.share);
        QStringList title;
        if (config.showPercentage)
            title << shareText;
        if (config.showValue)
            title << formatChartValue(rows[i]);
        section.title = title.join(QLatin1Char('\n'));
        section.legendLabel = config.showPercentage
                                  ? rows[i].category + QStringLiteral(" (") + shareText + QStringLiteral(")")
                                  : rows[i].category;
        pie.sections.append(section);
    }
    if (titleSize)
        placePieTitles(pie, area, titleSize);
    return pie;
}

QString pieSummary(const QList<ChartResultRow> &rows, int index) {
    if (index < 0 || index >= rows.size())
        return {};
    double total = 0;
    for (const ChartResultRow &row : rows)
        total += std::abs(row.value);
    const double share = total == 0 ? 0 : std::abs(rows[index].value) / total * 100;
    return rows[index].category + QStringLiteral(": ") + formatChartValue(rows[index]) + QStringLiteral(" (") +
           formatChartShare(share) + QStringLiteral(")");
}

ScatterAxisRanges scatterAxisRanges(const VisualizationConfig &config, const QList<ScatterPoint> &points) {
    auto range = [&](bool horizontal) {
        double lo = 0, hi = 0;
        for (int i = 0; i < points.size(); ++i) {
            const double v = horizontal ? points[i].x : points[i].y;
            lo = i == 0 ? v : std::min(lo, v);
            hi = i == 0 ? v : std::max(hi, v);
        }
        const std::optional<double> userMin = horizontal ? config.xAxisMin : config.yAxisMin;
        const std::optional<double> userMax = horizontal ? config.xAxisMax : config.yAxisMax;
        if (userMin)
            lo = *userMin;
        if (userMax)
            hi = *userMax;
        if (config.showZeroBaseline) {
            if (!userMin && lo > 0)
                lo = 0;
            if (!userMax && hi < 0)
                hi = 0;
        }
        if (hi < lo)
            std::swap(lo, hi);
        if (lo == hi) {
            lo -= 1;
            hi += 1;
        }
        const double margin = 0.05 * (hi - lo);
        if (!userMin)
            lo -= margin;
        if (!userMax)
            hi += margin;
        return AxisRange{lo, hi};
    };
    return {range(true), range(false)};
}

std::optional<std::pair<QPointF, QPointF>> clippedTrendSpots(const ScatterAxisRanges &r,
                                                             const ScatterTrendStats &trend) {
    QList<QPointF> kept;
    auto consider = [&](double x, double y) {
        const double tol = 1e-9;
        if (x < r.x.min - tol || x > r.x.max + tol || y < r.y.min - tol || y > r.y.max + tol)
            return;
        kept.append(QPointF(std::clamp(x, r.x.min, r.x.max), std::clamp(y, r.y.min, r.y.max)));
    };
    consider(r.x.min, trend.slope * r.x.min + trend.intercept);
    consider(r.x.max, trend.slope * r.x.max + trend.intercept);
    if (std::abs(trend.slope) > 1e-12) {
        consider((r.y.min - trend.intercept) / trend.slope, r.y.min);
        consider((r.y.max - trend.intercept) / trend.slope, r.y.max);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    QList<QPointF> distinct;
    for (const QPointF &p : kept)
        if (distinct.isEmpty() || std::abs(p.x() - distinct.last().x()) > 1e-6 ||
            std::abs(p.y() - distinct.last().y()) > 1e-6)
            distinct.append(p);
    if (distinct.size() < 2)
        return std::nullopt;
    return std::pair(distinct.first(), distinct.last());
}

QStringList scatterGroups(const QList<ScatterPoint> &points) {
    QStringList groups;
    for (const ScatterPoint &point : points)
        if (point.group && !isBlank(*point.group) && !groups.contains(point.group->trimmed()))
            groups.append(point.group->trimmed());
    return groups;
}

double scatterPointRadius(const VisualizationConfig &config, const ScatterPoint &point, double minSize, double maxSize,
                          bool highlighted) {
    const double radius = config.isBubbleSizing() ? bubbleRadiusForValue(point.size, minSize, maxSize,
                                                                         config.bubbleMinSize, config.bubbleMaxSize)
                                                  : std::clamp(config.pointSize, 2.0, 24.0);
    return highlighted ? radius + 2 : radius;
}

QString scatterTooltipText(const VisualizationConfig &config, const ScatterPoint &point) {
    const ChartNumberPattern xf = chartNumberPattern(config.xAxisNumberFormat);
    const ChartNumberPattern yf = chartNumberPattern(config.yAxisNumberFormat);
    QStringList lines{config.resolvedXAxisTitle() + QStringLiteral(": ") + formatChartNumber(point.x, xf),
                      config.resolvedYAxisTitle() + QStringLiteral(": ") + formatChartNumber(point.y, yf)};
    if (point.label && !point.label->isEmpty())
        lines << QStringLiteral("Label: ") + *point.label;
    if (point.group && !point.group->isEmpty())
        lines << QStringLiteral("Group: ") + *point.group;
    const bool sizeLine = config.isBubbleSizing() && !isBlank(config.bubbleSizeField) && point.size;
    if (sizeLine)
        lines << config.bubbleSizeField + QStringLiteral(": ") + formatChartNumber(*point.size, yf);
    for (const auto &[name, text] : point.tooltipValues)
        if (!(sizeLine && name == config.bubbleSizeField))
            lines << name + QStringLiteral(": ") + text;
    return lines.join(QLatin1Char('\n'));
}

QString scatterTrendStatsLine(const ScatterTrendStats &trend) {
    return QStringLiteral("r = ") + QString::number(trend.r, 'f', 3) + QStringLiteral(" · R² = ") +
           QString::number(trend.rSquared, 'f', 3) + QStringLiteral(" · n = ") + QString::number(trend.n);
}

QPointF ScatterGeometry::map(double x, double y) const {
    return {plot.left() + (x - ranges.x.min) / (ranges.x.max - ranges.x.min) * plot.width(),
            plot.bottom() - (y - ranges.y.min) / (ranges.y.max - ranges.y.min) * plot.height()};
}

ScatterGeometry layoutScatter(const VisualizationConfig &config, const QList<ScatterPoint> &points, const QRectF &area,
                              const TextMeasure &measure, double labelHeight) {
    ScatterGeometry geometry;
    geometry.ranges = scatterAxisRanges(config, points);
    const ChartNumberPattern xf = chartNumberPattern(config.xAxisNumberFormat);
    const ChartNumberPattern yf = chartNumberPattern(config.yAxisNumberFormat);
    double xExtent = 0;
    for (double v : axisLabelCandidates(geometry.ranges.x.min, geometry.ranges.x.max))
        xExtent = std::max(xExtent, measure(formatChartNumber(v, xf)));
    xExtent = std::clamp(xExtent, 12.0, 200.0);
    const double yExtent = std::clamp(labelHeight, 12.0, 200.0);
    geometry.reservedY = leftValueAxisReservedSize(yf, measure, geometry.ranges.y.max, geometry.ranges.y.min);
    const double xLength = std::max(area.width() - geometry.reservedY, 1.0);
    const double yLength = std::max(area.height() - 32 - 22, 1.0);
    geometry.xInterval = computeAxisTitleInterval(xLength, geometry.ranges.x.min, geometry.ranges.x.max, xExtent);
    geometry.yInterval = computeAxisTitleInterval(yLength, geometry.ranges.y.min, geometry.ranges.y.max, yExtent);
    geometry.plot = QRectF(area.left() + 22 + geometry.reservedY, area.top() + 4,
                           std::max(area.width() - 22 - geometry.reservedY - 8, 1.0), std::max(yLength - 4, 1.0));
    geometry.xTicks = axisTickValues(geometry.ranges.x.min, geometry.ranges.x.max, geometry.xInterval);
    geometry.yTicks = axisTickValues(geometry.ranges.y.min, geometry.ranges.y.max, geometry.yInterval);
    return geometry;
}

double benfordChartHeight(BenfordChart chart) {
    return (chart == BenfordChart::ActualExpected ? 520 : 200) + kBenfordTitleBand;
}

BenfordChartGeometry layoutBenfordChart(const QSizeF &canvas, int rowCount, const QList<int> &labelled) {
    BenfordChartGeometry g;
    const double plotHeight = canvas.height() - kBenfordTitleBand;
    g.x1 = canvas.width() - 12;
    g.baseline = plotHeight - 28;
    if (rowCount <= 0)
        return g;
    g.slot = (g.x1 - g.x0) / rowCount;
    for (int row : labelled)
        g.labels.append(QRectF(g.centre(row) - 20, g.baseline + 6, 40, 16));
    g.title = QRectF(g.x0, g.baseline + 6 + 16 + 2, g.x1 - g.x0, 16);
    return g;
}

} // namespace kto
