#pragma once

#include <QColor>
#include <QString>

class QLabel;

namespace kto {

// The small pieces the Join Table editor's parts lay out alike.
// The colour of a side: blue for the left (primary) input, green for the right (secondary) one.
QColor joinSideColor(int side);
// A bold label, in `color` when one is given.
QLabel *joinBoldLabel(const QString &text, const QColor &color = {});
// A grey explanation that wraps.
QLabel *joinMutedLabel(const QString &text);

} // namespace kto
