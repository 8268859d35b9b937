#pragma once

#include <QMenu>

class QAction;

namespace kto {

// A popup menu whose destructive entries ("Delete") show their label in the theme's error colour, as
// their icon already does; a plain QMenu paints every label in the one text colour of its palette.
class PopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit PopupMenu(QWidget *parent = nullptr) : QMenu(parent) {}
    static void markDestructive(QAction *action);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};

} // namespace kto
