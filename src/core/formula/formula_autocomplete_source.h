#pragma once

// What a formula field suggests as the user types: the catalogue's functions, the task's input fields,
// the task variables propagated to it and the DuckDB session variables of the open project; and the
// filtering and grouping of those suggestions for the panel.

#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace kto {

class DuckDbManager;

struct FormulaAutocompleteSuggestion {
    QString group; // "Functions", "Fields", "Task variables" or "Global variables"
    QString label;
    QString detail;
    QString insertText;
    bool operator==(const FormulaAutocompleteSuggestion &) const = default;
};

struct FormulaSessionVariableRow {
    QString name;
    QString type;
    QString value;
    bool operator==(const FormulaSessionVariableRow &) const = default;
};

// The session variables of one read: the task-qualified ones (vCount.Task002) only refine the data type
// of a propagated variable; the global ones are offered by name.
struct FormulaSessionVariables {
    QList<FormulaSessionVariableRow> global;
    QList<FormulaSessionVariableRow> taskQualified;
    // Every named row's value (loop variables included), by lower-cased name; the first row of a name stands.
    QHash<QString, QString> values;
};

class FormulaAutocompleteSource {
public:
    FormulaAutocompleteSource(QList<AclField> fields, QList<TaskScalarVariable> variables,
                              std::optional<QString> projectPath);

    const QList<AclField> &fields() const { return fields_; }
    const QList<TaskScalarVariable> &variables() const { return variables_; }
    const std::optional<QString> &projectPath() const { return projectPath_; }
    const QList<FormulaSessionVariableRow> &globalSessionVariables() const { return session_.global; }
    const QList<FormulaSessionVariableRow> &taskSessionVariables() const { return session_.taskQualified; }
    bool isLoading() const { return loading_; }
    // Whether loading would touch the database at all.
    bool hasProject() const { return projectPath_ && !projectPath_->trimmed().isEmpty(); }

    QList<FormulaAutocompleteSuggestion> buildAllSuggestions() const;

    // Synchronous load for callers that already run off the UI thread; never throws.
    void loadSessionVariables(DuckDbManager &manager);
    // The two halves of the load, for a caller that runs the read on a worker: mark it started, read
    // (never throws: any failure gives empty lists), then hand the result back.
    void beginLoading() { loading_ = hasProject(); }
    static FormulaSessionVariables readSessionVariables(DuckDbManager &manager, const QString &projectPath);
    // The same read for a caller that shows why it failed: opening the project or the query may throw.
    static FormulaSessionVariables readSessionVariablesOrThrow(DuckDbManager &manager, const QString &projectPath);
    void finishLoading(FormulaSessionVariables variables);

    // Kept in order: label, detail, insert text or group holds the trimmed query, letter case ignored;
    // empty for an empty query.
    static QList<FormulaAutocompleteSuggestion> filterSuggestions(const QList<FormulaAutocompleteSuggestion> &list,
                                                                  const QString &query);
    // Functions, Fields, Task variables, Global variables: the groups that have entries, in that order.
    static QList<std::pair<QString, QList<FormulaAutocompleteSuggestion>>>
    groupSuggestions(const QList<FormulaAutocompleteSuggestion> &list);

private:
    QList<AclField> fields_;
    QList<TaskScalarVariable> variables_;
    std::optional<QString> projectPath_;
    FormulaSessionVariables session_;
    bool loading_ = false;
};

// "Numeric, 2 decimals" when the field has a decimals value, else its type.
QString formulaFieldTypeDetail(const AclField &field);

} // namespace kto
