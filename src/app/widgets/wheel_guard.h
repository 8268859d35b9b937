#pragma once

class QApplication;

namespace kto {

// Lists and number fields take the mouse wheel only when they have the keyboard focus: a page scrolled
// over a combo box or a spin box scrolls on, instead of changing a value the user never looked at.
// Installed once on the application; every form of the window gets it.
namespace WheelGuard {
void install(QApplication *app);
} // namespace WheelGuard

} // namespace kto
