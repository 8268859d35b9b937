#include "charts/chart_view.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QMouseEvent>
#include <QPainter>

namespace kto {

ChartTheme chartThemeFor(const AppTheme &theme) {
    ChartTheme chart = theme.scheme.dark ? ChartTheme::dark() : ChartTheme::light();
    const ColorScheme &s = theme.scheme;
    chart.surface = s.surface;
    chart.onSurface = s.onSurface;
    chart.muted = s.onSurfaceVariant;
    chart.primary = s.primary;
    chart.outline = s.outline;
    chart.error = s.error;
    chart.surfaceContainerHighest = s.surfaceVariant;
    chart.inverseSurface = s.inverseSurface;
    chart.onInverseSurface = s.onInverseSurface;
    return chart;
}

ChartView::ChartView(QWidget *parent) : QWidget(parent), theme_(chartThemeFor(AppTheme::current())) {
    setMouseTracking(true);
    setMinimumSize(320, 240);
}

void ChartView::setChart(const VisualizationConfig &config, const ChartData &data) {
    config_ = config;
    data_ = data;
    message_.clear();
    update();
}

void ChartView::setMessage(const QString &message, bool error) {
    message_ = message;
    messageIsError_ = error;
    update();
}

void ChartView::setChartTheme(const ChartTheme &theme) {
    theme_ = theme;
    update();
}

void ChartView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.surface);
    const QRectF bounds = QRectF(rect()).adjusted(12, 12, -12, -12);
    if (!message_.isEmpty()) {
        painter.setFont(theme_.body);
        painter.setPen(messageIsError_ ? theme_.error : theme_.muted);
        painter.drawText(bounds, Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    ChartRenderer::paint(painter, bounds, config_, data_, theme_, highlight_);
}

void ChartView::mouseMoveEvent(QMouseEvent *event) {
    if (!message_.isEmpty())
        return;
    const ChartHighlight hit =
        ChartRenderer::hover(QRectF(rect()).adjusted(12, 12, -12, -12), config_, data_, theme_, event->position());
    // Line tooltips follow the pointer; the other kinds repaint only when the marked item changes.
    if (hit.index != highlight_.index || hit.series != highlight_.series || hit.secondary != highlight_.secondary ||
        hit.pointer.has_value() || highlight_.pointer.has_value()) {
        highlight_ = hit;
        update();
    }
}

void ChartView::leaveEvent(QEvent *) {
    if (highlight_.index) {
        highlight_ = {};
        update();
    }
}

} // namespace kto
