#include "editors/comments_editor.h"

#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_dialogs.h"
#include "model/codecs/comments_stand_in.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kto {

CommentsEditor::CommentsEditor(CommentsEditorModel model, const QList<AclField> &fields,
                               const QList<TaskScalarVariable> &variables, bool embedded,
                               const FieldVariablePickerProject &project, QWidget *parent)
    : TaskEditorView(embedded, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("commentsEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    text_ = new QPlainTextEdit(model_.text());
    text_->setObjectName(QStringLiteral("commentText"));
    text_->setPlaceholderText(QStringLiteral("Enter your comments here..."));
    text_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; padding: 4px; }")
                             .arg(ThemeHelper::getPrimaryBorderColor().name()));
    // Limits follow the font: with a line spacing of 16 the box may be 80 to 176 pixels high,
    // about four to ten lines.
    const int line = QFontMetrics(text_->font()).lineSpacing();
    text_->setMinimumHeight(line * 4 + 16);
    text_->setMaximumHeight(line * 10 + 16);
    FieldVariableF2Scope::attach(text_,
                                 FieldVariableF2Scope::Options{.fields = fields, .variables = variables}.with(project));
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setText(text_->toPlainText());
        // Null for an ordinary comment, and also until the constructor has made the box further
        // down.
        if (passThrough_) {
            const auto standIn = CommentsStandIn::read(model_.text());
            // Without the blocker, setChecked would emit toggled, whose handler replaces the text
            // and so enters this slot again.
            const QSignalBlocker quiet(passThrough_);
            passThrough_->setChecked(standIn && standIn->passThroughAccepted);
        }
        emit changed();
    });
    column->addWidget(text_);
    // A run stops at a stand-in until the user accepts that it only hands its input on.
    if (const auto standIn = CommentsStandIn::read(model_.text())) {
        passThrough_ = new QCheckBox(QStringLiteral("Accept as a pass-through"));
        passThrough_->setObjectName(QStringLiteral("standInPassThrough"));
        passThrough_->setChecked(standIn->passThroughAccepted);
        // Leaves the model alone: replacing the text fires textChanged, and that slot stores it
        // and emits changed().
        connect(passThrough_, &QCheckBox::toggled, this,
                [this](bool on) { text_->setPlainText(CommentsStandIn::withPassThroughAccepted(model_.text(), on)); });
        auto *why = new QLabel(QStringLiteral("Nothing does the work of %1, so a run stops at this task. Ticked, its "
                                              "first input goes on unchanged, without that work.")
                                   .arg(standIn->tool));
        why->setObjectName(QStringLiteral("standInPassThroughNote"));
        why->setWordWrap(true);
        why->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
        column->addWidget(passThrough_);
        column->addWidget(why);
    }
    column->addStretch();
}

// The session must have a task, since the pointer is dereferenced at once.
void showCommentsEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    auto *editor = new CommentsEditor(CommentsEditorModel(task.name, task.inputData), task.getPrimaryInputFields(),
                                      task.scalarVariables, false, session.pickerProject());
    runTaskEditorDialog(session, editor, {.maxWidth = 600, .heightFraction = 0.8, .gap = 16, .minWidth = 480},
                        QStringLiteral("commentsEditorDialog"));
}

} // namespace kto
