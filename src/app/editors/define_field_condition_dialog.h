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

class DefineFieldConditionDialog : public QDialog {
    Q_OBJECT
public:
    DefineFieldConditionDialog(const QList<AclField> &fields, const QList<TaskScalarVariable> &variables, bool quindleMode,
                               const std::optional<FieldCondition> &initial, QWidget *parent = nullptr);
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
                                                             const std::optional<FieldCondition> &initial);

} // namespace kto
