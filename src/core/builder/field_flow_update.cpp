#include "builder/field_flow_update.h"

#include <QHash>
#include <QSet>

namespace kto {

namespace {

const RaruzazizTask *findTask(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

QSet<QString> namesOf(const FieldList &fields) {
    QSet<QString> names;
    for (const AclField &field : fields)
        names.insert(field.name());
    return names;
}

QString sourceLabel(const RaruzazizTask &source) {
    if (source.type == QLatin1String("Open Table") && !source.inputData.trimmed().isEmpty())
        return source.name + QStringLiteral(" (") + source.inputData + QLatin1Char(')');
    return source.name;
}

QString typeWithDecimals(const AclField &field) {
    return field.decimals() && *field.decimals() >= 1 ? field.type() + QStringLiteral("(%1)").arg(*field.decimals())
                                                      : field.type();
}

JoinFieldInputPlan inputPlan(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks, int index,
                             const QString &side) {
    JoinFieldInputPlan plan;
    plan.heading = side;
    if (index >= task.inputConnections.size())
        return plan;
    plan.sourceId = task.inputConnections.at(index);
    const RaruzazizTask *source = findTask(tasks, plan.sourceId);
    if (!source) {
        plan.heading = side + QStringLiteral(": ") + side;
        return plan;
    }
    const QString label = sourceLabel(*source);
    plan.heading = side + QStringLiteral(": ") + (label.isEmpty() ? side : label);
    const FieldList current = index < task.inputFieldLists.size() ? task.inputFieldLists.at(index) : FieldList{};
    const FieldList proposed = task.incomingComparisonFields.contains(plan.sourceId)
                                   ? task.incomingComparisonFields.value(plan.sourceId)
                                   : source->getOutputFields();
    // Of two fields of one name the later stands.
    QHash<QString, AclField> currentByName, proposedByName;
    for (const AclField &field : current)
        currentByName.insert(field.name(), field);
    for (const AclField &field : proposed)
        proposedByName.insert(field.name(), field);
    QSet<QString> done;
    for (const AclField &field : current) {
        if (!proposedByName.contains(field.name()) || done.contains(field.name()))
            continue;
        done.insert(field.name());
        const AclField now = *currentByName.constFind(field.name());
        const AclField next = *proposedByName.constFind(field.name());
        if (now.type() == next.type() && now.decimals() == next.decimals())
            plan.unchanged << next;
        else
            plan.typeChanged << qMakePair(now, next);
    }
    for (const AclField &field : current)
        if (!proposedByName.contains(field.name()))
            plan.removed << field;
    for (const AclField &field : proposed)
        if (!currentByName.contains(field.name()))
            plan.added << field;
    return plan;
}

} // namespace

bool usesTwoInputFieldUpdate(const RaruzazizTask &task) {
    return task.type == QLatin1String("Join Table") || task.type == QLatin1String("Find and Replace");
}

FieldFlowUpdatePlan fieldFlowUpdatePlan(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks) {
    FieldFlowUpdatePlan plan;
    plan.current = task.getPrimaryInputFields();
    if (!task.inputConnections.isEmpty())
        if (const RaruzazizTask *source = findTask(tasks, task.inputConnections.first()))
            plan.proposed = source->getOutputFields();
    const QSet<QString> currentNames = namesOf(plan.current);
    const QSet<QString> proposedNames = namesOf(plan.proposed);
    for (const AclField &field : plan.current)
        (proposedNames.contains(field.name()) ? plan.matching : plan.removed) << field;
    for (const AclField &field : plan.proposed)
        if (!currentNames.contains(field.name()))
            plan.added << field;
    return plan;
}

QString fieldFlowTypeText(const AclField &field) {
    QString text = QStringLiteral(" (") + field.type();
    if (field.decimals())
        text += QStringLiteral(", %1 decimals").arg(*field.decimals());
    return text + QLatin1Char(')');
}

JoinFieldUpdatePlan joinFieldUpdatePlan(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks,
                                        bool quindleMode) {
    JoinFieldUpdatePlan plan;
    plan.intro = QStringLiteral("The incoming fields for \"") + task.name + QStringLiteral("\" have changed:");
    plan.first =
        inputPlan(task, tasks, 0, quindleMode ? QStringLiteral("Left Table") : QStringLiteral("Primary Table"));
    plan.second =
        inputPlan(task, tasks, 1, quindleMode ? QStringLiteral("Right Table") : QStringLiteral("Secondary Table"));
    return plan;
}

QString joinTypeChangedLine(const AclField &current, const AclField &proposed) {
    return QStringLiteral("• ") + proposed.name() + QStringLiteral(" (") + typeWithDecimals(current) +
           QStringLiteral(" → ") + typeWithDecimals(proposed) + QLatin1Char(')');
}

} // namespace kto
