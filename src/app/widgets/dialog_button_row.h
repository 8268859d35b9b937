#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace kto {

// The right-aligned Cancel | action row of the small dialogs: Cancel rejects the dialog; the caller
// connects the action. A default action answers Enter.
QHBoxLayout *cancelAndActionRow(QDialog *dialog, const QString &actionLabel, const QString &actionObjectName,
                                bool actionIsDefault, QPushButton **action);

} // namespace kto
