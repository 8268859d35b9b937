#include "builder/flow_group_settings.h"

#include "builder/builder_flow.h"
#include "model/task_type.h"
#include "sqlgen/extract_append.h"

namespace kto {

namespace {

QString tableOf(const RaruzazizTask &task) {
    const QString out = task.outputTableName.trimmed();
    return out.isEmpty() ? task.name.trimmed() : out;
}

} // namespace

FlowGroupDialogInputs flowGroupDialogInputs(const BuilderFlow &flow, const QStringList &memberTaskIds,
                                            const std::optional<FlowGroupConfig> &existing, qint64 nowMs) {
    FlowGroupDialogInputs inputs;
    const QSet<QString> members(memberTaskIds.cbegin(), memberTaskIds.cend());

    QSet<QString> feeders;
    for (const TaskConnection &connection : flow.connections)
        if (members.contains(connection.targetTaskId) && !members.contains(connection.sourceTaskId))
            feeders.insert(connection.sourceTaskId);
    const RaruzazizTask *upstream = feeders.size() == 1 ? flow.task(*feeders.cbegin()) : nullptr;
    QString driverTable = upstream ? tableOf(*upstream) : (existing ? existing->driverTable.trimmed() : QString());
    if (!driverTable.isEmpty())
        inputs.driverTable = driverTable;
    if (upstream)
        for (const AclField &field : upstream->getOutputFields())
            if (!field.name().trimmed().isEmpty())
                inputs.driverColumns << field.name();

    QSet<QString> seenTables;
    for (const RaruzazizTask &task : flow.tasks) {
        if (!members.contains(task.id) || task.type != QLatin1String("Extract Data") ||
            !isExtractAppendMode(task.filter))
            continue;
        const QString table = tableOf(task);
        if (table.isEmpty() || seenTables.contains(table))
            continue;
        seenTables.insert(table);
        inputs.appendTargets << FlowGroupAppendClearTarget{task.name, table};
    }

    if (existing) {
        inputs.initial = *existing;
    } else {
        inputs.isNew = true;
        inputs.initial.id = QStringLiteral("grp_") + QString::number(nowMs);
        inputs.initial.name = QStringLiteral("Loop");
        inputs.initial.memberTaskIds = memberTaskIds;
        inputs.initial.driverTable = driverTable;
        for (const FlowGroupAppendClearTarget &target : inputs.appendTargets)
            inputs.initial.clearAppendTables << target.tableName;
    }
    return inputs;
}

FlowGroupSettingsModel::FlowGroupSettingsModel(FlowGroupDialogInputs inputs) : inputs_(std::move(inputs)) {
    name = inputs_.initial.name;
    loopMode = inputs_.initial.loopMode;
    sourceColumn = inputs_.initial.sourceColumn.trimmed();
    if (!sourceColumn.isEmpty() && !inputs_.driverColumns.contains(sourceColumn))
        sourceColumn.clear(); // the field is no longer offered by the upstream task
    // A stored list names the tables switched on at the last save; a target missing from it was switched
    // off then or is new since. New targets start on, as they do for a new loop: clearing is the safe
    // default for an append target, or the first iteration appends to a previous run's rows.
    const QStringList &stored = inputs_.initial.clearAppendTables;
    for (const FlowGroupAppendClearTarget &target : inputs_.appendTargets)
        if (inputs_.isNew || stored.isEmpty() || stored.contains(target.tableName))
            clearAppendSelected.insert(target.tableName);
}

QString FlowGroupSettingsModel::title() const {
    return inputs_.isNew ? QStringLiteral("Create Loop") : QStringLiteral("Loop Settings");
}

QString FlowGroupSettingsModel::saveLabel() const { return inputs_.isNew ? QStringLiteral("Create") : QStringLiteral("Save"); }

QString FlowGroupSettingsModel::fieldLabel() const {
    return loopMode == MacroLoopMode::distinctRow ? QStringLiteral("Loop on field (unique values)")
                                                  : QStringLiteral("Loop on field (each row)");
}

QString FlowGroupSettingsModel::loopNote() const {
    return QStringLiteral("Runs the tasks in this loop up to 1000 times. Each iteration auto-filters the upstream table "
                          "into a temp (every row = one record; distinct = matching values), then sets \"") +
           kGroupLoopVariable + QStringLiteral("\" for F2 / paths.");
}

QString FlowGroupSettingsModel::formulaNote() const {
    return QStringLiteral("Optional: also use ") + (sourceColumn.isEmpty() ? QStringLiteral("Customer") : sourceColumn) +
           QStringLiteral(" = getvariable('") + kGroupLoopVariable + QStringLiteral("') or {{") + kGroupLoopVariable +
           QStringLiteral("}} in formulas / paths.");
}

std::variant<FlowGroupConfig, QString> FlowGroupSettingsModel::save() const {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        return QStringLiteral("Enter a loop name.");
    const bool looping = loopMode != MacroLoopMode::none;
    if (looping && sourceColumn.trimmed().isEmpty())
        return QStringLiteral("Select the upstream field to loop on.");
    const QString driverTable = inputs_.driverTable.value_or(inputs_.initial.driverTable).trimmed();
    if (looping && driverTable.isEmpty())
        return QStringLiteral("Connect an upstream task before enabling a loop.");
    FlowGroupConfig config = inputs_.initial;
    config.name = trimmedName;
    config.loopMode = loopMode;
    config.sourceColumn = looping ? sourceColumn.trimmed() : QString();
    config.driverTable = looping ? driverTable : QString();
    config.clearAppendTables.clear();
    if (looping)
        for (const FlowGroupAppendClearTarget &target : inputs_.appendTargets)
            if (clearAppendSelected.contains(target.tableName))
                config.clearAppendTables << target.tableName;
    return config;
}

} // namespace kto
