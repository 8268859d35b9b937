#pragma once

#include <Qt>

class QDrag;
class QPixmap;

namespace kto {

// The closed hand a drag from the ribbon or the sidebar shows, as a tile moved on the canvas does. Qt
// paints its own arrow-and-plus cursors during a drag and hands out no pixmap of the system's hand
// cursors, so the hand is painted here, once.
namespace GrabbingCursor {
// The hand at the screen's pixel ratio; the same pixmap on every call.
QPixmap pixmap();
// The drag shows the hand wherever it can drop with one of `actions`; elsewhere Qt's no-drop cursor stays.
void applyTo(QDrag &drag, Qt::DropActions actions);
} // namespace GrabbingCursor

} // namespace kto
