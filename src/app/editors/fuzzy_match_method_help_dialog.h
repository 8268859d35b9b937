#pragma once

class QWidget;

namespace kto {

// The help on the fuzzy match methods offered for new conditions; returns when it is closed.
void showFuzzyMatchMethodHelpDialog(QWidget *parent);

} // namespace kto
