/*
 * Draws a pulsing outline around a control while the tour waits on that control's step. Tour
 * changes and the control's show, hide and reparent events end in refresh(), which alone decides
 * whether the widget shows and the animation runs. Moves and resizes go to follow(), which only
 * copies geometry. The widget is a sibling of the control, so both share one coordinate system and
 * the outline can reach past the control's edges.
 */
#include "tour/ftx_step_highlight.h"

#include "tour/ftx_controller.h"
#include "tour/ftx_targets.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace kto {

namespace {

constexpr int kGlow = 8; // room around the control for the outline and its glow

} // namespace

FtxStepHighlight::FtxStepHighlight(FtxStepId step, FtxHighlightTarget target, QWidget *control)
    : QWidget(control->parentWidget()), step_(step), control_(control), pulse_(new QVariantAnimation(this)) {
    // Until the control has a parent of its own the highlight stays a hidden orphan; it follows the
    // control into its parent.
    if (!parentWidget())
        connect(control, &QObject::destroyed, this, &QObject::deleteLater);
    setObjectName(QStringLiteral("ftxStepHighlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    FtxTargets::attach(target, control);
    control->installEventFilter(this);
    // 900 ms up, 900 ms down, without end.
    pulse_->setStartValue(0.0);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.0);
    pulse_->setDuration(1800);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&FtxController::instance(), &FtxController::changed, this, &FtxStepHighlight::refresh);
    refresh();
}

bool FtxStepHighlight::pulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

void FtxStepHighlight::refresh() {
    const FtxController &tour = FtxController::instance();
    // control_ becomes null by itself when the control is destroyed, so it is tested before
    // isVisible() is called on it.
    const bool on = control_ && parentWidget() && tour.isActive() && !tour.stepCompleted() &&
                    tour.currentStep() == step_ && control_->isVisible();
    if (!on) {
        pulse_->stop();
        hide();
        return;
    }
    follow();
    show();
    raise();
    if (!pulsing())
        pulse_->start();
}

void FtxStepHighlight::follow() {
    if (control_)
        setGeometry(control_->geometry().adjusted(-kGlow, -kGlow, kGlow, kGlow));
}

bool FtxStepHighlight::eventFilter(QObject *watched, QEvent *event) {
    if (watched == control_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        follow();
    // Reparenting comes before the refresh below because setParent() hides a widget; refresh()
    // then places and shows it in the new parent.
    if (watched == control_ && event->type() == QEvent::ParentChange && control_->parentWidget() != parentWidget())
        setParent(control_->parentWidget());
    if (watched == control_ &&
        (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::ParentChange))
        refresh();
    return QWidget::eventFilter(watched, event);
}

void FtxStepHighlight::paintEvent(QPaintEvent *) {
    const double t = pulse_->currentValue().toDouble();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is 8 - 1.25 = 6.75, so the line's centre runs 1.25 px outside the control and the
    // inner edge of the 2.5 px pen just meets it.
    const QRectF outline = QRectF(rect()).adjusted(kGlow - 1.25, kGlow - 1.25, -(kGlow - 1.25), -(kGlow - 1.25));
    for (int ring = 4; ring >= 1; --ring) { // the soft glow, fading outwards
        QColor glow(0xFF, 0xE0, 0x82);
        // At the peak, t = 1, ring 1 gets an alpha of 0.25 and ring 4 gets 0.0625; at t = 0 the
        // glow is gone.
        glow.setAlphaF(0.5 * t * (0.25 * (5 - ring)) * 0.5);
        painter.setPen(QPen(glow, 2));
        painter.drawRoundedRect(outline.adjusted(-ring * 1.5, -ring * 1.5, ring * 1.5, ring * 1.5), 8 + ring, 8 + ring);
    }
    QColor amber(0xFF, 0xCA, 0x28);
    amber.setAlphaF(0.45 + 0.55 * t);
    painter.setPen(QPen(amber, 2.5));
    painter.drawRoundedRect(outline, 8, 8);
}

} // namespace kto
