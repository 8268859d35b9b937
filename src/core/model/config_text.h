#pragma once

#include <QString>
#include <QStringList>

namespace kto {

// Helpers shared by the "|"-separated task configuration texts.

// A comma list: every item trimmed, empty items dropped.
QStringList splitCommaList(const QString &text);
// The segment at index, or an empty text when the split list is shorter.
QString segmentAt(const QStringList &segments, qsizetype index);
// Flags are written as "1" or "0".
QString flagText(bool value);
// Flags that default to on: only "0" or "false" (any case, blanks around) switch them off.
bool flagOnUnlessOff(const QString &text);

} // namespace kto
