#include "scheduler/kto_schedule_edit_model.h"

#include <QFileInfo>
#include <algorithm>

namespace kto {

namespace {

std::optional<int> integerOf(const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

KtoScheduleEditModel::KtoScheduleEditModel(const QString &path,
                                           const std::optional<KtoScheduleItemType> &initialItemType,
                                           const std::optional<QString> &initialItemName, const QDate &today)
    : projectPath(path), startDate(today) {
    if (initialItemType)
        itemType_ = *initialItemType;
    if (initialItemName && !initialItemName->trimmed().isEmpty())
        selectedItemName_ = initialItemName->trimmed();
}

KtoScheduleEditModel::KtoScheduleEditModel(const KtoScheduledTaskInfo &task, const QString &path, const QDate &today)
    : projectPath(path), startDate(today), existing_(task) {
    taskName = task.taskName;
    if (task.projectPath && !task.projectPath->isEmpty())
        projectPath = *task.projectPath;
    itemType_ = task.itemType.value_or(KtoScheduleItemType::flow);
    selectedItemName_ = task.itemName;
    enabled = task.enabled;
    if (task.scheduleType) {
        const KtoScheduleType type = *task.scheduleType;
        scheduleType =
            type == KtoScheduleType::weekly || type == KtoScheduleType::monthly ? type : KtoScheduleType::daily;
    }
    if (const auto start = task.parsedStartAt()) {
        startDate = start->first;
        startTime = start->second;
    }
    if (!task.daysOfWeek.isEmpty())
        weekdays = QSet<int>(task.daysOfWeek.cbegin(), task.daysOfWeek.cend());
    if (task.dayOfMonth)
        dayOfMonthText = QString::number(*task.dayOfMonth);
    if (task.repeatEveryHours && *task.repeatEveryHours >= 1) {
        repeatText = QString::number(*task.repeatEveryHours);
        repeatInHours = true;
    } else if (task.repeatEveryMinutes && *task.repeatEveryMinutes > 0) {
        repeatText = QString::number(*task.repeatEveryMinutes);
        repeatInHours = false;
    }
    if (task.repetitionDurationHours && *task.repetitionDurationHours > 0)
        stopAfterText = QString::number(*task.repetitionDurationHours);
}

const QStringList &KtoScheduleEditModel::itemNames() const {
    return itemType_ == KtoScheduleItemType::script ? catalog_.scripts : catalog_.flows;
}

std::optional<QString> KtoScheduleEditModel::unreviewedWarning() const {
    const bool script = itemType_ == KtoScheduleItemType::script;
    const QStringList &unreviewed = script ? catalog_.unreviewedScripts : catalog_.unreviewedFlows;
    if (!selectedItemName_)
        return std::nullopt;
    if (script && !unreviewed.contains(*selectedItemName_))
        if (const auto reached = catalog_.reachingUnreviewed.constFind(*selectedItemName_);
            reached != catalog_.reachingUnreviewed.constEnd())
            return QStringLiteral("This script runs the AI assistant's ") + *reached +
                   QStringLiteral(" through DO SCRIPT or DO FLOW, which has not run yet in this project. Its scheduled "
                                  "runs will be refused until that one has run once from ") +
                   (reached->startsWith(QLatin1String("flow")) ? QStringLiteral("the builder.")
                                                               : QStringLiteral("its editor."));
    if (!unreviewed.contains(*selectedItemName_))
        return std::nullopt;
    if ((script ? catalog_.withdrawnScripts : catalog_.withdrawnFlows).contains(*selectedItemName_))
        return (script ? QStringLiteral("This script holds SQL from an AI answer that")
                       : QStringLiteral("This flow was proposed by the AI assistant and")) +
               QStringLiteral(" has run in this project, but its approval was taken back because its files were not "
                              "where they were when it was reviewed. Its scheduled runs will be refused until it has "
                              "run once more from ") +
               (script ? QStringLiteral("its editor, where the statements that change something are shown for your "
                                        "confirmation.")
                       : QStringLiteral("the builder, where its tasks that act outside the project are shown for "
                                        "your confirmation."));
    return script ? QStringLiteral("This script holds SQL from an AI answer that has not run yet in this project. "
                                   "Its scheduled runs will be refused until it has run once from its editor, where "
                                   "the statements that change something are shown for your confirmation.")
                  : QStringLiteral("This flow was proposed by the AI assistant and has not run yet in this project. "
                                   "Its scheduled runs will be refused until it has run once from the builder, where "
                                   "its tasks that act outside the project are shown for your confirmation.");
}

void KtoScheduleEditModel::setItemType(KtoScheduleItemType type) {
    itemType_ = type;
    const QStringList &names = itemNames();
    if (!selectedItemName_ || !names.contains(*selectedItemName_))
        selectedItemName_ = names.isEmpty() ? std::nullopt : std::optional<QString>(names.first());
}

void KtoScheduleEditModel::moveSelectionIntoList() {
    const QStringList &names = itemNames();
    if (selectedItemName_ && !names.contains(*selectedItemName_))
        selectedItemName_ = names.isEmpty() ? std::nullopt : std::optional<QString>(names.first());
    else if (!selectedItemName_ && !names.isEmpty())
        selectedItemName_ = names.first();
}

void KtoScheduleEditModel::setCatalog(const ScheduleCatalogNames &names) {
    catalog_ = names;
    moveSelectionIntoList();
}

bool KtoScheduleEditModel::projectLooksLikeKto() const {
    const QString path = projectPath.trimmed();
    return !path.isEmpty() && path.toLower().endsWith(QLatin1String(".kto"));
}

void KtoScheduleEditModel::toggleWeekday(int day) {
    if (weekdays.contains(day))
        weekdays.remove(day);
    else
        weekdays.insert(day);
}

KtoScheduleEditModel::SaveRequest KtoScheduleEditModel::buildDefinition(const QString &executable,
                                                                        const QDateTime &now) const {
    const QString path = projectPath.trimmed();
    if (!QFileInfo::exists(path))
        return {std::nullopt, QStringLiteral("Project file not found:\n") + path};
    KtoScheduledTaskDefinition d;
    if (const auto repeat = integerOf(repeatText); repeat && *repeat >= 1)
        (repeatInHours ? d.repeatEveryHours : d.repeatEveryMinutes) = *repeat;
    if (const auto stopAfter = integerOf(stopAfterText); stopAfter && *stopAfter >= 1)
        d.repetitionDurationHours = *stopAfter;
    d.taskName = taskName.trimmed();
    d.executable = executable;
    d.projectPath = path;
    d.itemType = itemType_;
    d.itemName = selectedItemName_.value_or(QString());
    d.scheduleType = scheduleType;
    d.startDate = startDate;
    d.startTime = startTime;
    d.enabled = enabled;
    d.daysOfWeek = QList<int>(weekdays.cbegin(), weekdays.cend());
    std::sort(d.daysOfWeek.begin(), d.daysOfWeek.end());
    d.dayOfMonth = integerOf(dayOfMonthText);
    if (const auto problem = d.validate(now))
        return {std::nullopt, *problem};
    return {d, {}};
}

} // namespace kto
