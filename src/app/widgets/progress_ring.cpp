/*
 * Paints a spinning ring whose angle comes from a running clock, not from counted frames, so late
 * or skipped repaints do not change its speed. The timer merely asks for repaints while the widget
 * is visible, and paintEvent() layers a faint full track, two coloured arcs and a white glint, all
 * placed from the same start angle.
 */
#include "widgets/progress_ring.h"

#include <QPainter>
#include <QTimer>

namespace kto {

namespace {

constexpr int kFrameMs = 16;

// Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock; the ring's angles run
// clockwise from the top.
void drawClockwiseArc(QPainter &painter, const QRectF &circle, qreal startFromTop, qreal sweep) {
    // A start of 0 and a sweep of 120 become 1440 and -1920: from the top, clockwise.
    painter.drawArc(circle, qRound((90.0 - startFromTop) * 16), qRound(-sweep * 16));
}

QPen roundPen(const QColor &color, qreal width) { return QPen(color, width, Qt::SolidLine, Qt::RoundCap); }

} // namespace

ProgressRing::ProgressRing(int diameter, int strokeWidth, const QColor &color, int periodMs, QWidget *parent)
    : QWidget(parent), stroke_(strokeWidth), color_(color), secondary_(color.lighter(140)),
      periodMs_(std::max(1, periodMs)), frames_(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    clock_.start();
    frames_->setInterval(kFrameMs);
    connect(frames_, &QTimer::timeout, this, [this] {
        if (isVisible())
            update();
    });
    frames_->start();
}

// Also replaces the secondary colour, so a custom one must be set after this call.
void ProgressRing::setColor(const QColor &color) {
    color_ = color;
    secondary_ = color.lighter(140);
    update();
}

void ProgressRing::setSecondaryColor(const QColor &color) {
    secondary_ = color;
    update();
}

// The part of the current turn done, from 0 up to but not including 1: with a 1000 ms period, 2250
// ms gives 0.25, a quarter turn. The constructor keeps the period at 1 or more, so the remainder
// never divides by zero.
qreal ProgressRing::progress() const { return qreal(clock_.elapsed() % periodMs_) / periodMs_; }

void ProgressRing::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // The pen is centred on the circle's line, so half a stroke lies outside it on each side.
    const qreal diameter = side - stroke_;
    const QRectF circle(QPointF(width() / 2.0 - diameter / 2, height() / 2.0 - diameter / 2),
                        QSizeF(diameter, diameter));
    const qreal start = progress() * 360.0;
    QColor track = color_;
    track.setAlphaF(0.1);
    painter.setPen(roundPen(track, stroke_));
    painter.drawEllipse(circle);
    painter.setPen(roundPen(color_, stroke_));
    drawClockwiseArc(painter, circle, start, 120);
    painter.setPen(roundPen(secondary_, stroke_));
    // Runs from 30 degrees behind the main arc's start to 42 past it, covering that part of the
    // main arc.
    drawClockwiseArc(painter, circle, start - 30, 72);
    // The glint is 4 px wide, but never wider than the ring itself on the small rings.
    QColor glint(Qt::white);
    glint.setAlphaF(0.8);
    painter.setPen(roundPen(glint, std::min<qreal>(4, stroke_)));
    drawClockwiseArc(painter, circle, start, 36);
}

} // namespace kto
