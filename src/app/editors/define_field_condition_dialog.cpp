#include "editors/define_field_condition_dialog.h"

#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/formula/formula_rich_field.h"
#include "editors/formula/formula_suggestion_panel.h"
#include "editors/formula/text_editing_controller.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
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
                // Two lines from the start: a wrapping condition must not push Value down under the pointer.
                .steadyHeight = true,
                .database = project.database});
    field->textField()->setObjectName(QString::fromLatin1(name));
    floatSuggestions(field, field->textField());
    return field;
}

void DefineFieldConditionDialog::floatSuggestions(QWidget *field, QTextEdit *edit) {
    auto *panel = field->findChild<FormulaSuggestionPanel *>();
    if (!panel)
        return;
    panel->setParent(this); // out of the field's column, so opening it moves nothing
    panel->hide();
    floating_.insert(panel, edit);
    panel->installEventFilter(this);
}

// Under its field while the dialog has room below it, else above it, as wide as the field.
void DefineFieldConditionDialog::placeSuggestions(QWidget *panel) {
    QTextEdit *edit = floating_.value(panel);
    if (!edit || !panel->isVisible())
        return;
    const int tall = std::min(panel->sizeHint().height(), panel->maximumHeight());
    const QPoint top = edit->mapTo(this, QPoint(0, 0));
    int y = top.y() + edit->height() + 2;
    if (y + tall > height())
        y = std::max(0, top.y() - tall - 2);
    panel->setGeometry(top.x(), y, edit->width(), tall);
    panel->raise();
}

bool DefineFieldConditionDialog::eventFilter(QObject *watched, QEvent *event) {
    if (auto *panel = qobject_cast<QWidget *>(watched);
        panel && floating_.contains(panel) && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, panel, [this, panel] { placeSuggestions(panel); });
    return QDialog::eventFilter(watched, event);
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

// The dialog is exactly as tall as its fields, so no empty gap opens between them; the suggestion lists
// float over it.
bool DefineFieldConditionDialog::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest && layout())
        setFixedHeight(layout()->sizeHint().height());
    if (event->type() == QEvent::Resize)
        for (QWidget *panel : floating_.keys())
            placeSuggestions(panel);
    return handled;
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
