/*
 * Turns fields, propagated variables and one session read into the sections a picker shows for a
 * search text. The constructor's inputs are enough for view to work; setSession then adds live
 * types, value previews and the session's own variables. A session read that failed carries its
 * message, which view shows when it has nothing else to list. view changes no state, so it can run
 * again for each new search text.
 */
#include "formula/field_variable_picker_model.h"

#include "variables/acl_set_variable_naming.h"
#include "variables/duckdb_variables.h"

#include <algorithm>

namespace kto {

namespace {

// Also the mark for "no value": view compares previews with it to leave the value out of the label
// and the tooltip.
const QString kNoPreview = QStringLiteral("—");

// Lower-cases only the text, so q must already be in lower case; an empty q matches everything.
bool has(const QString &text, const QString &q) { return text.toLower().contains(q); }

// Tests whether decimals are given, not whether they are above zero, so a field with 0 decimals
// still reads "0 decimals".
QString fieldTypeCell(const AclField &field) {
    return field.decimals()
               ? field.type() + QStringLiteral(", ") + QString::number(*field.decimals()) + QStringLiteral(" decimals")
               : field.type();
}

} // namespace

FieldVariablePickerSession FieldVariablePickerSession::read(DuckDbManager &manager, const QString &projectPath) {
    FieldVariablePickerSession session;
    try {
        // Uses the throwing read because readSessionVariables would swallow the reason. On failure
        // the variables stay empty and only the error is filled.
        session.variables = FormulaAutocompleteSource::readSessionVariablesOrThrow(manager, projectPath);
    } catch (const std::exception &error) {
        session.error = QString::fromUtf8(error.what());
    }
    return session;
}

// variables_ is copied from inputs_, which must be declared first so that it is initialised first;
// the parameter has been moved from by then.
FieldVariablePickerModel::FieldVariablePickerModel(Inputs inputs)
    : inputs_(std::move(inputs)), variables_(inputs_.variables) {}

void FieldVariablePickerModel::setSession(const FieldVariablePickerSession &session) {
    error_ = session.error;
    QHash<QString, QString> liveTypes;
    // Keys are trimmed and lower-cased, and rows with a blank type give no entry.
    for (const FormulaSessionVariableRow &row : session.variables.taskQualified)
        if (!row.type.trimmed().isEmpty())
            liveTypes.insert(row.name.trimmed().toLower(), row.type.trimmed());
    // Merges from the original inputs rather than from variables_, so a second read replaces the
    // types of the first instead of building on them.
    variables_ = mergePropagatedWithLiveFlowVariableNames(inputs_.variables, liveTypes);
    sessionRows_ = session.variables.global;
    previews_ = session.variables.values;
}

QString FieldVariablePickerModel::valuePreview(const TaskScalarVariable &variable) const {
    if (previews_.isEmpty())
        return kNoPreview;
    // The preview keys are lower-cased by the session read, hence the folding here. An empty value
    // counts as none: if the qualified name has an empty preview, the base name is tried next.
    for (const QString &name : {variable.qualifiedName, variable.baseVariableName}) {
        QString value = previews_.value(name.trimmed().toLower());
        if (!value.isEmpty())
            return value;
    }
    return kNoPreview;
}

// A qualified name a.b becomes %a.b% in ACL mode and {{a.b}} otherwise.
QString FieldVariablePickerModel::variableInsertText(const TaskScalarVariable &variable) const {
    return inputs_.aclMode ? QLatin1Char('%') + variable.qualifiedName + QLatin1Char('%')
                           : QStringLiteral("{{") + variable.qualifiedName + QStringLiteral("}}");
}

bool FieldVariablePickerModel::matchesField(const AclField &field, const QString &q) const {
    return q.isEmpty() || has(field.name(), q) || has(field.type(), q);
}

bool FieldVariablePickerModel::matchesVariable(const TaskScalarVariable &v, const QString &q) const {
    if (q.isEmpty())
        return true;
    // In ACL mode the value is not shown, so it is not searched either. The insert text is
    // searched too, which lets a pasted {{name}} or %name% find its variable.
    const QString hint = inputs_.aclMode ? QStringLiteral("variable") : v.sqlSourceHint();
    const QString preview = inputs_.aclMode ? QString() : valuePreview(v);
    for (const QString &text : {v.qualifiedName, v.dataType, v.baseVariableName, v.displayLabel(), v.sourceColumnName,
                                hint, preview, variableInsertText(v)})
        if (has(text, q))
            return true;
    return false;
}

bool FieldVariablePickerModel::matchesSession(const FormulaSessionVariableRow &row, const QString &q) {
    return q.isEmpty() || has(row.name, q) || has(row.type, q) || has(row.value, q) ||
           has(QStringLiteral("{{") + row.name + QStringLiteral("}}"), q);
}

FieldVariablePickerView FieldVariablePickerModel::view(const QString &search) const {
    // Folded once here, because the match functions expect a trimmed, lower-case text.
    const QString q = search.trimmed().toLower();
    FieldVariablePickerView view;

    if (!inputs_.variablesOnly) {
        QList<AclField> fields;
        for (const AclField &field : inputs_.fields)
            if (matchesField(field, q))
                fields << field;
        // Compares by character code, so "B" comes before "a"; fields of equal name keep their
        // input order.
        std::stable_sort(fields.begin(), fields.end(),
                         [](const AclField &a, const AclField &b) { return a.name() < b.name(); });
        FieldVariablePickerSection section{
            QStringLiteral("Fields"), {QStringLiteral("Field"), QStringLiteral("Data Type")}, {}};
        // The label gives the bare type, while the cell adds the decimals. The empty third member
        // leaves the entry without a tooltip value.
        for (const AclField &field : fields)
            section.entries << FieldVariablePickerEntry{field.name() + QStringLiteral("    Field, ") + field.type(),
                                                        field.name(),
                                                        {},
                                                        {field.name(), fieldTypeCell(field)}};
        if (!section.entries.isEmpty())
            view.sections << section;
    }

    QList<TaskScalarVariable> variables;
    for (const TaskScalarVariable &v : variables_)
        if (matchesVariable(v, q))
            variables << v;
    // The comparison gives a signed number; testing for below zero gives the strict order that the
    // sort requires.
    std::stable_sort(variables.begin(), variables.end(), [](const TaskScalarVariable &a, const TaskScalarVariable &b) {
        return compareTaskScalarVariablesForDisplay(a, b) < 0;
    });
    // The ACL form has no value column: its values live in the ACL session, not in DuckDB.
    const QStringList variableColumns =
        inputs_.aclMode ? QStringList{QStringLiteral("Variable"), QStringLiteral("Data Type")}
                        : QStringList{QStringLiteral("Variable"), QStringLiteral("Value"), QStringLiteral("Data Type")};
    FieldVariablePickerSection propagated{QStringLiteral("Variables"), variableColumns, {}};
    for (const TaskScalarVariable &v : variables) {
        const QString preview = inputs_.aclMode ? kNoPreview : valuePreview(v);
        const QString label = preview == kNoPreview
                                  ? v.displayLabel()
                                  : v.displayLabel() + QStringLiteral(" · ") + variablePickRowDetail({{}, {}, preview});
        // The cells must match variableColumns in number and order, so both depend on aclMode in
        // the same way.
        const QStringList cells = inputs_.aclMode ? QStringList{v.qualifiedName, v.dataType}
                                                  : QStringList{v.qualifiedName, preview, v.dataType};
        propagated.entries << FieldVariablePickerEntry{label, variableInsertText(v),
                                                       preview == kNoPreview ? QString() : preview, cells};
    }
    if (!propagated.entries.isEmpty())
        view.sections << propagated;

    FieldVariablePickerSection session{
        QStringLiteral("Session variables"),
        {QStringLiteral("Variable"), QStringLiteral("Value"), QStringLiteral("Data Type")},
        {}};
    // The rows are not sorted here: readSessionVariablesOrThrow has already put them in display
    // order.
    for (const FormulaSessionVariableRow &row : sessionRows_) {
        if (!matchesSession(row, q))
            continue;
        const QString detail = variablePickRowDetail({row.name, row.type, row.value});
        session.entries << FieldVariablePickerEntry{
            row.name + QStringLiteral("    Session variable") +
                (detail.isEmpty() ? QString() : QStringLiteral(", ") + detail),
            AclSetVariableNaming::insertTextForVariable(inputs_.aclMode, row.name),
            row.value,
            {row.name, row.value, row.type}};
    }
    if (!session.entries.isEmpty())
        view.sections << session;

    // A failed read takes precedence over "No matches.", even during a search. If some section has
    // entries, emptyText stays empty and the error is not shown.
    if (view.sections.isEmpty()) {
        if (error_)
            view.emptyText = QStringLiteral("Could not load session variables:\n") + *error_;
        else if (!q.isEmpty())
            view.emptyText = QStringLiteral("No matches.");
        else
            view.emptyText =
                inputs_.variablesOnly ? QStringLiteral("No variables.") : QStringLiteral("No fields or variables.");
    }
    return view;
}

} // namespace kto
