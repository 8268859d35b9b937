#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kto {

// The small pieces the visualization editor's panes lay out the same way.
// A muted note in the small type, wrapped.
QLabel *visualizationHint(const QString &text, QWidget *parent);
// A section heading in the semi-bold weight.
QLabel *visualizationHeading(const QString &text, QWidget *parent);
// A labelled control with its hint under it; `labelOut` and `hintOut` receive the label and the hint (the
// hint is made, empty, when asked for even without text).
QWidget *visualizationRow(const QString &label, QWidget *control, const QString &help, QWidget *parent,
                          QLabel **labelOut = nullptr, QLabel **hintOut = nullptr);

} // namespace kto
