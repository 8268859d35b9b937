/*
 * Paints a pill-shaped button by hand and moves it with two independent animations. One loops
 * without end and advances phase_, which turns the gradient of the frame; the other drives sweep_,
 * which places a band of colour over the surface. A single-shot timer starts sweeps while the
 * mouse is away, and the end of each sweep arms it again, so the chain lasts only as long as every
 * path re-arms it. Entering with the mouse stops the timer and sweeps at once. paintEvent() only
 * reads this state.
 */
#include "ai/ai_action_button.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace kto {

namespace {

constexpr double kStroke = 1.5;
constexpr double kRadius = 20;
const QColor kCyan(0x22D3EE), kBlue(0x3B82F6), kGreen(0x22C55E), kAmber(0xF59E0B);

QColor alpha(const QColor &color, double a) {
    QColor c = color;
    c.setAlphaF(float(a));
    return c;
}

} // namespace

AiActionButton::AiActionButton(const QString &label, int height, int horizontalPadding, QWidget *parent)
    : QAbstractButton(parent), height_(height), padding_(horizontalPadding) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    border_ = new QVariantAnimation(this);
    // Phases 0 and 1 are the same angle, a full turn apart, so the endless loop shows no jump
    // every four seconds.
    border_->setStartValue(0.0);
    border_->setEndValue(1.0);
    border_->setDuration(4000);
    border_->setLoopCount(-1);
    connect(border_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        phase_ = value.toDouble();
        // The phase runs on while the button is disabled, and only the repaint is saved.
        if (isEnabled())
            update();
    });
    border_->start();
    sweepAnimation_ = new QVariantAnimation(this);
    sweepAnimation_->setDuration(700);
    connect(sweepAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        sweep_ = value.toDouble();
        update();
    });
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    connect(idle_, &QTimer::timeout, this, [this] {
        // A hidden or hovered button skips its turn but arms the timer again; returning without
        // that would end the idle sweeps, as the timer fires once per start.
        if (!isVisible() || hovered_) {
            scheduleIdleSweep();
            return;
        }
        runSweep();
    });
    scheduleIdleSweep();
}

// The timer is a child object, deleted only by the QObject base after this class's own part is
// gone. It is stopped before that.
AiActionButton::~AiActionButton() { idle_->stop(); }

// Uses the pixel size and weight that paintEvent() sets, so both measure the same font. With a
// padding of 12 and a label 100 wide: 24 + 16 for the icon + 8 gap + 100 + 2 = 150.
QSize AiActionButton::sizeHint() const {
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return {padding_ * 2 + 16 + 8 + QFontMetrics(font).horizontalAdvance(text()) + 2, height_};
}

bool AiActionButton::isSweeping() const { return sweepAnimation_->state() == QAbstractAnimation::Running; }

int AiActionButton::idleSweepRemainingMs() const { return idle_->isActive() ? idle_->remainingTime() : -1; }

void AiActionButton::scheduleIdleSweep() {
    idle_->stop();
    // bounded(3000) yields 0 to 2999, so the wait is 5000 to 7999 ms.
    idle_->start(5000 + int(QRandomGenerator::global()->bounded(3000)));
}

// Forward then back; a sweep asked for while one runs is dropped, and the running one schedules the next.
void AiActionButton::runSweep() {
    if (isSweeping())
        return;
    sweepAnimation_->setStartValue(0.0);
    sweepAnimation_->setEndValue(1.0);
    // The previous sweep ended running backward, so the direction is set back.
    sweepAnimation_->setDirection(QAbstractAnimation::Forward);
    // Removes the handler of the previous sweep. Otherwise handlers would pile up, and several
    // would act on one finished signal.
    disconnect(sweepAnimation_, &QVariantAnimation::finished, this, nullptr);
    connect(sweepAnimation_, &QVariantAnimation::finished, this, [this] {
        // The signal comes twice per sweep: after the 700 ms forward, where the animation is
        // turned round and started again, and after the 700 ms back, where the sweep is over.
        if (sweepAnimation_->direction() == QAbstractAnimation::Forward) {
            sweepAnimation_->setDirection(QAbstractAnimation::Backward);
            sweepAnimation_->start();
            return;
        }
        sweep_ = 0;
        update();
        scheduleIdleSweep();
    });
    sweepAnimation_->start();
}

void AiActionButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    idle_->stop();
    if (isSweeping())
        return; // the running sweep schedules the next one
    runSweep();
}

void AiActionButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    // A sweep under way runs to its end, and its finished handler arms the timer.
    if (!isSweeping())
        scheduleIdleSweep();
    update();
}

void AiActionButton::paintEvent(QPaintEvent *) {
    const ColorScheme &scheme = AppTheme::current().scheme;
    const bool enabled = isEnabled();
    const bool dark = scheme.dark;
    const double w = width(), h = height();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the outline is moved in by half the stroke, 0.75, to keep
    // the frame from being cut off at the edge.
    const QRectF outer(kStroke / 2, kStroke / 2, w - kStroke, h - kStroke);
    // A height of 32 gives a radius of 16 and fully round ends; from 40 upwards it stays at 20.
    const double radius = std::min(kRadius, h / 2);
    QPainterPath pill;
    pill.addRoundedRect(outer, radius, radius);
    p.fillPath(pill, enabled ? scheme.surface : alpha(scheme.surface, dark ? 0.45 : 0.65));

    if (!enabled) {
        p.setPen(QPen(alpha(scheme.outline, 0.35), kStroke));
        p.drawPath(pill);
    } else {
        const double a = phase_ * 2 * M_PI, c = std::cos(a), s = std::sin(a);
        // The end points circle the centre at the full width and height. At phase 0 they lie at
        // 1.5w and -0.5w, so the button shows the middle half of the gradient, and the colours
        // wander round the frame as the phase grows.
        QLinearGradient ring(QPointF(w / 2 + c * w, h / 2 + s * h), QPointF(w / 2 - c * w, h / 2 - s * h));
        ring.setStops({{0, kCyan}, {0.33, kBlue}, {0.66, kGreen}, {1, kAmber}});
        ring.setSpread(QGradient::ReflectSpread);
        p.setPen(QPen(QBrush(ring), kStroke));
        p.drawPath(pill);
        if (sweep_ > 0) {
            // Saving and restoring keeps the clip to the inner pill from also applying to the icon
            // and label drawn later.
            p.save();
            QPainterPath inner;
            inner.addRoundedRect(outer.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
            p.setClipPath(inner);
            // For a width of 100 the band's left end moves from -100 to 120. Being 90 wide, it
            // starts wholly left of the button and ends wholly right of it.
            const double x0 = -w + 2.2 * w * sweep_;
            QLinearGradient band(QPointF(x0, 0), QPointF(x0 + 0.9 * w, h));
            band.setStops({{0, Qt::transparent},
                           {0.2, alpha(kCyan, 0.85)},
                           {0.45, alpha(kBlue, 0.9)},
                           {0.7, alpha(kGreen, 0.85)},
                           {0.85, alpha(kAmber, 0.8)},
                           {1, Qt::transparent}});
            // Both outer stops are transparent and the gradient continues them, so filling the
            // whole rectangle colours only the band.
            p.fillRect(rect(), band);
            p.restore();
        }
    }

    const QColor normal = scheme.onSurfaceVariant.isValid() ? scheme.onSurfaceVariant : scheme.onSurface;
    const QColor ink = !enabled ? alpha(normal, 0.45) : sweep_ > 0.05 ? scheme.onSurface : normal;
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    p.setFont(font);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    const int contentWidth = 16 + 8 + textWidth;
    // Centres icon, gap and label as one block: at width 200 with a label of 100 the block is 124
    // wide, the icon starts at 38 and the text at 62.
    const int left = int((w - contentWidth) / 2);
    p.drawPixmap(left, int((h - 16) / 2), MaterialIcons::pixmap(QStringLiteral("auto_awesome"), 16, ink));
    p.setPen(ink);
    p.drawText(QRectF(left + 24, 0, textWidth + 2, h), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace kto
