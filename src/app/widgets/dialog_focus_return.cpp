/*
 * Watches the whole application for dialogs being hidden and, once the event queue has run,
 * activates the window beneath if no visible window has the focus. One filter object, owned by the
 * application, does this for all dialogs.
 */
#include "widgets/dialog_focus_return.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace kto {

namespace {

class DialogFocusReturn : public QObject {
public:
    explicit DialogFocusReturn(QObject *app) : QObject(app) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Hide || !watched->isWidgetType())
            return false;
        const auto *dialog = static_cast<QWidget *>(watched);
        const Qt::WindowType type = dialog->windowType();
        if (!dialog->isWindow() || (type != Qt::Dialog && type != Qt::Sheet) || !dialog->parentWidget())
            return false;
        // The window system says who has the keyboard once the dialog has gone: look when the events have settled.
        QPointer<QWidget> under = dialog->parentWidget()->window();
        // The parent window may be destroyed before the timer fires, so it is held by a QPointer
        // and tested again in the callback.
        QTimer::singleShot(0, this, [under] {
            const QWindow *keyboard = QGuiApplication::focusWindow();
            if ((keyboard && keyboard->isVisible()) || !under || !under->isVisible())
                return;
            under->activateWindow();
        });
        // The event is only observed; returning true would keep the dialog from receiving its own
        // hide event.
        return false;
    }
};

} // namespace

void returnKeyboardAfterDialogs() {
    // The pointer clears itself when the application deletes the filter, so a new application
    // object would get a new one.
    static QPointer<DialogFocusReturn> installed;
    if (qApp && !installed)
        installed = new DialogFocusReturn(qApp);
}

} // namespace kto
