#pragma once

#include <QRect>

class QDialog;
class QWidget;

namespace kto {

// Where a dialog opened from `anchor` may sit, in global coordinates: over the builder's workspace (the
// canvas) when the anchor's window has one, else over the window; always inside the available area of
// the screen the window is on, so no dialog is taller than its screen or covers the menu bar and ribbon.
QRect dialogRoom(const QWidget *anchor);

// Caps the dialog's maximum size to that room and keeps it centred over it whenever it is shown or grows.
void keepDialogInRoom(QDialog &dialog, const QWidget *anchor);

} // namespace kto
