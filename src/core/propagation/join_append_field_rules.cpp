// Join Table and Append output fields, and how fields arriving from upstream are stored on a task.
#include "model/codecs/join_table_config.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/output_field_names.h"
#include "propagation/task_rule_groups.h"

#include <algorithm>

namespace kto {

using namespace field_rules;

namespace {

// Positions in inputFieldLists follow inputConnections, but the list may be shorter; a missing
// position, -1 included, reads as no fields.
FieldList inputListAt(const RaruzazizTask &task, qsizetype index) {
    return index >= 0 && index < task.inputFieldLists.size() ? task.inputFieldLists.at(index) : FieldList{};
}

// Pads with empty lists up to `index`, so a later input can arrive before an earlier one. The
// index must not be negative; callers check that first.
void storeInputListAt(RaruzazizTask &task, qsizetype index, const FieldList &fields) {
    while (task.inputFieldLists.size() <= index)
        task.inputFieldLists.append(FieldList{});
    task.inputFieldLists[index] = fields;
}

// Stores the fields twice, by position and by source task id, so that both views of this input
// agree.
void acceptIncoming(RaruzazizTask &task, qsizetype index, const QString &sourceTaskId, const FieldList &fields) {
    storeInputListAt(task, index, fields);
    if (!task.inputFields)
        task.inputFields.emplace();
    task.inputFields->insert(sourceTaskId, fields);
}

// Names of one side: split at ",", empty names dropped, not trimmed.
QStringList sideNames(const QString &text) { return text.split(QLatin1Char(','), Qt::SkipEmptyParts); }

} // namespace

// Puts out the selected primary fields, then the secondary ones, then the match scores. Without
// inputs, connections, a readable configuration or a field selection the result is empty.
FieldList FieldPropagationRules::_calculateJoinTableOutputFields(const RaruzazizTask &task) {
    if (task.inputFieldLists.isEmpty() || task.inputConnections.isEmpty() || task.inputData.isEmpty())
        return {};
    const std::optional<JoinTableConfig> config = JoinTableConfig::parse(task.inputData);
    if (!config || !config->hasFieldSelection())
        return {};
    // The sides are found by task id, so the order in which inputs were connected does not matter.
    // An id that is not connected gives -1, and that side adds nothing.
    const qsizetype primaryIndex = task.inputConnections.indexOf(config->primaryTaskId());
    const qsizetype secondaryIndex = task.inputConnections.indexOf(config->secondaryTaskId());
    OutputBuilder out;
    // A selected name that its side lacks still gets a field, of type Unknown, so the selection
    // keeps its length and order. The field is returned as a copy because the list passed in may
    // be a temporary.
    const auto selected = [](const FieldList &side, const QString &name) {
        const AclField *found = findField(side, name);
        return found ? *found : AclField(name, QStringLiteral("Unknown"), 0, 0, 0);
    };
    if (primaryIndex >= 0)
        for (const QString &name : sideNames(config->primaryFields()))
            out.add(selected(inputListAt(task, primaryIndex), name));
    if (secondaryIndex >= 0) {
        // The lookup uses the original name and only the result is renamed. out.names() is taken
        // anew for each field, so the new name is chosen with the secondary fields added before it
        // in view.
        const FieldList secondary = inputListAt(task, secondaryIndex);
        for (const QString &name : sideNames(config->secondaryFields()))
            out.add(rebuilt(selected(secondary, name), joinSecondaryOutputName(name, out.names())));
    }
    QSet<QString> taken = out.nameSet();
    for (const QString &name : joinMatchScoreOutputNames(config->conditions(), taken))
        out.add(AclField(name, QStringLiteral("Numeric"), 0, 12, 4));
    return out.fields();
}

FieldList FieldPropagationRules::_calculateAppendOutputFields(const RaruzazizTask &task) {
    if (task.type != QLatin1String("Append") || task.inputFieldLists.isEmpty())
        return {};
    // Unites the inputs by name; where two share a name, the earlier input decides type and
    // length. Inputs B, A and A, C give A, B, C after sorting.
    OutputBuilder out;
    for (const FieldList &list : task.inputFieldLists)
        for (const AclField &field : list)
            out.addIfNew(field);
    const QStringList parts = task.inputData.split(QLatin1Char('|'));
    if (parts.size() >= 2 && parts.at(1).trimmed() == QLatin1String("SOURCETABLE"))
        out.addIfNew(AclField(QStringLiteral("SOURCETABLE"), QStringLiteral("Character"), 0, 50));
    // SOURCETABLE is sorted in with the rest, so it need not come last: the comparison goes by
    // character code, which puts upper case before lower case.
    FieldList fields = out.fields();
    std::stable_sort(fields.begin(), fields.end(),
                     [](const AclField &a, const AclField &b) { return a.name() < b.name(); });
    return fields;
}

// Ignores order, type and decimals. The sizes are compared before the sets, so A, A, B does not
// match A, B.
bool FieldPropagationRules::_fieldNamesMatchAsSet(const FieldList &a, const FieldList &b) {
    if (a.size() != b.size())
        return false;
    QSet<QString> left, right;
    for (const AclField &field : a)
        left.insert(field.name());
    for (const AclField &field : b)
        right.insert(field.name());
    return left == right;
}

// Stores arriving fields without silently replacing a differing set of names. With A, B held, an
// arriving B, A replaces them, while A, C is set aside for comparison and the task is marked as
// needing attention.
void FieldPropagationRules::smartSetIncomingFields(RaruzazizTask &task, const QString &sourceTaskId,
                                                   const FieldList &incoming) {
    if (TaskRuleGroups::ignoresUpstreamPropagatedFields(task.type))
        return;
    if (TaskRuleGroups::isMultiInputTask(task.type)) {
        const qsizetype index = task.inputConnections.indexOf(sourceTaskId);
        if (index < 0)
            return;
        const FieldList held = inputListAt(task, index);
        if (held.isEmpty() || FieldPropagationStatus::_areFieldListsEqual(held, incoming)) {
            acceptIncoming(task, index, sourceTaskId, incoming);
        } else if (_fieldNamesMatchAsSet(held, incoming)) {
            // The names agree, so only order or details changed; the new fields are taken and an
            // earlier set kept for comparison is dropped.
            acceptIncoming(task, index, sourceTaskId, incoming);
            task.incomingComparisonFields.remove(sourceTaskId);
        } else {
            task.incomingComparisonFields.insert(sourceTaskId, incoming);
            task.fieldPropagationStatus = kFieldFlowNeedsAttention;
        }
        return;
    }
    if (TaskRuleGroups::isVariableInputTask(task.type)) {
        task.clearInputFieldLists(); // the rebuild needs all tasks: setIncomingFields
        return;
    }
    // With one input, the first arrival becomes the input fields; later ones are only kept for
    // comparison, and the fields in use stay.
    if (task.getPrimaryInputFields().isEmpty())
        task.setPrimaryInputFields(incoming);
    else
        task.incomingComparisonFields.insert(sourceTaskId, incoming);
}

// Unlike smartSetIncomingFields, overwrites what the task holds without comparing and sets no
// status.
void FieldPropagationRules::setIncomingFields(RaruzazizTask &task, const QString &sourceTaskId,
                                              const FieldList &incoming, const QList<RaruzazizTask> &allTasks) {
    if (TaskRuleGroups::ignoresUpstreamPropagatedFields(task.type))
        return;
    if (TaskRuleGroups::isMultiInputTask(task.type)) {
        const qsizetype index = task.inputConnections.indexOf(sourceTaskId);
        if (index >= 0)
            storeInputListAt(task, index, incoming);
        return;
    }
    if (TaskRuleGroups::isVariableInputTask(task.type)) {
        // Rebuilds from the upstream tasks instead of `incoming`. Sources without output are left
        // out, so positions here need not match inputConnections: if the first of two has none,
        // the second's fields stand at index 0.
        QList<FieldList> lists;
        for (const QString &id : task.inputConnections)
            if (const RaruzazizTask *upstream = findTaskById(allTasks, id); upstream && upstream->hasOutputFields())
                lists.append(upstream->getOutputFields());
        task.inputFieldLists = lists;
        return;
    }
    task.setPrimaryInputFields(incoming);
}

void FieldPropagationRules::rebuildJoinTableInputFieldLists(RaruzazizTask &task, const QList<RaruzazizTask> &allTasks) {
    if (!TaskRuleGroups::isMultiInputTask(task.type))
        return;
    QList<FieldList> lists;
    QMap<QString, FieldList> byId;
    for (const QString &id : task.inputConnections) {
        const RaruzazizTask *upstream = findTaskById(allTasks, id);
        // A missing source or one without output gets an empty list as placeholder. Dropping it
        // would shift the later lists away from their connections, by which the join finds its
        // sides.
        const FieldList fields = upstream && upstream->hasOutputFields() ? upstream->getOutputFields() : FieldList{};
        lists.append(fields);
        byId.insert(id, fields);
    }
    task.inputFieldLists = lists;
    task.inputFields = byId;
}

// Looks at the two sources alone, not at the join's own configuration: both must exist in
// `allTasks` and have output fields.
bool FieldPropagationRules::isJoinTaskComplete(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks) {
    if (task.type != QLatin1String("Join Table") || task.inputConnections.size() != 2)
        return false;
    return std::all_of(task.inputConnections.cbegin(), task.inputConnections.cend(), [&allTasks](const QString &id) {
        const RaruzazizTask *upstream = findTaskById(allTasks, id);
        return upstream && !upstream->getOutputFields().isEmpty();
    });
}

} // namespace kto
