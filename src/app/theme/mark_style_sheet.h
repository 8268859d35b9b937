#pragma once

#include <QString>

namespace kto {

struct AppTheme;

// The style's check and radio marks and its combo box arrow take their outline from the window colour,
// which leaves them invisible on the dark themes, and the arrow's sunken button breaks a rounded field's
// border. This style sheet draws them from the theme's own colours, a partly ticked box with a bar of its
// own; the application's style sheet includes it.
QString markStyleSheet(const AppTheme &theme);

} // namespace kto
