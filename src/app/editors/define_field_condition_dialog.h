#pragma once

// One condition/value pair of a conditional Define Field: both texts are required, F2 inserts fields and
// variables into either.

#include "model/acl_field.h"
#include "model/field_definition.h"
#include "model/task_scalar_variable.h"

#include <QDialog>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace kto {

class DuckDbManager;

// The open Korvel project, so F2 also lists its session variables; empty without one.
struct DefineFieldConditionProject {
    QString path;
    DuckDbManager *database = nullptr;
};

class DefineFieldConditionDialog : public QDialog {
    Q_OBJECT
public:
    DefineFieldConditionDialog(const QList<AclField> &fields, const QList<TaskScalarVariable> &variables, bool quindleMode,
                               const std::optional<FieldCondition> &initial, const DefineFieldConditionProject &project = {},
                               QWidget *parent = nullptr);
    // Both texts trimmed; none while either is blank.
    std::optional<FieldCondition> pair() const;

private:
    QPlainTextEdit *condition_;
    QPlainTextEdit *value_;
};

// Opens the dialog modally; none when cancelled.
std::optional<FieldCondition> showDefineFieldConditionDialog(QWidget *parent, const QList<AclField> &fields,
                                                             const QList<TaskScalarVariable> &variables,
                                                             bool quindleMode,
                                                             const std::optional<FieldCondition> &initial,
                                                             const DefineFieldConditionProject &project = {});

} // namespace kto
