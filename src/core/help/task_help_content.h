#pragma once

// What the application says about each task type, and which task types each mode offers: the help
// texts, the ribbon order, the visibility rule and the ribbon tile tooltip.

#include "model/settings/app_mode.h"
#include "model/settings/ui_view_mode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct TaskHelpEntry {
    QString taskName;
    QString generalText;
    std::optional<QString> aclText;
    std::optional<QString> quindleText;
    QString exampleText;
};

// The 31 entries in their list order.
const QList<TaskHelpEntry> &taskHelpEntries();
std::optional<TaskHelpEntry> taskHelpEntry(const QString &taskName);
// The entry's text for the mode: the mode's own text, else the general one.
QString taskHelpModeText(const TaskHelpEntry &entry, AppMode mode);

// The 31 task names in ribbon order.
const QStringList &taskHelpRibbonOrder();
// The view does not change the answer.
bool isRibbonTaskVisibleForMode(const QString &taskName, AppMode mode, UiViewMode view);
QStringList ribbonTaskOrderVisible(AppMode mode);
// The name, a blank line and the mode text; the bare name without a help entry.
QString taskRibbonTooltipMessage(const QString &taskName, AppMode mode);

} // namespace kto
