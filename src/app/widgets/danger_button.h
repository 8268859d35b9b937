#pragma once

class QPushButton;

namespace kto {

// Paints a button that destroys something (Delete in a confirmation) in the theme's error colour, with
// the label in whichever of white or black reads on that red. Red text on the theme's raised button
// did not read: on the dark theme's light blue it was 1.6:1.
void styleDangerButton(QPushButton *button);

} // namespace kto
