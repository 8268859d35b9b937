#include "editors/define_field_condition_dialog.h"

#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/formula/formula_rich_field.h"
#include "editors/formula/text_editing_controller.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace kto {

namespace {

QPlainTextEdit *pairField(const char *name, const QString &text, const QString &hint, int lines) {
    auto *field = new QPlainTextEdit(text);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(hint);
    field->setTabChangesFocus(true);
    field->setFixedHeight(QFontMetrics(field->font()).lineSpacing() * lines + 14);
    return field;
}

} // namespace

DefineFieldConditionDialog::DefineFieldConditionDialog(const QList<AclField> &fields,
                                                       const QList<TaskScalarVariable> &variables, bool quindleMode,
                                                       const std::optional<FieldCondition> &initial,
                                                       const DefineFieldConditionProject &project, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("defineFieldConditionDialog"));
    setWindowTitle(initial ? QStringLiteral("Edit Condition and Value") : QStringLiteral("Add a Condition and Value"));
    setModal(true);
    QWidget *condition = formulaField(
        "defineFieldConditionText", initial ? initial->condition : QString(),
        quindleMode ? QStringLiteral("Type a condition (e.g. AMOUNT > 1000). Tab to insert, F2 for fields/variables.")
                    : QStringLiteral("Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or "
                                     "variables."),
        quindleMode, fields, variables, project, &conditionText_, &condition_);
    QWidget *value = formulaField(
        "defineFieldConditionValue", initial ? initial->value : QString(),
        quindleMode ? QStringLiteral("Type the result value or expression. Tab to insert, F2 for fields/variables.")
                    : QStringLiteral("Press F2 to insert fields or variables."),
        quindleMode, fields, variables, project, &valueText_, &value_);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(6);
    column->addWidget(editorBoldLabel(QStringLiteral("Condition")));
    column->addWidget(condition);
    column->addSpacing(10);
    column->addWidget(editorBoldLabel(QStringLiteral("Value")));
    column->addWidget(value);
    column->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("conditionCancel"));
    cancel->setProperty("flat", true);
    auto *ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("conditionOk"));
    ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK does nothing while a text is blank.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (pair())
            accept();
    });
    setFixedWidth(quindleMode ? 560 : 420);
    (conditionText_ ? static_cast<QWidget *>(findChild<QTextEdit *>(QStringLiteral("defineFieldConditionText")))
                    : condition_)
        ->setFocus();
}

QWidget *DefineFieldConditionDialog::formulaField(const char *name, const QString &text, const QString &hint,
                                                  bool quindleMode, const QList<AclField> &fields,
                                                  const QList<TaskScalarVariable> &variables,
                                                  const DefineFieldConditionProject &project,
                                                  TextEditingController **rich, QPlainTextEdit **plain) {
    if (!quindleMode) {
        *plain = pairField(name, text, hint, 1);
        FieldVariableF2Scope::attach(
            *plain, FieldVariableF2Scope::Options{.fields = fields, .variables = variables}.with(project));
        return *plain;
    }
    *rich = new TextEditingController(text, this);
    auto *field = new FormulaRichField(
        *rich, {.fields = fields,
                .variables = variables,
                .projectPath = project.path.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(project.path),
                .hintText = hint,
                .maxLines = 2,
                .database = project.database});
    field->textField()->setObjectName(QString::fromLatin1(name));
    return field;
}

QString DefineFieldConditionDialog::text(TextEditingController *rich, QPlainTextEdit *plain) const {
    return (rich ? rich->text() : plain->toPlainText()).trimmed();
}

std::optional<FieldCondition> DefineFieldConditionDialog::pair() const {
    const QString condition = text(conditionText_, condition_);
    const QString value = text(valueText_, value_);
    if (condition.isEmpty() || value.isEmpty())
        return std::nullopt;
    return FieldCondition{condition, value};
}

std::optional<FieldCondition> showDefineFieldConditionDialog(QWidget *parent, const QList<AclField> &fields,
                                                             const QList<TaskScalarVariable> &variables,
                                                             bool quindleMode,
                                                             const std::optional<FieldCondition> &initial,
                                                             const DefineFieldConditionProject &project) {
    DefineFieldConditionDialog dialog(fields, variables, quindleMode, initial, project, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.pair();
}

} // namespace kto
