#include "widgets/popup_menu.h"

#include "theme/theme_helper.h"

#include <QAction>
#include <QStyleOptionMenuItem>

namespace kto {

namespace {
const char *const kDestructive = "kto_destructive";
}

void PopupMenu::markDestructive(QAction *action) { action->setProperty(kDestructive, true); }

void PopupMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const {
    QMenu::initStyleOption(option, action);
    if (!action || !action->isEnabled() || !action->property(kDestructive).toBool())
        return;
    // Styles differ in which role they paint a label with; the highlighted row keeps its own contrast.
    const QColor red = ThemeHelper::getErrorColor();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            option->palette.setColor(group, role, red);
}

} // namespace kto
