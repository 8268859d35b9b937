/*
 * Strokes a card's border for a task status, working out each frame from the time passed in; the
 * only state kept between calls is a cache of outlines. Completed and failed stroke the whole
 * rounded rectangle, while in progress cuts moving pieces from a measured polyline. cardOutline()
 * builds that polyline at the origin and segment() shifts it to the card, so cards of one size
 * share an entry.
 */
#include "canvas/status_border_painter.h"

#include "canvas/canvas_ink.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kto {

namespace {

using canvas_ink::withAlpha;

// The outline of a card as a polyline with distances along it, made once per card size: the running
// segments of a status border are cut from it without measuring curves on every frame.
struct Outline {
    QList<QPointF> points;
    // Distance from the first point to the point of the same index: one value per point, starting
    // at 0 and never falling.
    QList<double> cumulative;
    double length() const { return cumulative.back(); }
    // Takes d modulo the length. With distances 0, 10, 30 and d = 15, lower_bound finds index 2
    // and f is 5 / 20, a quarter of the way from point 1 to point 2. The max keeps i - 1 valid at
    // d = 0, and the span test avoids dividing by zero between equal points.
    QPointF at(double d) const {
        d = std::fmod(d, length());
        if (d < 0)
            d += length();
        const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), d);
        const int i = std::max(1, int(it - cumulative.begin()));
        const double span = cumulative[i] - cumulative[i - 1];
        const double f = span > 0 ? (d - cumulative[i - 1]) / span : 0;
        return points[i - 1] + (points[i] - points[i - 1]) * f;
    }
};

// The reference points into the hash, where a later insert may move the entries, so finish with it
// before calling again.
const Outline &cardOutline(const QSizeF &size, double radius) {
    static QHash<QString, Outline> cache;
    const QString key =
        QString::number(size.width()) + 'x' + QString::number(size.height()) + 'r' + QString::number(radius);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(), size), radius, radius);
    Outline outline;
    for (const QPolygonF &polygon : path.toSubpathPolygons())
        for (const QPointF &point : polygon)
            outline.points.append(point);
    outline.cumulative.append(0);
    for (int i = 1; i < outline.points.size(); ++i) {
        const QPointF d = outline.points[i] - outline.points[i - 1];
        outline.cumulative.append(outline.cumulative.back() + std::hypot(d.x(), d.y()));
    }
    return *cache.insert(key, outline);
}

// The part of the outline between two distances, wrapping past its end.
QPainterPath segment(const Outline &outline, const QPointF &origin, double from, double span) {
    QPainterPath out(origin + outline.at(from));
    const double total = outline.length();
    // Whole polyline points inside the span, then the end point.
    double start = std::fmod(from, total);
    // The second lap serves a span that runs past the end: with length 100, start 90 and span 30,
    // lap 0 takes the points between 90 and 100 and lap 1 those below 20. The span must not exceed
    // the length.
    for (int lap = 0; lap < 2; ++lap) {
        for (int i = 0; i < outline.points.size(); ++i) {
            const double d = outline.cumulative[i] + lap * total;
            if (d > start && d < start + span)
                out.lineTo(origin + outline.points[i]);
        }
    }
    out.lineTo(origin + outline.at(from + span));
    return out;
}

} // namespace

void StatusBorderPainter::paint(QPainter &p, const QRectF &card, TaskStatus status, qint64 animationMs) {
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    p.setBrush(Qt::NoBrush);
    static const QColor green(0xFF4CAF50), red(0xFFF44336), red900(0xFFB71C1C), blue(0xFF2196F3);
    switch (status) {
    case TaskStatus::notProcessed: return;
    case TaskStatus::completed: p.strokePath(path, QPen(green, 3)); return;
    case TaskStatus::failed: {
        // 0 -> 1 -> 0 over 1.8 s each way.
        const double phase = std::fmod(double(animationMs), 3600.0) / 1800.0;
        // At 2700 ms phase is 1.5 and t is 0.5, which gives the wide stroke an opacity of 0.675.
        const double t = phase <= 1 ? phase : 2 - phase;
        p.strokePath(path, QPen(withAlpha(red, 0.35 + 0.65 * t), 3.5));
        p.strokePath(path, QPen(withAlpha(red900, 0.7 * (0.35 + 0.65 * t)), 1.35));
        return;
    }
    case TaskStatus::inProgress: {
        const double t = std::fmod(double(animationMs), 2000.0) / 2000.0;
        const Outline &outline = cardOutline(card.size(), 8);
        const double length = outline.length();
        // Two runners half a perimeter apart: at 500 ms they start at 0.25 and 0.75 of the length.
        for (const double start : {t * length, std::fmod(t * length + length / 2, length)}) {
            p.strokePath(segment(outline, card.topLeft(), start, 0.3 * length),
                         QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
            // Drawn from the same start as the green, with the shortest last: white lies on the
            // first 0.09 of the length, blue shows up to 0.18 and green up to 0.3.
            p.strokePath(segment(outline, card.topLeft(), start, 0.18 * length),
                         QPen(blue, 3, Qt::SolidLine, Qt::RoundCap));
            p.strokePath(segment(outline, card.topLeft(), start, 0.09 * length),
                         QPen(withAlpha(Qt::white, 0.8), 1.5, Qt::SolidLine, Qt::RoundCap));
        }
        return;
    }
    }
}

} // namespace kto
