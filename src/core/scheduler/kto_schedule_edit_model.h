#pragma once

#include "scheduler/kto_scheduled_task.h"
#include "scheduler/kto_scheduler_project_catalog.h"

#include <QSet>

namespace kto {

// The schedule editor's state without its widgets: what each field holds, how a change of type or a
// loaded catalogue moves the selection, and the definition that Save builds.
class KtoScheduleEditModel {
public:
    // A new entry, optionally preset to one flow or script.
    KtoScheduleEditModel(const QString &projectPath, const std::optional<KtoScheduleItemType> &initialItemType = {},
                         const std::optional<QString> &initialItemName = {}, const QDate &today = QDate::currentDate());
    // An existing entry; `projectPath` serves when the entry names none.
    KtoScheduleEditModel(const KtoScheduledTaskInfo &existing, const QString &projectPath,
                         const QDate &today = QDate::currentDate());

    bool editsExisting() const { return existing_.has_value(); }
    const std::optional<KtoScheduledTaskInfo> &existing() const { return existing_; }
    QString title() const {
        return editsExisting() ? QStringLiteral("Edit scheduled task") : QStringLiteral("Add scheduled task");
    }

    QString taskName;
    QString projectPath;
    QString dayOfMonthText = QStringLiteral("1");
    QString repeatText;
    bool repeatInHours = false; // the unit: minutes unless hours
    QString stopAfterText;
    KtoScheduleType scheduleType = KtoScheduleType::daily; // daily, weekly or monthly
    QDate startDate;
    QTime startTime = QTime(8, 0);
    QSet<int> weekdays{1};
    bool enabled = true;

    KtoScheduleItemType itemType() const { return itemType_; }
    const std::optional<QString> &selectedItemName() const { return selectedItemName_; }
    const ScheduleCatalogNames &catalog() const { return catalog_; }
    // The names the item dropdown offers: flows or scripts, by the item type.
    const QStringList &itemNames() const;

    // What the editor says of the chosen flow or script when a model made it and it has not yet run once in
    // this project: its scheduled runs will be refused. None otherwise.
    std::optional<QString> unreviewedWarning() const;

    // Keeps the selection when the new type has that name, else takes its first name (or none).
    void setItemType(KtoScheduleItemType type);
    void selectItem(const QString &name) { selectedItemName_ = name; }
    // New catalogue names; a selection that is not among them becomes the first name.
    void setCatalog(const ScheduleCatalogNames &names);
    // Whether the project field names a .kto file at all (otherwise the lists are emptied).
    bool projectLooksLikeKto() const;
    void clearCatalog() { catalog_ = {}; }
    void toggleWeekday(int day);

    // The definition Save writes, or the message that stops it. `now` for the one-time check.
    struct SaveRequest {
        std::optional<KtoScheduledTaskDefinition> definition;
        QString message;
    };
    SaveRequest buildDefinition(const QString &executable, const QDateTime &now = QDateTime::currentDateTime()) const;

private:
    void moveSelectionIntoList();

    std::optional<KtoScheduledTaskInfo> existing_;
    KtoScheduleItemType itemType_ = KtoScheduleItemType::flow;
    std::optional<QString> selectedItemName_;
    ScheduleCatalogNames catalog_;
};

} // namespace kto
