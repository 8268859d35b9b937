#include "widgets/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace kto {

namespace {

bool guarded(const QObject *object) {
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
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
            // Left unaccepted, the application hands the wheel on to the parent, which scrolls.
            event->ignore();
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
