#pragma once

// What the F2 picker lists: the task's input fields, the task variables propagated to it and, with a
// Korvel project, the project's DuckDB session variables with their current values. The session read
// also refines a propagated variable's data type from its live value, and gives the value previews.

#include "formula/formula_autocomplete_source.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// One read of duckdb_variables() for the picker; a failed read keeps its error text.
struct FieldVariablePickerSession {
    FormulaSessionVariables variables;
    std::optional<QString> error;
    // Reads the project's session (opening it when needed and leaving it open); never throws.
    static FieldVariablePickerSession read(DuckDbManager &manager, const QString &projectPath);
};

struct FieldVariablePickerEntry {
    QString label;
    QString insertText;
    QString value;     // the full value, for a tooltip; empty when none is known
    QStringList cells; // one text per column of its section
    bool operator==(const FieldVariablePickerEntry &) const = default;
};

struct FieldVariablePickerSection {
    QString heading; // "Fields", "Variables" or "Session variables"
    QStringList columns;
    QList<FieldVariablePickerEntry> entries;
};

struct FieldVariablePickerView {
    QList<FieldVariablePickerSection> sections; // only those with entries, in that order
    QString emptyText;                          // what stands in the list when there are no sections
};

class FieldVariablePickerModel {
public:
    struct Inputs {
        QList<AclField> fields;
        QList<TaskScalarVariable> variables;
        bool variablesOnly = false;
        bool aclMode = false;
    };
    explicit FieldVariablePickerModel(Inputs inputs);

    // Takes a session read: propagated variables get their live types, the plain session variables
    // (neither task-qualified nor a loop's) get a section, every value becomes a preview.
    void setSession(const FieldVariablePickerSession &session);
    FieldVariablePickerView view(const QString &search) const;

    // "—" without a session read; else the value of the qualified name, else of the base name.
    QString valuePreview(const TaskScalarVariable &variable) const;
    QString variableInsertText(const TaskScalarVariable &variable) const;
    bool matchesField(const AclField &field, const QString &q) const;
    bool matchesVariable(const TaskScalarVariable &variable, const QString &q) const;
    static bool matchesSession(const FormulaSessionVariableRow &row, const QString &q);

private:
    Inputs inputs_;
    QList<TaskScalarVariable> variables_;
    QList<FormulaSessionVariableRow> sessionRows_;
    QHash<QString, QString> previews_;
    std::optional<QString> error_;
};

} // namespace kto
