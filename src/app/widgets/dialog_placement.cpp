/*
 * Keeps a dialog within the area its anchor leaves for it. An event filter on the dialog reacts to
 * each show and resize, asks for the room afresh, caps the size and then centres the dialog. As
 * the room is worked out each time, a window moved or resized in between is taken into account at
 * the next such event.
 */
#include "widgets/dialog_placement.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kto {

namespace {

constexpr int kMargin = 8;
// A workspace lower than this is no place for a dialog; the whole window is used then.
constexpr int kLeastRoomHeight = 320;

QRect globalRect(const QWidget *widget) { return {widget->mapToGlobal(QPoint(0, 0)), widget->size()}; }

class RoomKeeper : public QObject {
public:
    RoomKeeper(QDialog &dialog, const QWidget *anchor)
        : QObject(&dialog), dialog_(dialog), anchor_(const_cast<QWidget *>(anchor)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Placing can resize the dialog, which sends another resize event through this filter; the
        // flag stops that from starting a second placement inside the first.
        if (watched == &dialog_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize) && !placing_) {
            placing_ = true;
            place();
            placing_ = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void place() {
        // An anchor destroyed meanwhile reads as null, and the dialog's parent takes its place.
        const QRect room = dialogRoom(anchor_ ? anchor_.data() : dialog_.parentWidget());
        if (room.isEmpty())
            return;
        // A room of 1000 x 700 allows 984 x 684. The floor of 200 keeps a tiny room from squeezing
        // the dialog to nothing.
        const QSize most(std::max(200, room.width() - 2 * kMargin), std::max(200, room.height() - 2 * kMargin));
        // A lower maximum already set on the dialog stays in force.
        dialog_.setMaximumSize(std::min(dialog_.maximumWidth(), most.width()),
                               std::min(dialog_.maximumHeight(), most.height()));
        if (dialog_.width() > dialog_.maximumWidth() || dialog_.height() > dialog_.maximumHeight())
            dialog_.resize(std::min(dialog_.width(), dialog_.maximumWidth()),
                           std::min(dialog_.height(), dialog_.maximumHeight()));
        QRect frame(QPoint(0, 0), dialog_.size());
        frame.moveCenter(room.center());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A dialog taller than the room therefore starts at the room's top edge and
        // overhangs at the bottom.
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() - frame.height())));
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() - frame.width())));
        // A dialog embedded in its parent is moved in the parent's coordinates, a top-level one in
        // global ones.
        if (dialog_.parentWidget() && !dialog_.isWindow())
            dialog_.move(dialog_.parentWidget()->mapFromGlobal(frame.topLeft()));
        else
            dialog_.move(frame.topLeft());
    }

    QDialog &dialog_;
    QPointer<QWidget> anchor_;
    bool placing_ = false;
};

} // namespace

// Without an anchor the result is an empty rectangle, on which the caller above leaves the dialog
// as it is.
QRect dialogRoom(const QWidget *anchor) {
    const QWidget *window = anchor ? anchor->window() : nullptr;
    QScreen *screen = window ? window->screen() : nullptr;
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (!window || !window->isVisible())
        return available;
    QRect room = globalRect(window);
    const auto *workspace = window->findChild<QWidget *>(QStringLiteral("workspace"));
    if (workspace && workspace->isVisible() && workspace->height() >= kLeastRoomHeight)
        room = globalRect(workspace);
    return available.isEmpty() ? room : room.intersected(available);
}

void keepDialogInRoom(QDialog &dialog, const QWidget *anchor) {
    // The dialog is the keeper's parent and deletes it, so the reference the keeper holds does not
    // outlive the dialog.
    dialog.installEventFilter(new RoomKeeper(dialog, anchor));
}

} // namespace kto
