/*
 * Builds the count task's editor, which is a single filter field above a stretch. Text typed in
 * the field goes through one callback into the model, and changed() then tells the surrounding
 * frame or dialog. The free function takes the filter, fields and variables from the session's
 * task and runs the view in a dialog.
 */
#include "editors/count_editor.h"

#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/formula/task_filter_field.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kto {

CountEditor::CountEditor(CountEditorModel model, const QList<AclField> &fields,
                         const QList<TaskScalarVariable> &variables, bool aclMode, bool embedded,
                         const QString &projectPath, DuckDbManager *database, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("countEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(editorBoldLabel(QStringLiteral("Filter Expression:")));
    // The field gets its starting text from the model once; after that, data flows only from field
    // to model. The picker settings are handed through unchanged.
    column->addWidget(taskFilterField(
        this, {.objectName = QStringLiteral("countFilter"),
               .text = model_.expression(),
               .onChange =
                   [this](const QString &text) {
                       // The model is set before the signal, so a listener that reads
                       // editorModel() sees the new expression.
                       model_.setExpression(text);
                       emit changed();
                   },
               .picker = {.fields = fields,
                          .variables = variables,
                          .aclForm = aclMode,
                          .projectPath = projectPath,
                          .database = database},
               .plainHint = QStringLiteral(
                   "Enter a filter expression (e.g., AMOUNT > 1000). Press F2 to insert fields or variables.")}));
    column->addStretch();
}

void showCountEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    // The ACL form is chosen by the session's mode alone, and the view is built as not embedded
    // because it gets its own dialog.
    auto *editor = new CountEditor(CountEditorModel(task.name, task.filter), task.getPrimaryInputFields(),
                                   task.scalarVariables, session.mode() == AppMode::ACL_Raruzaziz, false,
                                   session.projectDatabasePath(), &session.manager());
    runTaskEditorDialog(session, editor, {.maxWidth = 550, .heightFraction = 0.8, .gap = 16, .minWidth = 460},
                        QStringLiteral("countEditorDialog"));
}

} // namespace kto
