#pragma once

class QMessageBox;

namespace kto {

// A message box whose text is too tall for the room it opens in (a refusal that lists every statement it
// refused) shows that text in a scrolling area instead, so the box fits the screen its window is on and its
// buttons stay in view, centred over the room. A text that fits is left as it is; the box's text() is unchanged
// either way. Call once the box has its text and parent.
void scrollLongMessageText(QMessageBox &box);

} // namespace kto
