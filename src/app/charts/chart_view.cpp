#include "charts/chart_view.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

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
    highlight_.reserveSummary = true;
    // Bar lengths glide to new values over 180 ms; a highlighted pie section grows over 150 ms.
    barAnimation_ = new QVariantAnimation(this);
    barAnimation_->setDuration(180);
    barAnimation_->setStartValue(0.0);
    barAnimation_->setEndValue(1.0);
    connect(barAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    pieAnimation_ = new QVariantAnimation(this);
    pieAnimation_->setDuration(150);
    pieAnimation_->setStartValue(0.0);
    pieAnimation_->setEndValue(1.0);
    connect(pieAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        highlight_.emphasis = value.toDouble();
        update();
    });
}

QList<ChartResultRow> ChartView::drawnRows() const {
    if (barAnimation_->state() != QAbstractAnimation::Running)
        return data_.rows;
    return interpolatedBarRows(barsFrom_, data_.rows, barAnimation_->currentValue().toDouble());
}

void ChartView::setChart(const VisualizationConfig &config, const ChartData &data) {
    const bool bars = config.chartType == VisualizationChartType::bar;
    const bool animate = bars && message_.isEmpty() && config_.chartType == VisualizationChartType::bar && !data_.rows.isEmpty();
    barsFrom_ = animate ? drawnRows() : QList<ChartResultRow>{};
    config_ = config;
    data_ = data;
    message_.clear();
    barAnimation_->stop();
    if (animate)
        barAnimation_->start();
    update();
}

void ChartView::setHighlight(const ChartHighlight &highlight) {
    const bool grow = config_.chartType == VisualizationChartType::pie && highlight.index && highlight.index != highlight_.index;
    highlight_ = highlight;
    highlight_.reserveSummary = true;
    if (grow) {
        highlight_.emphasis = 0;
        pieAnimation_->stop();
        pieAnimation_->start();
    } else if (config_.chartType == VisualizationChartType::pie && highlight.index) {
        highlight_.emphasis = pieAnimation_->state() == QAbstractAnimation::Running ? pieAnimation_->currentValue().toDouble() : 1.0;
    }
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
    if (barAnimation_->state() == QAbstractAnimation::Running) {
        ChartData drawn = data_;
        drawn.rows = drawnRows();
        ChartRenderer::paint(painter, bounds, config_, drawn, theme_, highlight_);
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
        hit.pointer.has_value() || highlight_.pointer.has_value())
        setHighlight(hit);
}

void ChartView::leaveEvent(QEvent *) {
    if (highlight_.index)
        setHighlight({});
}

} // namespace kto
