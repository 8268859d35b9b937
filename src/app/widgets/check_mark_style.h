#pragma once

#include <QString>

namespace kto {

// The platform's check and radio marks take their outline from the window colour, which leaves them
// invisible on the dark theme; this style sheet draws them from the current theme's own colours.
QString themedCheckMarkStyleSheet();

} // namespace kto
