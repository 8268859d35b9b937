/*
 * Paints one chart through ChartRenderer in the application's colours and keeps the pointer's
 * highlight and the scroll offsets in highlight_. setChart stores the definition and rows; a bar
 * chart that replaces a bar chart also starts a timed glide, during which paintEvent draws
 * in-between rows. Painting, hovering, wheel scrolling and the scroll thumbs pass the renderer the
 * same bounds, definition, theme and highlight, so what the pointer hits agrees with the layout on
 * screen. While a message is set, it is painted instead of the chart and pointer input leaves the
 * chart state alone.
 */
#include "charts/chart_view.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace kto {

// Starts from the dark or light preset, so whatever is not overwritten below, such as the text
// styles, keeps the preset's value.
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
    // A chart on screen takes a new theme at once, not only when it is built again.
    ThemeNotifier::follow(this, [this] { setChartTheme(chartThemeFor(AppTheme::current())); });
    highlight_.reserveSummary = true;
    // Bar lengths glide to new values over 180 ms; a highlighted pie section grows over 150 ms.
    barAnimation_ = new QVariantAnimation(this);
    barAnimation_->setDuration(180);
    barAnimation_->setStartValue(0.0);
    barAnimation_->setEndValue(1.0);
    // The value itself is not stored: the repaint asks the running animation for its progress
    // through drawnRows().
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
    // Has to be worked out before the members are replaced below, because it compares the chart
    // still on screen with the new one.
    const bool animate =
        bars && message_.isEmpty() && config_.chartType == VisualizationChartType::bar && !data_.rows.isEmpty();
    // Taken as drawn now, so data that arrives halfway through a glide goes on from the lengths in
    // view instead of jumping. drawnRows() reads both data_ and the running state, hence its place
    // before the assignments and the stop().
    barsFrom_ = animate ? drawnRows() : QList<ChartResultRow>{};
    // Other rows start from the top of their lists.
    if (data.rows.size() != data_.rows.size() || config.chartType != config_.chartType) {
        highlight_.barScroll = 0;
        highlight_.legendScroll = 0;
    }
    config_ = config;
    data_ = data;
    message_.clear();
    // start() does nothing on a running animation, so a glide under way is stopped first; without
    // a new glide, the stop makes the final rows show at once.
    barAnimation_->stop();
    if (animate)
        barAnimation_->start();
    update();
}

void ChartView::setHighlight(const ChartHighlight &highlight) {
    // Growth starts only when the pointer enters another pie section; moving about inside the same
    // one must not restart it.
    const bool grow =
        config_.chartType == VisualizationChartType::pie && highlight.index && highlight.index != highlight_.index;
    // A highlight made by a hover or a leave replaces the whole struct, so the scroll offsets and
    // reserveSummary are carried over by hand. Otherwise a scrolled list would jump back to its
    // top on a mouse move.
    const double barScroll = highlight_.barScroll, legendScroll = highlight_.legendScroll;
    highlight_ = highlight;
    highlight_.reserveSummary = true;
    highlight_.barScroll = barScroll;
    highlight_.legendScroll = legendScroll;
    if (grow) {
        highlight_.emphasis = 0;
        pieAnimation_->stop();
        pieAnimation_->start();
    } else if (config_.chartType == VisualizationChartType::pie && highlight.index) {
        // The same section again: the fresh highlight takes up the growth where it stands, 0.5
        // when 75 of the 150 ms have passed, or full size once the animation has ended.
        highlight_.emphasis =
            pieAnimation_->state() == QAbstractAnimation::Running ? pieAnimation_->currentValue().toDouble() : 1.0;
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

QRectF ChartView::chartBounds() const { return QRectF(rect()).adjusted(12, 12, -12, -12); }

void ChartView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.surface);
    const QRectF bounds = chartBounds();
    if (!message_.isEmpty()) {
        painter.setFont(theme_.body);
        painter.setPen(messageIsError_ ? theme_.error : theme_.muted);
        painter.drawText(bounds, Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (barAnimation_->state() == QAbstractAnimation::Running) {
        // The in-between rows go into a copy; data_ keeps the final ones, which hit testing and
        // scrolling use even during a glide.
        ChartData drawn = data_;
        drawn.rows = drawnRows();
        ChartRenderer::paint(painter, bounds, config_, drawn, theme_, highlight_);
    } else {
        ChartRenderer::paint(painter, bounds, config_, data_, theme_, highlight_);
    }
    paintScrollThumbs(painter);
}

// A slim thumb at the right edge of each list that scrolls: where it stands and how much there is.
void ChartView::paintScrollThumbs(QPainter &painter) {
    const ChartScrollRegions regions = ChartRenderer::scrollRegions(chartBounds(), config_, data_, theme_, highlight_);
    const auto thumb = [&](const std::optional<ChartScrollRegion> &region, double scroll) {
        if (!region || region->maxScroll() <= 0)
            return;
        const QRectF &view = region->viewport;
        // The thumb takes the same share of the view as the view takes of the content, but at
        // least 24 px. A 200 px view of 800 px content gives 50 px; scrolled halfway, it stands 75
        // px below the top, half of the 150 px left over.
        const double height = std::max(view.height() * view.height() / region->contentHeight, 24.0);
        const double top =
            view.top() + (view.height() - height) * std::clamp(scroll, 0.0, region->maxScroll()) / region->maxScroll();
        QColor color = theme_.muted;
        color.setAlphaF(0.55f);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(view.right() - 4, top, 4, height), 2, 2);
    };
    thumb(regions.bars, highlight_.barScroll);
    thumb(regions.legend, highlight_.legendScroll);
}

void ChartView::wheelEvent(QWheelEvent *event) {
    if (!message_.isEmpty())
        return QWidget::wheelEvent(event);
    const ChartScrollRegions regions = ChartRenderer::scrollRegions(chartBounds(), config_, data_, theme_, highlight_);
    const QPointF at = event->position();
    // Three 28 px rows a notch, or the pixels a touchpad reports.
    const double step = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 84 : event->pixelDelta().y();
    // One notch forward is a step of 84, taking an offset of 100 to 16 and the next one to 0. The
    // stored offset is brought into range first, so one left too large by a longer list reacts to
    // the first step.
    const auto scrollIn = [&](const std::optional<ChartScrollRegion> &region, double &offset) {
        if (!region || region->maxScroll() <= 0 || !region->viewport.contains(at))
            return false;
        offset = std::clamp(std::clamp(offset, 0.0, region->maxScroll()) - step, 0.0, region->maxScroll());
        return true;
    };
    // The legend is asked first and the bars only when it declines. A list already at its end
    // still takes the event, so the surroundings do not start to scroll.
    if (scrollIn(regions.legend, highlight_.legendScroll) || scrollIn(regions.bars, highlight_.barScroll)) {
        event->accept();
        // The row under the pointer changes as the list moves.
        if (config_.chartType == VisualizationChartType::bar)
            highlight_.index = ChartRenderer::hitTest(chartBounds(), config_, data_, theme_, at, highlight_);
        update();
        return;
    }
    QWidget::wheelEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent *event) {
    if (!message_.isEmpty())
        return;
    const ChartHighlight hit =
        ChartRenderer::hover(chartBounds(), config_, data_, theme_, event->position(), highlight_);
    // Line tooltips follow the pointer; the other kinds repaint only when the marked item changes.
    if (hit.index != highlight_.index || hit.series != highlight_.series || hit.secondary != highlight_.secondary ||
        hit.pointer.has_value() || highlight_.pointer.has_value())
        setHighlight(hit);
}

void ChartView::leaveEvent(QEvent *) {
    // The empty highlight clears the mark, while setHighlight keeps the lists where they were
    // scrolled to.
    if (highlight_.index)
        setHighlight({});
}

} // namespace kto
