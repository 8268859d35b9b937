#pragma once

namespace kto {

// When a dialog of this application closes and no window is given the keyboard in its place (a window system
// without a window manager gives it to none), the window the dialog stood over takes it back, so the builder's
// keys (Ctrl+Z, Ctrl+Y, Ctrl+S) work at once, without a click first. A dialog that is still shown while the
// keyboard goes elsewhere means the user turned to another program: nothing is taken back then. Installed once
// for the process; calling it again changes nothing.
void returnKeyboardAfterDialogs();

} // namespace kto
