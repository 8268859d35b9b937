#pragma once

#include <QString>

class QWidget;

namespace kto {

// The one question before a deletion on the canvas: with the setting off it answers yes at once; with it
// on it asks with "Cancel" and a red "Delete", and only "Delete" answers yes.
bool confirmFlowDeleteIfNeeded(QWidget *parent, bool confirmFlowDelete, const QString &message, const QString &title);

} // namespace kto
