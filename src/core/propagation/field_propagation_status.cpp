#include "propagation/field_propagation_status.h"

#include "model/codecs/export_data_config.h"
#include "model/codecs/find_replace_config.h"
#include "model/codecs/join_table_config.h"
#include "model/macro/macro_calling_config.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/task_configuration_check.h"
#include "propagation/task_rule_groups.h"

#include <QHash>
#include <QSet>

namespace kto {

namespace {

enum class Check { input, upstream, upstreamBySignatures, output };

const QString &complete() { return kFieldFlowComplete; }
const QString &needsAttention() { return kFieldFlowNeedsAttention; }

bool upstreamMatches(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks, bool bySignatures) {
    const RaruzazizTask *upstream = findTaskById(allTasks, task.inputConnections.first());
    if (!upstream)
        return true;
    if (bySignatures && upstream->type == QLatin1String("Append"))
        return FieldPropagationStatus::areFieldListsEqualByUniqueNames(task.getPrimaryInputFields(),
                                                                       upstream->getOutputFields());
    return FieldPropagationStatus::_areFieldListsEqual(task.getPrimaryInputFields(), upstream->getOutputFields());
}

QString runChecks(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks,
                  std::initializer_list<Check> checks) {
    for (Check check : checks) {
        switch (check) {
        case Check::input:
            if (task.inputConnections.isEmpty() || !task.hasInputFields())
                return needsAttention();
            break;
        case Check::upstream:
        case Check::upstreamBySignatures:
            if (!task.inputConnections.isEmpty() &&
                !upstreamMatches(task, allTasks, check == Check::upstreamBySignatures))
                return needsAttention();
            break;
        case Check::output:
            if (!task.hasOutputFields())
                return needsAttention();
            break;
        }
    }
    return complete();
}

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

bool holdsTable(const QList<RaruzazizTask> &allTasks, const QString &id) {
    return !id.isEmpty() && findTaskById(allTasks, id);
}

// Whether the step can be written at all: a Join or Find and Replace whose two tables are not both known
// (or a fuzzy join without an equality) fails its step, so it is marked before anything runs.
bool twoTableStepIsWritable(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks) {
    if (task.type == QLatin1String("Join Table")) {
        const std::optional<JoinTableConfig> config = JoinTableConfig::parse(task.inputData);
        return config && holdsTable(allTasks, config->primaryTaskId()) &&
               holdsTable(allTasks, config->secondaryTaskId()) && !joinHasFuzzyWithoutEquality(config->conditions());
    }
    FindReplaceConfig config = FindReplaceConfig::parse(task.inputData);
    QStringList inputs = task.inputConnections;
    if (inputs.isEmpty())
        for (const QString &id : {config.findTaskId(), config.replaceTaskId()})
            if (!id.isEmpty())
                inputs.append(id);
    const auto [findId, replaceId] = FindReplaceConfig::resolvePorts(config, inputs);
    config = config.copyWith(findId, replaceId);
    return config.isComplete() && holdsTable(allTasks, findId) && holdsTable(allTasks, replaceId);
}

} // namespace

QString FieldPropagationStatus::_determineFieldPropagationStatus(const RaruzazizTask &task,
                                                                 const QList<RaruzazizTask> &allTasks) {
    const QString &type = task.type;
    const auto is = [&type](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (type == QLatin1String(name))
                return true;
        return false;
    };
    using enum Check;
    // Connected or not, a task whose step cannot do its work keeps its mark until it is configured.
    if (TaskConfigurationCheck::lacksConfiguration(task))
        return needsAttention();
    if (is({"Open Table", "Import Data"}))
        return runChecks(task, allTasks, {output});
    if (is({"Sort Data", "Python", "Extract Data", "Running Totals", "Define Field", "Cleanse Fields", "Statistics",
            "Sample", "Comments"}))
        return runChecks(task, allTasks, {input, upstream, output});
    if (is({"Join Table", "Find and Replace"}))
        return task.incomingComparisonFields.isEmpty() && twoTableStepIsWritable(task, allTasks) ? complete()
                                                                                                 : needsAttention();
    if (ExportDataConfig::exportTaskLacksFolder(type, task.inputData))
        return needsAttention();
    if (is({"Export Data", "Export to Excel", "Export to Delimited", "Visualization"}))
        return !task.inputConnections.isEmpty() && task.hasInputFields() ? complete() : needsAttention();
    if (is({"Export to PNG", "Append"}))
        return task.inputConnections.isEmpty() ? needsAttention() : complete();
    if (is({"Duplicates", "Summarize", "Crosstab", "Unpivot", "Unique", "Text to Columns", "Flatten File", "Sequence"}))
        return runChecks(task, allTasks, {input, upstream});
    if (is({"Count", "Total"}))
        return runChecks(task, allTasks, {input, upstreamBySignatures, output});
    if (is({"Benford Analysis"})) {
        if (runChecks(task, allTasks, {input}) != complete() || blank(task.inputData))
            return needsAttention();
        return runChecks(task, allTasks, {upstream, output});
    }
    if (is({"Set Variable"})) {
        if (task.inputConnections.isEmpty())
            return complete();
        return task.hasInputFields() ? runChecks(task, allTasks, {upstream, output}) : needsAttention();
    }
    if (is({"Do Script", "Do SCRIPT", "Do Flow", "External Script"}))
        return complete();
    if (is({"Input"}))
        return task.hasOutputFields() || !blank(task.inputData) ? complete() : needsAttention();
    if (is({"Output"})) {
        if (task.inputConnections.isEmpty() || !task.hasInputFields() || hasFieldMismatch(task, allTasks))
            return needsAttention();
        return task.hasOutputFields() || !blank(task.inputData) ? complete() : needsAttention();
    }
    if (is({"Macro"}))
        return MacroCallingConfig::parse(task.inputData).hasMacro() ? complete() : needsAttention();
    return needsAttention();
}

void FieldPropagationStatus::updateTaskFieldPropagationStatus(RaruzazizTask &task,
                                                              const QList<RaruzazizTask> &allTasks) {
    const QString status = _determineFieldPropagationStatus(task, allTasks);
    if (status == task.fieldPropagationStatus)
        return;
    task.fieldPropagationStatus = status;
    propagationDebug(QStringLiteral("Updated field propagation status for ") + task.name + QStringLiteral(": ") +
                     status);
}

std::optional<QString> FieldPropagationStatus::emptySourceNote(const RaruzazizTask &task,
                                                               const QList<RaruzazizTask> &allTasks) {
    if (task.fieldPropagationStatus != kFieldFlowNeedsAttention || task.inputConnections.isEmpty() ||
        TaskRuleGroups::isMultiInputTask(task.type) || TaskRuleGroups::isVariableInputTask(task.type) ||
        TaskRuleGroups::ignoresUpstreamPropagatedFields(task.type) || task.hasInputFields())
        return std::nullopt;
    const RaruzazizTask *source = findTaskById(allTasks, task.inputConnections.first());
    if (!source || !source->getOutputFields().isEmpty())
        return std::nullopt;
    return QStringLiteral("%1 (%2) gives no fields, so this task has none to work with. Set up %1 first.")
        .arg(source->name, source->type);
}

bool FieldPropagationStatus::hasFieldMismatch(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks) {
    if (task.inputConnections.isEmpty() || TaskRuleGroups::ignoresUpstreamPropagatedFields(task.type))
        return false;
    const RaruzazizTask *upstream = findTaskById(allTasks, task.inputConnections.first());
    return !upstream || !_areFieldListsEqual(task.getPrimaryInputFields(), upstream->getOutputFields());
}

bool FieldPropagationStatus::_areFieldListsEqual(const FieldList &a, const FieldList &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const AclField &x = a.at(i);
        const AclField &y = b.at(i);
        if (x.name() != y.name() || normalizeAclFieldCategory(x.type()) != normalizeAclFieldCategory(y.type()) ||
            x.decimals() != y.decimals())
            return false;
    }
    return true;
}

QString FieldPropagationStatus::_fieldSignature(const AclField &field) {
    // An absent decimals value gets a mark that no number can take.
    const QString decimals = field.decimals() ? QString::number(*field.decimals()) : QStringLiteral("-");
    return field.name() + QLatin1Char(':') + normalizeAclFieldCategory(field.type()) + QLatin1Char(':') + decimals;
}

bool FieldPropagationStatus::areFieldListsEqualByUniqueNames(const FieldList &a, const FieldList &b) {
    QSet<QString> left, right;
    for (const AclField &field : a)
        left.insert(_fieldSignature(field));
    for (const AclField &field : b)
        right.insert(_fieldSignature(field));
    return left == right;
}

int FieldPropagationErrorManager::getFieldPropagationErrorCount(const QList<RaruzazizTask> &tasks) {
    return static_cast<int>(std::count_if(tasks.cbegin(), tasks.cend(), [](const RaruzazizTask &task) {
        return task.fieldPropagationStatus == kFieldFlowNeedsAttention;
    }));
}

bool FieldPropagationErrorManager::hasFieldPropagationErrors(const QList<RaruzazizTask> &tasks) {
    return getFieldPropagationErrorCount(tasks) > 0;
}

QStringList FieldPropagationErrorManager::describeFieldPropagationErrors(const QList<RaruzazizTask> &tasks) {
    const TaskIdIndexScope index(tasks);
    QStringList described;
    for (const RaruzazizTask &task : tasks)
        if (task.fieldPropagationStatus == kFieldFlowNeedsAttention) {
            const std::optional<QString> note = FieldPropagationStatus::emptySourceNote(task, tasks);
            described.append(QStringLiteral("%1 (%2)").arg(task.name, task.type) +
                             (note ? QStringLiteral(": ") + *note : QString()));
        }
    return described;
}

bool FieldPropagationErrorManager::showClearFieldErrorsDialog(ClearFieldErrorsConfirmation &confirmation,
                                                              const QStringList &tasks) {
    return !tasks.isEmpty() && confirmation.confirmClearFieldErrors(tasks);
}

std::optional<QString> FieldPropagationErrorManager::clearAllFieldPropagationErrors(
    QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
    const std::function<void(RaruzazizTask &)> &loadTableFields,
    const std::function<bool(const RaruzazizTask &)> &mayReadImportSource) {
    propagationDebug(QStringLiteral("Clearing field propagation errors..."));
    try {
        FieldPropagationManager::reconcileWorkflowFieldPropagation(tasks, connections, loadTableFields,
                                                                   mayReadImportSource);
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        propagationDiagnostic(QStringLiteral("Error clearing field propagation errors: ") + text);
        return text;
    }
    propagationDebug(QStringLiteral("Field propagation reconcile completed successfully."));
    return std::nullopt;
}

} // namespace kto
