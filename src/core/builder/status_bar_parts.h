#pragma once

// The builder status bar's content as a list of parts (project name, labelled values, separators, links
// and the field-error chip), computed from the page's state so the widget only draws it.

#include "builder/frame_menus.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

struct StatusBarPart {
    enum class Kind { projectName, labelValue, separator, emphasis, link, fieldErrorChip };
    // The colour of a labelled value, by the kind of the open item.
    enum class ValueColor { none, purple, green, blue, orange, teal, red };
    Kind kind = Kind::labelValue;
    QString label;
    QString value;
    ValueColor color = ValueColor::none;
    FrameCommand command = FrameCommand::none; // for links and the chip
    QString detail;                            // what the part stands for, shown when the pointer rests on it

    bool operator==(const StatusBarPart &other) const = default;
};

struct StatusBarInputs {
    AppMode mode = AppMode::Quindle;
    UiViewMode view = UiViewMode::blank;
    std::optional<QString> aclProjectName;
    std::optional<QString> ktoProjectName;
    std::optional<QString> currentFlowName; // also a macro's name in the macro editor
    std::optional<QString> currentAclScriptName;
    bool hasSqlScript = false;
    std::optional<QString> sqlScriptName; // the open script row's "name"
    std::optional<QString> currentTableName;
    std::optional<QString> currentLog;
    std::optional<QString> currentVisualizationName; // none while not stored yet
    int tasksNeedingAttention = 0;
    QString fieldErrorDetail; // what those tasks are (fieldErrorChipDetail)
    // The open ACL project's file name as it stands on disk ("Payables.ACL"); none: the name and ".acl".
    std::optional<QString> aclProjectFileName;
    // While a run goes on: the step that runs and how far its statement is (see runProgressText).
    std::optional<QString> runProgress;
};

QList<StatusBarPart> statusBarParts(const StatusBarInputs &in);
// "1 Field Error", "3 Field Errors".
QString fieldErrorChipText(int count);
int countTasksNeedingAttention(const QList<RaruzazizTask> &tasks);
// What the chip's field errors are: how many tasks of which types, what a field error is, and what a click does.
QString fieldErrorChipDetail(const QList<RaruzazizTask> &tasks);
// The window title: "Korvel Zivavador - " and the open ACL project's name, or "Korvel Zivavador" alone
// when there is none or it is empty (a Korvel project never names the title).
QString builderWindowTitle(const std::optional<QString> &aclProjectName);

} // namespace kto
