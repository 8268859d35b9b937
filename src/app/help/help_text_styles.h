#pragma once

// The text styles of the help dialogs, from the current theme, and a column that help texts are added
// to one element at a time.

#include "model/settings/app_mode.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace kto {

struct HelpTextStyle {
    QFont font;
    QColor color;
};

HelpTextStyle helpBodyStyle();
HelpTextStyle helpSectionTitleStyle();
HelpTextStyle helpSubSectionTitleStyle();
HelpTextStyle helpBoldInlineStyle();

// One bullet: "• ", the lead in bold, then the body (which brings its own separator, ": " or " — ").
QLabel *helpBulletLine(const QString &body, const QString &boldLead);

// The column of a help dialog.
class HelpColumn {
public:
    explicit HelpColumn(QVBoxLayout *layout) : layout_(layout) {}
    QLabel *text(const QString &text, const HelpTextStyle &style = helpBodyStyle());
    QLabel *italic(const QString &text, int pixelSize = 14);
    // A heading with its space before (16) and after (6).
    QLabel *section(const QString &title, int spaceBefore = 16, int pixelSize = 0);
    QLabel *subSection(const QString &title, int pixelSize = 0);
    void bullet(const QString &boldLead, const QString &body);
    // Plain "• " lines.
    void bullets(const QStringList &lines);
    void space(int pixels);
    QVBoxLayout *layout() const { return layout_; }

private:
    QVBoxLayout *layout_;
};

// The "Tasks" section: every task type the mode offers, in ribbon order, with its icon, its text for the
// mode and an example.
void buildTaskHelpSection(HelpColumn &column, AppMode mode);

} // namespace kto
