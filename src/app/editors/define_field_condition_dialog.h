#pragma once

// One condition/value pair of a conditional Define Field: both texts are required, F2 inserts fields and
// variables into either. In the Korvel mode both are rich formula fields (suggestions, pills).

#include "editors/field_variable_f2_scope.h"
#include "model/codecs/field_definition.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

#include <QDialog>
#include <QHash>
#include <optional>

class QPlainTextEdit;
class QTextEdit;
class QPushButton;

namespace kto {

class DuckDbManager;
class TextEditingController;

// The open Korvel project, so F2 also lists its session variables; empty without one.
using DefineFieldConditionProject = FieldVariablePickerProject;

class DefineFieldConditionDialog : public QDialog {
    Q_OBJECT
public:
    DefineFieldConditionDialog(const QList<AclField> &fields, const QList<TaskScalarVariable> &variables,
                               bool quindleMode, const std::optional<FieldCondition> &initial,
                               const DefineFieldConditionProject &project = {}, QWidget *parent = nullptr);
    // Both texts trimmed; none while either is blank.
    std::optional<FieldCondition> pair() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *formulaField(const char *name, const QString &text, const QString &hint, bool quindleMode,
                          const QList<AclField> &fields, const QList<TaskScalarVariable> &variables,
                          const DefineFieldConditionProject &project, TextEditingController **rich,
                          QPlainTextEdit **plain);
    QString text(TextEditingController *rich, QPlainTextEdit *plain) const;
    // The rich field's suggestion list floats over the dialog instead of pushing what lies below it.
    void floatSuggestions(QWidget *field, QTextEdit *edit);
    void placeSuggestions(QWidget *panel);

    // One of each pair is set: the rich field's controller in the Korvel mode, else the plain field.
    TextEditingController *conditionText_ = nullptr;
    TextEditingController *valueText_ = nullptr;
    QPlainTextEdit *condition_ = nullptr;
    QPlainTextEdit *value_ = nullptr;
    QHash<QWidget *, QTextEdit *> floating_; // suggestion panel -> the text field it belongs to
};

// Opens the dialog modally; none when cancelled.
std::optional<FieldCondition> showDefineFieldConditionDialog(QWidget *parent, const QList<AclField> &fields,
                                                             const QList<TaskScalarVariable> &variables,
                                                             bool quindleMode,
                                                             const std::optional<FieldCondition> &initial,
                                                             const DefineFieldConditionProject &project = {});

} // namespace kto
