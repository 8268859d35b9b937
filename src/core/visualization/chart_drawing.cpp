#include "visualization/chart_drawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <memory>

namespace kto {

namespace {

double legendLineHeight(const ChartTheme &theme) { return std::max(QFontMetricsF(theme.small).height(), 14.0); }

} // namespace

QColor chartAlpha(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QColor chartColor(std::uint32_t argb) { return QColor::fromRgba(argb); }

TextMeasure chartTextMeasure(const QFont &f) {
    auto metrics = std::make_shared<QFontMetricsF>(f);
    return [metrics](const QString &text) { return metrics->horizontalAdvance(text); };
}

void drawChartText(QPainter &p, const QRectF &box, int flags, const QString &text, const QFont &f, const QColor &color,
                   bool elide) {
    p.setFont(f);
    p.setPen(color);
    const QString shown = elide ? QFontMetricsF(f).elidedText(text, Qt::ElideRight, box.width()) : text;
    p.drawText(box, flags | Qt::TextSingleLine, shown);
}

void drawLegendSwatch(QPainter &p, const LegendEntry &entry, const QRectF &box) {
    const QColor color = chartColor(entry.color);
    p.setRenderHint(QPainter::Antialiasing);
    switch (entry.shape) {
    case LegendEntry::square:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(box.left(), box.center().y() - 6, 12, 12), 2, 2);
        break;
    case LegendEntry::circle:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(box.left(), box.center().y() - 6, 12, 12));
        break;
    case LegendEntry::line:
    case LegendEntry::dashedLine: {
        QPen pen(color, 2.5, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const double y = box.center().y();
        if (entry.shape == LegendEntry::line) {
            p.drawLine(QPointF(box.left(), y), QPointF(box.left() + 14, y));
        } else {
            for (double x = 0; x < 14; x += 5)
                p.drawLine(QPointF(box.left() + x, y), QPointF(box.left() + std::min(x + 3, 14.0), y));
        }
        break;
    }
    }
}


double clampedChartScroll(double offset, double content, double viewport) {
    return std::clamp(offset, 0.0, std::max(content - viewport, 0.0));
}

std::optional<ChartScrollRegion> chartScrollRegion(const QRectF &viewport, double contentHeight) {
    if (contentHeight <= viewport.height())
        return std::nullopt;
    return ChartScrollRegion{viewport, contentHeight};
}

double legendContentHeight(qsizetype entries, const ChartTheme &theme) {
    return entries * (legendLineHeight(theme) + 6);
}

namespace {

double swatchWidth(const LegendEntry &entry) {
    return entry.shape == LegendEntry::line || entry.shape == LegendEntry::dashedLine ? 14 : 12;
}

// Whether the entry's detail stands on a line of its own, its one-line text being wider than the column.
bool detailWraps(const LegendEntry &entry, double width, const ChartTheme &theme) {
    return !entry.detail.isEmpty() &&
           QFontMetricsF(theme.small).horizontalAdvance(entry.text()) > width - swatchWidth(entry) - 6;
}

constexpr int kSmallestDetailPixels = 10;

QFont detailFont(const QString &detail, double width, const ChartTheme &theme) {
    return chartFontFitting(theme.small, detail, width, kSmallestDetailPixels);
}

// The value in brackets on lines of its own below the label: written smaller to fit one line, but never below a
// readable size; a value still wider (a sum of twenty digits in a narrow column) goes on at its digit groups.
QStringList detailLines(const LegendEntry &entry, double width, const ChartTheme &theme) {
    const QString detail = QStringLiteral("(") + entry.detail + QLatin1Char(')');
    const QFontMetricsF metrics(detailFont(detail, width, theme));
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < detail.size();) {
        // A piece runs to and with the next group separator, so a line breaks only after one.
        qsizetype end = i;
        while (end < detail.size() && detail.at(end) != QLatin1Char(',') && detail.at(end) != QLatin1Char(' '))
            ++end;
        const QString piece = detail.mid(i, end - i + (end < detail.size() ? 1 : 0));
        if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > width) {
            lines << line;
            line.clear();
        }
        line += piece;
        i = end + 1;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

double legendContentHeight(const QList<LegendEntry> &entries, double width, const ChartTheme &theme) {
    double height = legendContentHeight(entries.size(), theme);
    for (const LegendEntry &entry : entries)
        if (detailWraps(entry, width, theme))
            height += legendLineHeight(theme) * detailLines(entry, width - swatchWidth(entry) - 6, theme).size();
    return height;
}

void drawLegendColumn(QPainter &p, const QList<LegendEntry> &entries, const QRectF &box, const ChartTheme &theme,
                      bool centreVertically, double scroll) {
    const double lineHeight = legendLineHeight(theme);
    const double total = legendContentHeight(entries, box.width(), theme);
    double y = centreVertically && total < box.height() ? box.top() + (box.height() - total) / 2
                                                        : box.top() - clampedChartScroll(scroll, total, box.height());
    p.save();
    p.setClipRect(box);
    for (const LegendEntry &entry : entries) {
        if (y > box.bottom())
            break;
        const bool wraps = detailWraps(entry, box.width(), theme);
        const double swatch = swatchWidth(entry);
        const QStringList details = wraps ? detailLines(entry, box.width() - swatch - 6, theme) : QStringList();
        const double height = lineHeight * (1 + details.size());
        if (y + height < box.top()) {
            y += height + 6;
            continue;
        }
        const QRectF row(box.left(), y, box.width(), lineHeight);
        drawLegendSwatch(p, entry, row);
        const QRectF text(row.left() + swatch + 6, row.top(), row.width() - swatch - 6, lineHeight);
        drawChartText(p, text, Qt::AlignLeft | Qt::AlignVCenter, wraps ? entry.label : entry.text(), theme.small,
                      theme.onSurface);
        // The value on its own lines is never cut: it is what the legend shows it for.
        if (wraps) {
            const QFont font = detailFont(QStringLiteral("(") + entry.detail + QLatin1Char(')'), text.width(), theme);
            for (qsizetype i = 0; i < details.size(); ++i)
                drawChartText(p, text.translated(0, lineHeight * double(i + 1)), Qt::AlignLeft | Qt::AlignVCenter,
                              details.at(i), font, theme.onSurface, false);
        }
        y += height + 6;
    }
    p.restore();
}

void drawValueAxis(QPainter &p, const QRectF &plot, const QList<double> &ticks, double minY, double maxY,
                   const ChartTheme &theme, bool verticalGrid, int categories) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(chartAlpha(theme.outline, 0.18), 1));
    for (double tick : ticks) {
        const double y = plot.bottom() - (tick - minY) / (maxY - minY) * plot.height();
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    if (verticalGrid && categories > 1)
        for (int j = 0; j < categories; ++j) {
            const double x = plot.left() + double(j) / (categories - 1) * plot.width();
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
    const QFontMetricsF metrics(theme.label);
    for (double tick : ticks) {
        const double y = plot.bottom() - (tick - minY) / (maxY - minY) * plot.height();
        drawChartText(p, QRectF(plot.left() - 8 - 200, y - metrics.height() / 2, 200, metrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, formatChartNumber(tick, ChartNumberPattern::grouped),
                      theme.label, theme.muted, false);
    }
}

void drawCategoryLabels(QPainter &p, const QStringList &labels, const QList<int> &indices,
                        const std::function<double(int)> &xOf, double axisY, const ChartTheme &theme,
                        double widthLimit) {
    const QFontMetricsF metrics(theme.label);
    for (int index : indices) {
        const double width = std::clamp(metrics.horizontalAdvance(labels[index]), kCategoryLabelMinWidth,
                                        std::max(widthLimit, kCategoryLabelMinWidth));
        drawChartText(p, QRectF(xOf(index) - width / 2, axisY + 8, width, metrics.height()),
                      Qt::AlignHCenter | Qt::AlignTop, labels[index], theme.label, theme.muted);
    }
}

void drawPlotBorder(QPainter &p, const QRectF &plot, const QColor &color) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(color, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
}


QFont chartFontFitting(const QFont &f, const QString &text, double width, int smallestPixelSize) {
    QFont fitted = f;
    int size = fitted.pixelSize() > 0 ? fitted.pixelSize() : int(std::lround(QFontMetricsF(f).height() * 0.75));
    fitted.setPixelSize(size);
    while (size > smallestPixelSize && QFontMetricsF(fitted).horizontalAdvance(text) > width)
        fitted.setPixelSize(--size);
    return fitted;
}

} // namespace kto
