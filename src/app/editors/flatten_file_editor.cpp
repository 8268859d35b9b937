/*
 * Builds the form in which a user picks one field to split at a delimiter and the other fields to
 * keep beside it. The choices live in model_, not in the widgets: a click first changes the model,
 * and refresh() then redraws the lists and the chosen-field box from it. changed() goes out once
 * the model holds the new state, so a listener can read it through editorModel(). The delimiter
 * skips the redraw, as its line edit is filled once and afterwards just writes to the model.
 * showFlattenFileEditor() makes the model from the session's task and runs the form in a dialog.
 */
#include "editors/flatten_file_editor.h"

#include "editors/analysis_field_chooser.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

// The widgets are created without a parent. They become children of the editor when their layouts
// are added below column, which is installed on this, so none of them needs deleting by hand.
FlattenFileEditor::FlattenFileEditor(FlattenFileEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("flattenFileEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(analysisSectionTitle(QStringLiteral("Field to Flatten:"), 12));
    auto *pick = new QHBoxLayout;
    pick->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->addWidget(analysisSectionTitle(QStringLiteral("Available Fields:")));
    fields_ = new QListWidget;
    fields_->setObjectName(QStringLiteral("flattenFieldList"));
    fields_->setFixedHeight(150);
    left->addWidget(fields_);
    pick->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(analysisSectionTitle(QStringLiteral("Selected Field:")));
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("flattenSelectedBox"));
    box->setFixedHeight(150);
    // The rule selects by object name so that the border stays on the box; a bare border
    // declaration would also be inherited by the labels and the button inside it.
    box->setStyleSheet(QStringLiteral("#flattenSelectedBox { border: 1px solid %1; border-radius: 4px; }")
                           .arg(ThemeHelper::getPrimaryBorderColor().name()));
    auto *line = new QHBoxLayout(box);
    auto *chosen = new QVBoxLayout;
    selected_ = new QLabel;
    selected_->setObjectName(QStringLiteral("flattenSelectedField"));
    chosen->addWidget(selected_, 1);
    textNote_ = new QLabel(QStringLiteral("This field is not text: its values are split by their text form."));
    textNote_->setObjectName(QStringLiteral("flattenTextNote"));
    textNote_->setWordWrap(true);
    textNote_->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()));
    chosen->addWidget(textNote_);
    line->addLayout(chosen, 1);
    clear_ = new QToolButton;
    clear_->setObjectName(QStringLiteral("flattenClearField"));
    clear_->setIcon(MaterialIcons::icon(QStringLiteral("cancel"), ThemeHelper::getErrorColor()));
    clear_->setAutoRaise(true);
    clear_->setToolTip(QStringLiteral("Clear"));
    line->addWidget(clear_, 0, Qt::AlignTop);
    right->addWidget(box);
    pick->addLayout(right, 1);
    column->addLayout(pick);
    connect(fields_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        model_.chooseField(item->data(Qt::UserRole).toString());
        // refresh() clears the list, which deletes the very item whose click is still being
        // delivered. The model is updated at once, while the redraw and changed() wait for the
        // event loop, when the list has finished with the item. With this as the context object,
        // the queued call is dropped if the editor is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                refresh();
                emit changed();
            },
            Qt::QueuedConnection);
    });
    // No queued call is needed here: refresh() may hide this button but does not delete it, so it
    // can run inside the button's own signal.
    connect(clear_, &QToolButton::clicked, this, [this] {
        model_.clearField();
        refresh();
        emit changed();
    });
    column->addSpacing(8);
    column->addWidget(new QLabel(QStringLiteral("Delimiter Character")));
    auto *delimiter = new QLineEdit(model_.delimiterText);
    delimiter->setObjectName(QStringLiteral("flattenDelimiter"));
    delimiter->setPlaceholderText(QStringLiteral(","));
    delimiter->setFixedWidth(120);
    // textEdited reports typing but not setText(), and nothing drawn by refresh() is redrawn for a
    // new delimiter, so the text goes straight to the model and the cursor stays where it is.
    connect(delimiter, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.delimiterText = text;
        emit changed();
    });
    column->addWidget(delimiter);
    column->addSpacing(8);
    column->addWidget(analysisSectionTitle(QStringLiteral("Other Fields to Include:"), 12));
    others_ = new AnalysisFieldChooser(
        QStringLiteral("flattenOthers"),
        {.rightTitle = QStringLiteral("Other Fields:"), .rightEmpty = QStringLiteral("No other fields selected")}, 200);
    // In these three callbacks the comma operators fix the order: change the model, redraw from
    // it, then tell the listeners.
    others_->onAdd = [this](const QString &name) { model_.addOther(name), refresh(), emit changed(); };
    others_->onRemove = [this](int index) { model_.removeOther(index), refresh(), emit changed(); };
    others_->onMove = [this](int from, int to) { model_.reorderOthers(from, to), refresh(), emit changed(); };
    column->addWidget(others_);
    column->addStretch();
    // This must stay behind the creation of all the widgets, since refresh() writes through member
    // pointers that have no default value.
    refresh();
}

void FlattenFileEditor::refresh() {
    fields_->clear();
    for (const AclField &field : model_.inputFields()) {
        auto *item =
            new QListWidgetItem(field.name() + QStringLiteral(" (") + field.type() + QLatin1Char(')'), fields_);
        // The visible text also carries the type, so the bare name is stored with the row for the
        // click handler. A field "Items" of type "C" is shown as "Items (C)" but chosen as
        // "Items".
        item->setData(Qt::UserRole, field.name());
        // Every row keeps the check mark's room, so the names stay aligned.
        item->setIcon(field.name() == model_.fieldToFlatten()
                          ? MaterialIcons::icon(QStringLiteral("check"), ThemeHelper::getPrimaryColor())
                          : QIcon(MaterialIcons::pixmap(QStringLiteral("check"), 16, Qt::transparent)));
        item->setSizeHint(QSize(0, 28));
    }
    const QString chosen = model_.fieldToFlatten();
    if (chosen.isEmpty()) {
        selected_->setText(QStringLiteral("<i>No field selected for flattening</i>"));
        selected_->setAlignment(Qt::AlignCenter);
    } else {
        selected_->setText(
            (chosen + QStringLiteral(" (") + model_.fieldType(chosen) + QLatin1Char(')')).toHtmlEscaped());
        selected_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // With no field chosen there is nothing to clear, so the button goes away along with the name.
    clear_->setVisible(!chosen.isEmpty());
    textNote_->setVisible(model_.splitsTextFormOfField());
    // Both lists are rebuilt from the model on each refresh. The selected rows keep the order of
    // otherFields(), because onRemove and onMove pass positions rather than names back to the
    // model.
    QList<AnalysisFieldChooser::Row> available, selected;
    for (const AclField &field : model_.availableOtherFields())
        available.append({field.name(), field.type()});
    for (const QString &name : model_.otherFields())
        selected.append({name, model_.fieldType(name)});
    others_->setRows(available, selected);
}

void showFlattenFileEditor(TaskEditorSession &session) {
    const RaruzazizTask *task = session.task();
    // A session without a task has nothing to edit, so no dialog opens.
    if (!task)
        return;
    auto *view =
        new FlattenFileEditor(FlattenFileEditorModel(task->name, task->inputData, task->getPrimaryInputFields()));
    runTaskEditorDialog(session, view, {.maxWidth = 800, .heightFraction = 0.9, .gap = 24, .minWidth = 700},
                        QStringLiteral("flattenFileEditorDialog"));
}

} // namespace kto
