#pragma once

// F2 on a text field opens a picker of the input fields, the task variables and, with a Korvel project,
// its session variables, and inserts the choice at the cursor: a field's name as it stands, a variable
// between "{{" and "}}" (or "%" signs in the ACL form).
// A "{" typed right after a "{" opens the picker for variables only, in place of the two braces.

#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QObject>
#include <optional>

class QWidget;

namespace kto {

class DuckDbManager;

// The open Korvel project, so the picker also lists its session variables; a blank path lists none.
struct FieldVariablePickerProject {
    QString path;
    DuckDbManager *database = nullptr;
};

class FieldVariableF2Scope : public QObject {
    Q_OBJECT
public:
    struct Options {
        QList<AclField> fields;
        QList<TaskScalarVariable> variables;
        bool variablesOnly = false;
        bool braceTrigger = true;
        bool aclForm = false;
        // The open Korvel project and the manager it is read through: the picker then also lists the
        // project's session variables, and a filter field given one becomes the rich formula field.
        std::optional<QString> projectPath = std::nullopt;
        DuckDbManager *database = nullptr;

        Options &&with(const FieldVariablePickerProject &project) && {
            projectPath = project.path.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(project.path);
            database = project.database;
            return std::move(*this);
        }
    };
    // Watches a QLineEdit or QPlainTextEdit; lives as long as it.
    static FieldVariableF2Scope *attach(QWidget *field, Options options);

    // Opens the picker; an empty result means nothing was chosen.
    QString pick(bool variablesOnly);
    void insert(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FieldVariableF2Scope(QWidget *field, Options options);
    void refocus();
    QWidget *field_;
    Options options_;
};

} // namespace kto
