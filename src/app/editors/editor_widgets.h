#pragma once

// Small pieces the task editors' forms share, so that every editor reads and themes alike.

#include <QString>

class QCheckBox;
class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kto {

// A box with a thin border and its own column.
QFrame *editorSection(QVBoxLayout **column);
QLabel *editorBoldLabel(const QString &text);
// A small grey explanation that wraps.
QLabel *editorNote(const QString &text);
// A red line for what is wrong, hidden while empty.
QLabel *editorErrorLine();
// A switch with its subtitle below it.
struct EditorSwitch {
    QCheckBox *box = nullptr;
    QLabel *subtitle = nullptr;
};
EditorSwitch editorSwitch(const QString &text, QVBoxLayout *into);

} // namespace kto
