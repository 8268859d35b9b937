/*
 * Places one of two formula inputs in its own layout and ties it to the caller's text controller.
 * With useRichEditor the work is handed to a FormulaRichField, and the rest of the constructor is
 * skipped. Otherwise bindPlain() makes a line edit or a multi-line box and connects it both ways:
 * edits go to the controller, and outside changes of the controller come back to the widget. Both
 * directions compare texts before they write, which is what ends the echo between them.
 */
#include "editors/formula/formula_expression_field.h"

#include "editors/field_variable_f2_scope.h"
#include "widgets/text_field_edits.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace kto {

FormulaExpressionField::FormulaExpressionField(TextEditingController *controller, const Options &options,
                                               QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("formulaExpressionField"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    if (options.useRichEditor) {
        rich_ = new FormulaRichField(controller, {.fields = options.fields,
                                                  .variables = options.variables,
                                                  .projectPath = options.projectPath,
                                                  .isAclMode = options.isAclMode,
                                                  .decoration = options.decoration,
                                                  .onChanged = options.onChanged,
                                                  .hintText = options.hintText,
                                                  .maxLines = options.richMaxLines,
                                                  .minLines = 1,
                                                  .onSubmitted = options.onSubmitted,
                                                  .textInputAction = options.textInputAction,
                                                  .showPlaceholderPills = options.showPlaceholderPills});
        column->addWidget(rich_);
        return;
    }
    // The rich field draws this label itself from the decoration it is given, so a separate one is
    // added for the plain field alone.
    if (!options.decoration.labelText.isEmpty())
        column->addWidget(new QLabel(options.decoration.labelText));
    bindPlain(controller, options);
    column->addWidget(plain_);
}

void FormulaExpressionField::bindPlain(TextEditingController *controller, const Options &options) {
    // The lambdas below can run after the caller has destroyed the controller, so they hold a
    // guarded pointer that turns null instead of dangling.
    QPointer<TextEditingController> guard(controller);
    const auto publish = [guard, onChanged = options.onChanged](QWidget *field) {
        const TextFieldValue value = textFieldValue(field);
        // An outside change that sets the widget to "B" comes back here with the controller
        // already at "B", and nothing happens. If the user types "B" over "A", the texts differ,
        // so the controller is updated and then onChanged is called. With a null controller
        // neither happens.
        if (guard && guard->text() != value.text) {
            guard->setValue(value);
            if (onChanged)
                onChanged(value.text);
        }
    };
    if (options.maxLines <= 1) {
        auto *line = new QLineEdit(controller ? controller->text() : QString());
        line->setPlaceholderText(options.decoration.hintText);
        connect(line, &QLineEdit::textChanged, this, [publish, line] { publish(line); });
        if (options.onSubmitted)
            connect(line, &QLineEdit::returnPressed, this,
                    [line, submit = options.onSubmitted] { submit(line->text()); });
        // The widget is the context object, so the connection ends with it. The comparison also
        // spares the cursor: setText() with the same text would still move it to the end.
        if (controller)
            connect(controller, &TextEditingController::changed, line, [line, guard] {
                if (guard && guard->text() != line->text())
                    line->setText(guard->text());
            });
        plain_ = line;
    } else {
        auto *box = new QPlainTextEdit(controller ? controller->text() : QString());
        box->setPlaceholderText(options.decoration.hintText);
        box->setTabChangesFocus(true);
        // The height is fixed at maxLines lines plus 14 pixels: with a line spacing of 16 and
        // three lines, 3 * 16 + 14 = 62. Longer text scrolls.
        box->setFixedHeight(box->fontMetrics().lineSpacing() * options.maxLines + 14);
        connect(box, &QPlainTextEdit::textChanged, this, [publish, box] { publish(box); });
        if (controller)
            connect(controller, &TextEditingController::changed, box, [box, guard] {
                if (guard && guard->text() != box->toPlainText())
                    box->setPlainText(guard->text());
            });
        plain_ = box;
    }
    plain_->setObjectName(QStringLiteral("formulaPlainField"));
    // Attached after the branch, so the line and the box get the same picker. The typed-brace
    // trigger is on here, unlike in the rich field, which has its own suggestion panel for that.
    FieldVariableF2Scope::attach(plain_, {.fields = options.fields,
                                          .variables = options.variables,
                                          .variablesOnly = false,
                                          .braceTrigger = true,
                                          .aclForm = options.isAclMode});
}

} // namespace kto
