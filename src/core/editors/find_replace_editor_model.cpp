/*
 * Edits a find-and-replace configuration that is held as one value, cfg_, and replaced by a
 * changed copy on each choice. The constructor parses the stored text, matches the find and
 * replace sides to the task's present connections, and loads the fields of both sides. The name
 * lists offered to the user mix stored choices with those fields. save() checks the connections
 * first and completeness second, then returns the encoded configuration.
 */
#include "editors/find_replace_editor_model.h"

namespace kto {

namespace {

// Names are trimmed, blanks are dropped and the first occurrence keeps its place, so callers set
// the priority by the order in which they join their lists. The comparison is case-sensitive:
// "City" and "city" both stay.
QStringList uniqueNames(const QStringList &names) {
    QStringList unique;
    for (const QString &name : names) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && !unique.contains(trimmed))
            unique.append(trimmed);
    }
    return unique;
}

QStringList namesOf(const FieldList &fields) {
    QStringList names;
    for (const AclField &field : fields)
        names.append(field.name());
    return names;
}

} // namespace

FindReplaceEditorModel::FindReplaceEditorModel(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks)
    : title_(task.name), tasks_(allTasks), cfg_(FindReplaceConfig::parse(task.inputData)) {
    for (const QString &id : task.inputConnections)
        if (!id.trimmed().isEmpty())
            liveInputs_.append(id);
    // The stored ids may no longer fit the connections, so the resolved pair is written back to
    // cfg_ before the fields are loaded; the labels and the encoded text then name the same tasks
    // as the field lists.
    const auto [findId, replaceId] = FindReplaceConfig::resolvePorts(cfg_, task.inputConnections);
    if (findId != cfg_.findTaskId() || replaceId != cfg_.replaceTaskId())
        cfg_ = cfg_.copyWith(findId, replaceId);
    const auto handed = [&](const QString &id) {
        // inputFieldLists runs parallel to inputConnections but may be shorter. An id that is not
        // connected, or has no list at its position, yields an empty list, which sends fieldsFor()
        // to its fallback.
        const qsizetype position = task.inputConnections.indexOf(id);
        return position >= 0 && position < task.inputFieldLists.size() ? task.inputFieldLists.at(position)
                                                                       : FieldList();
    };
    findFields_ = fieldsFor(findId, handed(findId));
    replaceFields_ = fieldsFor(replaceId, handed(replaceId));
}

FieldList FindReplaceEditorModel::fieldsFor(const QString &id, const FieldList &handed) const {
    // Fields handed over with the connection win; the output fields of the task with that id are
    // used only when there are none. An unknown id ends with an empty list.
    if (!handed.isEmpty())
        return handed;
    for (const RaruzazizTask &candidate : tasks_)
        if (candidate.id == id)
            return candidate.getOutputFields();
    return {};
}

QString FindReplaceEditorModel::taskLabel(const QString &id) const {
    for (const RaruzazizTask &candidate : tasks_)
        if (candidate.id == id)
            return candidate.name;
    return id;
}

QStringList FindReplaceEditorModel::findFieldNames() const {
    QStringList names;
    if (!cfg_.findWithinField().isEmpty())
        names.append(cfg_.findWithinField());
    // With "City" stored and the input fields Name and City, the result is City, Name: the stored
    // name leads and its second occurrence is dropped.
    return uniqueNames(names + namesOf(findFields_));
}

QStringList FindReplaceEditorModel::replaceFieldNames() const {
    QStringList names;
    if (!cfg_.findValueField().isEmpty())
        names.append(cfg_.findValueField());
    if (!cfg_.replaceWithField().isEmpty())
        names.append(cfg_.replaceWithField());
    return uniqueNames(names + cfg_.appendFields() + namesOf(replaceFields_));
}

QString FindReplaceEditorModel::findModeLabel(FindReplaceFindMode mode) {
    switch (mode) {
    case FindReplaceFindMode::entire: return QStringLiteral("Entire field");
    case FindReplaceFindMode::anyPart: return QStringLiteral("Any part of field");
    case FindReplaceFindMode::beginning: return QStringLiteral("Beginning of field");
    }
    return {};
}

bool FindReplaceEditorModel::offersReplaceMultiple() const {
    // Replacing several matches is offered only when text is replaced and the match may lie in any
    // part of the field.
    return cfg_.replaceMode() == FindReplaceReplaceMode::replaceText && cfg_.findMode() == FindReplaceFindMode::anyPart;
}

void FindReplaceEditorModel::toggleAppendField(const QString &name) {
    QStringList fields = cfg_.appendFields();
    if (fields.contains(name))
        fields.removeAll(name);
    else
        fields.append(name);
    // The arguments of copyWith() are positional and the append fields come eleventh, so a change
    // in its parameter order must be carried over here and to the setters in the header.
    cfg_ = cfg_.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, fields);
}

TaskEditResult FindReplaceEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = cfg_.encode();
    return result;
}

TaskEditorSaveOutcome FindReplaceEditorModel::save() const {
    if (!hasTwoInputs())
        return TaskEditorSaveOutcome::refuse(QStringLiteral("Connect two inputs before configuring."));
    if (!cfg_.isComplete())
        return TaskEditorSaveOutcome::refuse(
            QStringLiteral("Select Find within, Find value, and a replace/append target."));
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
