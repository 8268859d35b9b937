#pragma once

// The pieces the assist dialogs share: the waiting row, their buttons, and a scrolling body of
// headings, texts and code boxes 640 pixels wide and at most 65 % of the window's height.

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kto {

QWidget *aiThinkingRow();
QPushButton *aiDialogButton(QHBoxLayout *row, const QString &text, const QString &objectName, bool prominent = false);

struct AiDialogBody {
    QWidget *widget = nullptr;
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = nullptr;

    void heading(const QString &text) const;
    void text(const QString &text, const QString &objectName = {}) const;
    void muted(const QString &text) const;
    void italic(const QString &text) const;
    void error(const QString &text, const QString &objectName = {}) const;
    // Selectable monospaced text in a bordered box; `tag` above it in small grey type when given.
    void code(const QString &text, int pointSize, const QString &objectName = {}, const QString &tag = {}) const;
    // Sizes the scroll area to its content, up to its limit; called once everything is added.
    void finish() const;
};
// The scrolling body under a sparkle icon and the title.
AiDialogBody aiDialogBody(QDialog *dialog, const QString &title);

} // namespace kto
