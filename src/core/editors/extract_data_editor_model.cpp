/*
 * Splits a task's stored filter, selection and table name into separate editor choices, and joins
 * them again into the texts to store. The constructor does the splitting. The setters then change
 * the choices and keep Append from being combined with auto-numbering or a temporary view.
 * filterText(), selectionText() and resolvedOutputTableName() do the joining; currentValues()
 * gathers their results, and save() hands these on once the table name has passed its checks.
 */
#include "editors/extract_data_editor_model.h"

#include "acl/acl_table_names.h"
#include "sqlgen/extract_append.h"

#include <QRegularExpression>

namespace kto {

ExtractDataEditorModel::ExtractDataEditorModel(Inputs inputs) : inputs_(std::move(inputs)) {
    // The count runs to the next blank: "Age > 30 FIRSTX:50" gives firstCount_ "50" and leaves
    // "Age > 30" as the filter. Without the token, allRecords_ stays on and firstCount_ keeps its
    // default.
    static const QRegularExpression firstX(QStringLiteral("FIRSTX:([^\\s]+)"));
    QString filter = inputs_.storedFilter;
    if (const QRegularExpressionMatch match = firstX.match(filter);
        match.hasMatch() && !match.captured(1).trimmed().isEmpty()) {
        allRecords_ = false;
        firstCount_ = match.captured(1).trimmed();
        filter.remove(match.capturedStart(0), match.capturedLength(0));
        filter = filter.trimmed();
    }
    expression_ = stripExtractUiMarkers(filter);
    tempView_ = isExtractTempViewMode(inputs_.storedFilter);
    append_ = !tempView_ && isExtractAppendMode(inputs_.storedFilter);
    const QString stored = inputs_.storedOutputTable.trimmed();
    // A stored name equal to the task name counts as auto-numbering, just as an empty one does.
    const bool custom = !stored.isEmpty() && stored != inputs_.taskName;
    autoNumber_ = !custom;
    // Append needs a custom table name, so an append mark stored without one is dropped here.
    if (autoNumber_ || tempView_)
        append_ = false;
    outputTableName_ = custom ? stored : QString();
    if (!inputs_.storedSelection.isEmpty()) {
        selection_ = inputs_.storedSelection.split(QLatin1Char(','));
        allFields_ = false;
    }
}

void ExtractDataEditorModel::setAllFields(bool on) {
    allFields_ = on;
    selection_.clear();
}

FieldList ExtractDataEditorModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputs_.inputFields)
        if (!selection_.contains(field.name()))
            available.append(field);
    return available;
}

void ExtractDataEditorModel::addField(const QString &name) {
    if (!selection_.contains(name))
        selection_.append(name);
}

void ExtractDataEditorModel::removeField(const QString &name) { selection_.removeAll(name); }

void ExtractDataEditorModel::selectAll() {
    selection_.clear();
    for (const AclField &field : inputs_.inputFields)
        selection_.append(field.name());
}

void ExtractDataEditorModel::deselectAll() { selection_.clear(); }

void ExtractDataEditorModel::moveField(int from, int to) {
    // This also returns on an empty list, where the upper bound of the clamp below would be -1.
    if (from < 0 || from >= selection_.size())
        return;
    // The target is a gap counted before the row is taken out, so a move down shifts by one: in A,
    // B, C, D, moving 0 to 2 becomes move(0, 1) and gives B, A, C, D.
    if (to > from)
        --to;
    to = std::clamp(to, 0, int(selection_.size()) - 1);
    selection_.move(from, to);
}

QString ExtractDataEditorModel::fieldType(const QString &name) const {
    for (const AclField &field : inputs_.inputFields)
        if (field.name() == name)
            return field.type();
    return QStringLiteral("Unknown");
}

void ExtractDataEditorModel::setAutoNumber(bool on) {
    autoNumber_ = on;
    if (on)
        append_ = false;
}

void ExtractDataEditorModel::setAppend(bool on) {
    if (tempView_)
        return;
    append_ = on;
    if (on)
        autoNumber_ = false;
}

void ExtractDataEditorModel::setTempView(bool on) {
    tempView_ = on;
    if (on)
        append_ = false;
}

QString ExtractDataEditorModel::filterText() const {
    QString text = expression_.trimmed();
    if (!allRecords_ && !firstCount_.trimmed().isEmpty()) {
        // The reader takes the token up to the next blank, so the count is written trimmed.
        const QString token = QStringLiteral("FIRSTX:") + firstCount_.trimmed();
        text = text.isEmpty() ? token : text + QLatin1Char(' ') + token;
    }
    // Outside quindleMode both flags are false; inside it a temporary view rules out Append.
    const bool viewMode = inputs_.quindleMode && tempView_;
    const bool appendMode = inputs_.quindleMode && !viewMode && !autoNumber_ && append_;
    return setExtractTempViewMode(setExtractAppendMode(text, appendMode), viewMode);
}

QString ExtractDataEditorModel::selectionText() const {
    // An empty text reads back as all fields, because the constructor switches allFields_ off only
    // for a non-empty stored selection.
    return allFields_ ? QString() : selection_.join(QLatin1Char(','));
}

QString ExtractDataEditorModel::resolvedOutputTableName() const {
    // The typed name stays in outputTableName_ while auto-numbering is on, so switching that off
    // brings it back.
    return autoNumber_ ? QString() : outputTableName_.trimmed();
}

TaskEditResult ExtractDataEditorModel::currentValues() const {
    return {.title = inputs_.taskName,
            .configuration = selectionText(),
            .filter = filterText(),
            .outputTableName = resolvedOutputTableName()};
}

TaskEditorSaveOutcome ExtractDataEditorModel::save() const {
    if (inputs_.showOutputTableSection && !autoNumber_ && outputTableName_.trimmed().isEmpty()) {
        const bool appending = inputs_.quindleMode && append_ && !tempView_;
        return TaskEditorSaveOutcome::refuse(
            appending ? QStringLiteral("Enter a table name to append to.")
                      : QStringLiteral("Enter an output table name, or turn auto-numbering on."));
    }
    // The naming rules are checked only outside quindleMode, and only for a name that will be
    // used.
    if (!inputs_.quindleMode && !autoNumber_)
        if (const std::optional<QString> problem = aclTableNameProblem(outputTableName_))
            return TaskEditorSaveOutcome::refuse(*problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

QVariantMap ExtractDataEditorModel::captureForViewTables() const {
    return {{QStringLiteral("name"), inputs_.taskName.trimmed()},
            {QStringLiteral("filter"), filterText()},
            {QStringLiteral("selectedFields"), selection_},
            {QStringLiteral("useFieldSelection"), !allFields_}};
}

} // namespace kto
