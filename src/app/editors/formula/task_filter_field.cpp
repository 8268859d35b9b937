/*
 * Builds one of two filter boxes, depending on whether the picker options name a project. Either
 * way the text widget carries the requested object name and each edit reaches the caller's
 * callback. The returned widget has no parent, so the caller must place or own it.
 */
#include "editors/formula/task_filter_field.h"

#include "editors/formula/formula_rich_field.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kto {

QWidget *taskFilterField(QObject *owner, const TaskFilterFieldOptions &options) {
    const FieldVariableF2Scope::Options &picker = options.picker;
    // A path of blanks counts as no project.
    if (picker.projectPath && !picker.projectPath->trimmed().isEmpty()) {
        // Belongs to the owner, not to the field, which only edits it.
        auto *controller = new TextEditingController(options.text, owner);
        auto *field = new FormulaRichField(
            controller,
            {.fields = picker.fields,
             .variables = picker.variables,
             .projectPath = picker.projectPath,
             .isAclMode = picker.aclForm,
             .onChanged = options.onChange,
             .hintText = QStringLiteral("Type a filter (e.g. AMOUNT > 1000). Tab to insert, F2 for fields/variables."),
             .maxLines = options.lines,
             .database = picker.database});
        field->textField()->setObjectName(options.objectName);
        return field;
    }
    auto *filter = new QPlainTextEdit(options.text);
    filter->setObjectName(options.objectName);
    filter->setPlaceholderText(options.plainHint);
    filter->setTabChangesFocus(true);
    // Room for the requested lines plus 14 pixels: 3 lines of 16 give 62.
    filter->setFixedHeight(QFontMetrics(filter->font()).lineSpacing() * options.lines + 14);
    FieldVariableF2Scope::attach(filter, options.picker);
    // The callback is called unchecked here, so it must be set.
    QObject::connect(filter, &QPlainTextEdit::textChanged, owner,
                     [filter, onChange = options.onChange] { onChange(filter->toPlainText()); });
    return filter;
}

} // namespace kto
