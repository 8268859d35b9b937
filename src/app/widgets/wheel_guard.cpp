#include "widgets/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace kto {

namespace {

bool guarded(const QObject *object) {
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

// Hands the wheel to the widgets above, as the application does with a wheel nobody took, until one
// takes it (the page's scroll area) or the window is reached.
void passUp(QWidget *from, const QWheelEvent *wheel) {
    QPointF position = wheel->position();
    for (QWidget *w = from; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        position = w->mapToParent(position);
        QWheelEvent up(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                       wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        up.setAccepted(false);
        QCoreApplication::sendEvent(w->parentWidget(), &up);
        if (up.isAccepted())
            return;
    }
}

class WheelGuardFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!watched->isWidgetType() || !guarded(watched))
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            // A wheel must not give the focus either, or the first turn would take it and the next change the value.
            if (widget->focusPolicy() == Qt::WheelFocus)
                widget->setFocusPolicy(Qt::StrongFocus);
            return false;
        case QEvent::Wheel:
            if (widget->hasFocus())
                return false;
            passUp(widget, static_cast<QWheelEvent *>(event));
            return true;
        default: return false;
        }
    }
};

} // namespace

void WheelGuard::install(QApplication *app) {
    static const QString name = QStringLiteral("ktoWheelGuard");
    if (!app || app->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new WheelGuardFilter(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

} // namespace kto
