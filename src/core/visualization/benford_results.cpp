/*
 * Loads the results table of a Benford analysis into typed rows, derives the summary figures and
 * paints both as a panel or a picture. BenfordResults::read drives the loading: fromMap converts
 * each result row, then fromRows totals the parsed ones. renderPicture drives the drawing through
 * paintPanel, which stacks summary, headings and charts by moving a y position down the page. The
 * panel functions accept a null painter and then just measure, so the same code yields the height
 * and the drawing. The chart painters need a real painter and place rows by index, so the rows
 * must be in digit order.
 */
#include "visualization/benford_results.h"

#include "model/codecs/benford_task_config.h"
#include "platform/font_use.h"
#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"
#include "visualization/chart_renderer.h"

#include <QFontMetricsF>
#include <QMetaType>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

const QColor kBlue(0x1E, 0x88, 0xE5);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kRed(0xE5, 0x39, 0x35);
const QColor kGrey(0x75, 0x75, 0x75);

// Looks a column up by name without regard to case; the first match decides. A missing column and
// a NULL value both come back as none, so callers need one test for the two.
std::optional<QVariant> cell(const ResultRow &row, const char *name) {
    for (int i = 0; i < row.size(); ++i)
        if (row.names()[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return row.values()[i].isNull() ? std::nullopt : std::optional(row.values()[i]);
    return std::nullopt;
}

bool isText(const QVariant &value) { return value.metaType().id() == QMetaType::QString; }

// A missing or NULL figure counts as 0, but text that does not parse throws, so an unreadable
// percentage cannot pass for a real 0. Text is trimmed first, so " 4.5 " gives 4.5.
double real(const ResultRow &row, const char *name) {
    const std::optional<QVariant> value = cell(row, name);
    if (!value)
        return 0;
    if (!isText(*value))
        return value->toDouble();
    bool ok = false;
    const double parsed = value->toString().trimmed().toDouble(&ok);
    if (!ok)
        throw std::invalid_argument(std::string("FormatException: ") + name +
                                    " is not a number: " + value->toString().toStdString());
    return parsed;
}

QString axisText(double v) { return v == std::floor(v) ? QString::number(v, 'f', 0) : QString::number(v, 'f', 1); }

QFont sized(QFont f, int px, int weight = -1) {
    f.setPixelSize(px);
    if (weight > 0)
        f.setWeight(QFont::Weight(weight));
    return f;
}

// Leaves its font and pen on the painter, so a caller has to set the pen again before it draws
// lines or outlines.
void text(QPainter &p, const QRectF &box, int flags, const QString &s, const QFont &f, const QColor &c) {
    p.setFont(f);
    p.setPen(c);
    p.drawText(box, flags | Qt::TextSingleLine, s);
}

int barWidth(bool actual, int digits) { return actual ? (digits == 1 ? 36 : 9) : (digits == 1 ? 22 : 8); }

// Gives row indexes, not digits. geometryFor passes this list to the layout and labelsAndTitle
// rebuilds it to pair each label box with its row, so both must use the same rows and digits.
QList<int> labelledRows(const QList<BenfordResultRow> &rows, int digits) {
    QList<int> labelled;
    for (int i = 0; i < rows.size(); ++i)
        if (benfordLabelled(rows, i, digits))
            labelled.append(i);
    return labelled;
}

// Just the size of the box goes in, so the coordinates are relative to its top left corner; the
// chart painters translate to that corner first.
BenfordChartGeometry geometryFor(const QRectF &box, const QList<BenfordResultRow> &rows, int digits) {
    return layoutBenfordChart(box.size(), int(rows.size()), labelledRows(rows, digits));
}

// The leading-value labels and the axis title under them.
void labelsAndTitle(QPainter &p, const BenfordChartGeometry &g, const QList<BenfordResultRow> &rows, int digits,
                    const QColor &ink) {
    const QFont f = sized(QFont(), digits == 1 ? 12 : 9);
    const QList<int> labelled = labelledRows(rows, digits);
    for (int i = 0; i < labelled.size(); ++i)
        text(p, g.labels[i], Qt::AlignHCenter | Qt::AlignTop, QString::number(rows[labelled[i]].digit), f, ink);
    text(p, g.title, Qt::AlignCenter, digits == 1 ? QStringLiteral("Leading digit") : QStringLiteral("Leading digits"),
         sized(QFont(), 12, 500), kGrey);
}

} // namespace

std::optional<BenfordResultRow> BenfordResultRow::fromMap(const ResultRow &row) {
    const std::optional<QVariant> digit = cell(row, "digit");
    if (!digit)
        return std::nullopt;
    bool ok = false;
    // The comma expression marks a non-text digit as good without a parse. Text is parsed, so " 12
    // " gives 12, and text that is no whole number drops the row instead of throwing.
    const int value = isText(*digit) ? digit->toString().trimmed().toInt(&ok) : (ok = true, digit->toInt());
    if (!ok)
        return std::nullopt;
    BenfordResultRow result;
    result.digit = value;
    if (const auto count = cell(row, "actual_count"))
        result.actualCount = count->toLongLong();
    result.actualPercent = real(row, "actual_percent");
    result.expectedPercent = real(row, "expected_percent");
    result.differencePercent = real(row, "difference_percent");
    result.chiSquareComponent = real(row, "chi_square_component");
    if (const auto risk = cell(row, "risk_flag"))
        result.riskFlag = risk->toString();
    return result;
}

BenfordAnalysisSummary BenfordAnalysisSummary::fromRows(const QList<BenfordResultRow> &rows, const QString &sourceTable,
                                                        const QString &field, int leadingDigitCount,
                                                        qint64 excludedRows) {
    BenfordAnalysisSummary summary;
    summary.sourceTable = sourceTable;
    summary.field = field;
    summary.leadingDigitCount = std::clamp(leadingDigitCount, 1, 3);
    summary.excludedRows = excludedRows;
    // Starting below zero lets a first row with no deviation still be chosen. The comparison is
    // strict, so a tie keeps the earlier row: -1.2, 3.4, -3.4 selects the second. NaN is passed
    // over; without a usable row the digit stays 0, which paintSummary shows as a dash.
    double largest = -1;
    QStringList flags;
    for (const BenfordResultRow &row : rows) {
        summary.totalAnalyzed += row.actualCount;
        summary.chiSquare += row.chiSquareComponent;
        flags.append(row.riskFlag);
        const double deviation = std::abs(row.differencePercent);
        if (!std::isnan(deviation) && deviation > largest) {
            largest = deviation;
            summary.highestDeviationDigit = row.digit;
        }
    }
    summary.overallRisk = benfordOverallRiskRating(flags);
    return summary;
}

BenfordResults BenfordResults::read(DuckDbManager &manager, int leadingDigitCount, const QString &resultsTable,
                                    const QString &field, const QString &sourceTable) {
    BenfordResults results;
    // The charts set bars by row index, so the order of this query is the order on the axis. A row
    // without a readable digit is skipped; a percentage that is text but no number throws out of
    // read, since the try block below covers the count alone.
    for (const ResultRow &row : manager.query(QStringLiteral("SELECT * FROM ") + quoteTableName(resultsTable) +
                                              QStringLiteral(" ORDER BY digit")))
        if (std::optional<BenfordResultRow> parsed = BenfordResultRow::fromMap(row))
            results.rows.append(*parsed);
    qint64 excluded = 0;
    try {
        const QString f = quoteFieldName(field);
        // A failed TRY_CAST yields NULL, so the filter counts NULLs, text that is no number, zeros
        // and negatives: of 12, 'abc', NULL, 0 and -5 it counts four.
        const ResultRows counts = manager.query(
            QStringLiteral("SELECT\n  COUNT(*)::BIGINT AS total_rows,\n  COUNT(*) FILTER (\n    WHERE TRY_CAST(") + f +
            QStringLiteral(" AS DOUBLE) IS NULL\n       OR TRY_CAST(") + f +
            QStringLiteral(" AS DOUBLE) <= 0\n  )::BIGINT AS excluded_rows\nFROM ") + quoteTableName(sourceTable) +
            QStringLiteral("\n"));
        if (!counts.isEmpty())
            excluded = counts.first().value(QStringLiteral("excluded_rows")).toLongLong();
    } catch (const std::exception &) {
        excluded = 0; // the figure is a courtesy; the results stand without it
    }
    results.summary = BenfordAnalysisSummary::fromRows(results.rows, sourceTable, field, leadingDigitCount, excluded);
    return results;
}

quint32 benfordRiskColor(const QString &risk) {
    if (risk == QLatin1String("High"))
        return 0xFFD32F2F;
    if (risk == QLatin1String("Medium"))
        return 0xFFEF6C00;
    return 0xFF388E3C;
}

// One digit has a fixed scale, which leaves room for the 30.1 % that Benford's law expects of
// digit 1. Otherwise the largest value gets a fifth of headroom: 5 gives 6, 0.8 counts as 1 and is
// raised to 2 by the lower bound, and 15 gives 12, where paintActualExpected cuts the bar at the
// top.
double benfordPercentAxisMax(const QList<BenfordResultRow> &rows, int digitCount) {
    if (digitCount == 1)
        return 40;
    double largest = 1;
    for (const BenfordResultRow &row : rows)
        largest = std::max({largest, row.actualPercent, row.expectedPercent});
    return std::clamp(largest * 1.2, 2.0, 12.0);
}

// Takes the size of each deviation without its sign, since both halves of the chart share one
// scale: -3 and 2 give 3.6, while 10 gives 8 and its bar is cut to the height of its half.
double benfordDeviationAxisMax(const QList<BenfordResultRow> &rows, int digitCount) {
    if (digitCount == 1)
        return 12;
    double largest = 1;
    for (const BenfordResultRow &row : rows)
        largest = std::max(largest, std::abs(row.differencePercent));
    return std::clamp(largest * 1.2, 1.0, 8.0);
}

// The two ends are labelled by position, whatever their value. For rows 10 to 99 that gives 10,
// 15, 20 and so on to 95, then 99. The index must lie within rows.
bool benfordLabelled(const QList<BenfordResultRow> &rows, int index, int digitCount) {
    const int step = digitCount == 1 ? 1 : 5;
    return index == 0 || index == rows.size() - 1 || rows[index].digit % step == 0;
}

void BenfordCharts::paintActualExpected(QPainter &p, const QRectF &box, const QList<BenfordResultRow> &rows, int digits,
                                        const QColor &ink) {
    p.save();
    p.translate(box.topLeft());
    const double max = benfordPercentAxisMax(rows, digits);
    const BenfordChartGeometry g = geometryFor(box, rows, digits);
    const double x0 = g.x0, x1 = g.x1, yb = g.baseline, ph = yb - g.top;
    const double step = digits == 1 ? 5 : std::clamp(max / 4, 0.5, 5.0);
    const QFont axisFont = sized(QFont(), 11);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The small allowance keeps the top line when repeated adding of the step ends a hair above
    // the maximum.
    for (double v = 0; v <= max + 0.001; v += step) {
        const double y = yb - v / max * ph;
        p.setPen(QPen(QColor(0x75, 0x75, 0x75, 60), 1));
        p.drawLine(QPointF(x0, y), QPointF(x1, y));
        text(p, QRectF(x0 - 6 - 60, y - 8, 60, 16), Qt::AlignRight | Qt::AlignVCenter, axisText(v) + QLatin1Char('%'),
             axisFont, kGrey);
    }
    p.setPen(QPen(kGrey, 1));
    p.drawLine(QPointF(x0, g.top), QPointF(x0, yb));
    p.drawLine(QPointF(x0, yb), QPointF(x1, yb));
    if (!rows.isEmpty()) {
        const double bw = barWidth(true, digits);
        QList<QPointF> expected;
        for (int i = 0; i < rows.size(); ++i) {
            const double c = g.centre(i);
            const double h = std::clamp(rows[i].actualPercent / max, 0.0, 1.0) * ph;
            // A bar of half a pixel or less is left out, but its row still adds a point below, so
            // the expected line has one point per row.
            if (h > 0.5)
                p.fillRect(QRectF(c - bw / 2, yb - h, bw, h), kBlue);
            expected.append(QPointF(c, yb - std::clamp(rows[i].expectedPercent / max, 0.0, 1.0) * ph));
        }
        labelsAndTitle(p, g, rows, digits, ink);
        // The line comes after the bars and labels so that it lies on top. Smoothing, off until
        // here to keep straight edges crisp, is turned on for the slanted line and the dots; the
        // brush fills the dots.
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(kOrange);
        if (expected.size() >= 2) {
            p.setPen(QPen(kOrange, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(expected.constData(), int(expected.size()));
            p.setPen(Qt::NoPen);
            for (const QPointF &point : expected)
                p.drawEllipse(point, 2.5, 2.5);
        } else {
            p.setPen(Qt::NoPen);
            p.drawEllipse(expected.first(), 3, 3);
        }
    }
    p.restore();
}

// Draws two halves that grow away from a gap in the middle: values below expected rise from the
// upper zero line in blue, values above expected hang from the lower one in red. The sign thus
// runs opposite to a usual chart, and the axis labels carry minus above and plus below to match.
void BenfordCharts::paintDeviation(QPainter &p, const QRectF &box, const QList<BenfordResultRow> &rows, int digits,
                                   const QColor &ink) {
    p.save();
    p.translate(box.topLeft());
    const double max = benfordDeviationAxisMax(rows, digits);
    const BenfordChartGeometry g = geometryFor(box, rows, digits);
    const double x0 = g.x0, x1 = g.x1;
    const double step = digits == 1 ? 4 : std::clamp(max / 3, 0.5, 4.0);
    // A plot height of 206 gives halves of 100, with zero lines at 100 and 106 below the top; the
    // 6 between them is the gap.
    const double hh = (g.baseline - g.top - 6) / 2, yu = g.top + hh, yl = yu + 6;
    const QFont axisFont = sized(QFont(), 10);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (double v = 0; v <= max + 0.001; v += step) {
        if (v > 0) {
            const double up = yu - v / max * hh, down = yl + v / max * hh;
            p.setPen(QPen(QColor(0x75, 0x75, 0x75, 60), 1));
            p.drawLine(QPointF(x0, up), QPointF(x1, up));
            p.drawLine(QPointF(x0, down), QPointF(x1, down));
            text(p, QRectF(x0 - 4 - 60, up - 7, 60, 14), Qt::AlignRight | Qt::AlignVCenter,
                 QLatin1Char('-') + axisText(v) + QLatin1Char('%'), axisFont, kGrey);
            text(p, QRectF(x0 - 4 - 60, down - 7, 60, 14), Qt::AlignRight | Qt::AlignVCenter,
                 QLatin1Char('+') + axisText(v) + QLatin1Char('%'), axisFont, kGrey);
        } else {
            // Zero gets a single label, at the lower line; both zero lines are drawn after the
            // loop.
            text(p, QRectF(x0 - 4 - 60, yl - 7, 60, 14), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("+0%"),
                 axisFont, kGrey);
        }
    }
    p.setPen(QPen(kGrey, 1));
    p.drawLine(QPointF(x0, yu), QPointF(x1, yu));
    p.drawLine(QPointF(x0, yl), QPointF(x1, yl));
    p.drawLine(QPointF(x0, g.top), QPointF(x0, g.baseline));
    if (!rows.isEmpty()) {
        const double bw = barWidth(false, digits);
        for (int i = 0; i < rows.size(); ++i) {
            const double c = g.centre(i);
            const double d = rows[i].differencePercent;
            const double h = std::clamp(std::abs(d) / max, 0.0, 1.0) * hh;
            if (h <= 0.5 || d == 0)
                continue;
            if (d < 0)
                p.fillRect(QRectF(c - bw / 2, yu - h, bw, h), kBlue);
            else
                p.fillRect(QRectF(c - bw / 2, yl, bw, h), kRed);
        }
        labelsAndTitle(p, g, rows, digits, ink);
    }
    p.restore();
}

void BenfordCharts::paintChart(QPainter &p, const QRectF &box, BenfordChart chart, const QList<BenfordResultRow> &rows,
                               int digits, const ChartTheme &theme) {
    const QColor ink = theme.surface.lightness() < 128
                           ? QColor(theme.onSurface.red(), theme.onSurface.green(), theme.onSurface.blue(), 222)
                           : QColor(0, 0, 0, 222);
    if (chart == BenfordChart::ActualExpected)
        paintActualExpected(p, box, rows, digits, ink);
    else
        paintDeviation(p, box, rows, digits, ink);
}

// With a null painter nothing is drawn, yet y advances the same way, so the result holds for both
// uses. It is a height and not a position: the heading font's height plus 4, and 20 for the legend
// row.
double BenfordCharts::paintChartHeading(QPainter *p, const QPointF &at, double width, BenfordChart chart,
                                        const ChartTheme &theme) {
    const bool actual = chart == BenfordChart::ActualExpected;
    const QFont heading = sized(theme.title, 14, 600), small = sized(theme.small, 12);
    const double headingHeight = QFontMetricsF(heading).height();
    const double left = at.x();
    double y = at.y();
    if (p)
        text(*p, QRectF(left, y, width, headingHeight), Qt::AlignLeft | Qt::AlignVCenter,
             actual ? QStringLiteral("Actual vs expected (%)") : QStringLiteral("Deviation from expected (%)"), heading,
             theme.onSurface);
    y += headingHeight + 4;
    const QList<std::tuple<QColor, QString, bool>> items =
        actual ? QList<std::tuple<QColor, QString, bool>>{{kBlue, QStringLiteral("Actual %"), false},
                                                          {kOrange, QStringLiteral("Expected %"), true}}
               : QList<std::tuple<QColor, QString, bool>>{{kBlue, QStringLiteral("Below expected"), false},
                                                          {kRed, QStringLiteral("Above expected"), false}};
    double x = left;
    for (const auto &[color, label, line] : items) {
        if (p) {
            if (line)
                p->fillRect(QRectF(x, y + 8 - 1.5, 22, 3), color);
            else {
                p->setPen(Qt::NoPen);
                p->setBrush(color);
                p->drawRoundedRect(QRectF(x, y + 1, 14, 14), 2, 2);
            }
            text(*p, QRectF(x + (line ? 22 : 14) + 6, y, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, label, small,
                 theme.onSurface);
        }
        // Each item starts after the measured text of the one before: a square swatch moves x by
        // 14 + 6 + label width + 20.
        x += (line ? 22 : 14) + 6 + QFontMetricsF(small).horizontalAdvance(label) + 20;
    }
    return y + 20 - at.y();
}

// Returns a position measured from the top of the panel, margin included, so paintPanel can go on
// from it. The steps that move y stand outside the painter checks; moving one inside would make
// the measured height differ from the drawn one.
double BenfordCharts::paintSummary(QPainter *p, double width, const BenfordResults &results, const ChartTheme &theme,
                                   double margin) {
    const BenfordAnalysisSummary &s = results.summary;
    const double left = margin, inner = width - 2 * margin;
    double y = margin;
    const QFont titleFont = sized(theme.title, 22, 500);
    const double titleHeight = QFontMetricsF(titleFont).height();
    if (p) {
        // A small bar glyph stands for the analytics icon.
        p->setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 3; ++i) {
            const double h = 8 + 5 * i;
            p->fillRect(QRectF(left + i * 8, y + titleHeight / 2 + 10 - h, 5, h), theme.primary);
        }
        text(*p, QRectF(left + 32, y, inner - 32, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Benford Analysis Results"), titleFont, theme.onSurface);
    }
    y += titleHeight + 12;
    // The rating has to stay last: the loop below colours the final entry by risk and the others
    // in the plain text colour. The box height follows the number of entries.
    const QList<std::pair<QString, QString>> figures = {
        {QStringLiteral("Source table"), s.sourceTable},
        {QStringLiteral("Selected field"), s.field},
        {QStringLiteral("Leading digits analyzed"), QString::number(s.leadingDigitCount)},
        {QStringLiteral("Total records analyzed"), QString::number(s.totalAnalyzed)},
        {QStringLiteral("Records excluded"), QString::number(s.excludedRows)},
        {QStringLiteral("Highest deviation digit"),
         s.highestDeviationDigit < 1 ? QStringLiteral("—") : QString::number(s.highestDeviationDigit)},
        {QStringLiteral("Overall chi-square"), QString::number(s.chiSquare, 'f', 4)},
        {QStringLiteral("Overall risk rating"), s.overallRisk},
    };
    const QFont body = sized(theme.body, 14), bold = sized(theme.body, 14, 600);
    const double lineHeight = QFontMetricsF(body).height() + 6;
    const double boxHeight = figures.size() * lineHeight + 24;
    const double boxWidth = std::min(inner, 880.0); // on a wide picture the summary keeps a readable width
    if (p) {
        p->setPen(QPen(theme.outline.lighter(130), 1));
        QColor fill = theme.surfaceContainerHighest;
        fill.setAlphaF(0.35f);
        p->setBrush(fill);
        p->drawRoundedRect(QRectF(left, y, boxWidth, boxHeight), 8, 8);
        for (int i = 0; i < figures.size(); ++i) {
            const double ly = y + 12 + i * lineHeight;
            text(*p, QRectF(left + 16, ly, 180, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, figures[i].first, body,
                 theme.muted);
            const QColor valueColor =
                i == figures.size() - 1 ? QColor::fromRgba(benfordRiskColor(s.overallRisk)) : theme.onSurface;
            text(*p, QRectF(left + 16 + 180, ly, boxWidth - 212, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                 figures[i].second, bold, valueColor);
        }
    }
    y += boxHeight + 10;
    const QFont note = sized(theme.small, 12);
    const double noteHeight = QFontMetricsF(note).height();
    if (p)
        text(*p, QRectF(left, y, inner, noteHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Detailed numbers are available via View Data on the task."), note, kGrey);
    y += noteHeight + 16;
    // Three digits have no charts, so this note takes their place and paintPanel stops after it.
    if (s.leadingDigitCount >= 3) {
        if (p)
            text(*p, QRectF(left, y, inner, noteHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                 QStringLiteral("Charts are available for 1- and 2-digit Benford analysis. For 3-digit results, use "
                                "View Data on the task."),
                 note, kGrey);
        y += noteHeight;
    }
    return y;
}

double BenfordCharts::paintPanel(QPainter *p, double width, const BenfordResults &results, const ChartTheme &theme,
                                 double margin) {
    double y = paintSummary(p, width, results, theme, margin);
    const int d = results.summary.leadingDigitCount;
    if (d >= 3)
        return y + margin;
    const double left = margin, inner = width - 2 * margin;
    // For two digits, 90 rows need 14 * 90 + 68 = 1328, which is the chart width unless the panel
    // is narrower; one digit stretches over the full inner width.
    const double chartWidth = d >= 2 ? std::min(contentWidth(int(results.rows.size())), inner) : inner;
    for (const BenfordChart chart : {BenfordChart::ActualExpected, BenfordChart::Deviation}) {
        if (chart == BenfordChart::Deviation)
            y += 28;
        y += paintChartHeading(p, QPointF(left, y), inner, chart, theme);
        if (p)
            paintChart(*p, QRectF(left, y, chartWidth, chartHeight(chart)), chart, results.rows, d, theme);
        y += chartHeight(chart);
    }
    return y + margin;
}

// Runs paintPanel twice: first without a painter to learn the height, then on an image of that
// size. Width, margin and theme must be the same in both calls, or the content would not fit the
// image.
QImage BenfordCharts::renderPicture(const BenfordResults &results, const ChartTheme &theme) {
    markFontsUsed();
    const double width = results.summary.leadingDigitCount >= 2 ? 2400 : 920;
    const double height = std::ceil(paintPanel(nullptr, width, results, theme, 20));
    // The image holds two real pixels per logical one, so a width of 920 takes 1840. The ratio is
    // set before the painter opens, which lets paintPanel work in logical units.
    QImage image(int(width * 2), int(height * 2), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(theme.surface);
    QPainter painter(&image);
    paintPanel(&painter, width, results, theme, 20);
    painter.end();
    return image;
}

} // namespace kto
