#pragma once

#include "visualization/chart_renderer.h"

#include <QWidget>

class QVariantAnimation;

namespace kto {

struct AppTheme;

// The chart colours and text styles of an application theme.
ChartTheme chartThemeFor(const AppTheme &theme);

// Draws one chart with the shared renderer and keeps the pointer's highlight; a message stands in for
// the chart while there is nothing to draw (loading, an error, fields still missing).
class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget *parent = nullptr);

    void setChart(const VisualizationConfig &config, const ChartData &data);
    // An empty message shows the chart again.
    void setMessage(const QString &message, bool error = false);
    const QString &message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    void setChartTheme(const ChartTheme &theme);
    const ChartTheme &chartTheme() const { return theme_; }
    const ChartHighlight &highlight() const { return highlight_; }
    // The rows as drawn now: part of the way to the new ones while bar lengths animate.
    QList<ChartResultRow> drawnRows() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Scrolls the bar list or the legend column under the pointer when it is taller than its room.
    void wheelEvent(QWheelEvent *event) override;

private:
    void setHighlight(const ChartHighlight &highlight);
    QRectF chartBounds() const;
    void paintScrollThumbs(QPainter &painter);

    VisualizationConfig config_;
    ChartData data_;
    QList<ChartResultRow> barsFrom_;
    QVariantAnimation *barAnimation_ = nullptr;
    QVariantAnimation *pieAnimation_ = nullptr;
    ChartTheme theme_;
    ChartHighlight highlight_;
    QString message_;
    bool messageIsError_ = false;
};

} // namespace kto
