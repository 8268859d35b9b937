/*
 * Builds the form for a PNG export: a file name with a preview, a target folder and two switches.
 * The constructor fills the widgets from the model. After that each edit is written to the model
 * first, then any label that depends on it is redrawn from the model, and changed() is emitted
 * last. The function at the end makes the form from the session's task and runs it in a dialog.
 */
#include "editors/export_png_editor.h"

#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

ExportPngEditor::ExportPngEditor(ExportPngEditorModel model, const QList<AclField> &fields,
                                 const QList<TaskScalarVariable> &variables, const FieldVariablePickerProject &project,
                                 QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("exportPngEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new QLabel(QStringLiteral("Enter a name for the PNG file:")));
    auto *nameRow = new QHBoxLayout;
    auto *name = new QLineEdit(model_.fileName());
    name->setObjectName(QStringLiteral("pngFileName"));
    name->setPlaceholderText(QStringLiteral("Filename — F2 inserts fields or {{variables}}"));
    FieldVariableF2Scope::attach(name,
                                 FieldVariableF2Scope::Options{.fields = fields, .variables = variables}.with(project));
    nameRow->addWidget(name, 1);
    auto *suffix = new QLabel(QStringLiteral(".png"));
    ThemeHelper::useSecondaryText(suffix);
    nameRow->addWidget(suffix);
    column->addLayout(nameRow);
    QLabel *preview = editorNote(model_.preview());
    preview->setObjectName(QStringLiteral("pngPreview"));
    QFont italic = preview->font();
    italic.setItalic(true);
    preview->setFont(italic);
    column->addWidget(preview);
    // textEdited fires for typing but not for setText(), so writing the text back below does not
    // call this slot again.
    connect(name, &QLineEdit::textEdited, this, [this, name, preview](const QString &text) {
        model_.setFileName(text);
        // The model may keep something other than what was typed. The field then takes over the
        // kept text, with the cursor at the end and nothing selected, so field, model and preview
        // agree.
        if (model_.fileName() != text) {
            name->setText(model_.fileName());
            name->end(false);
        }
        preview->setText(model_.preview());
        emit changed();
    });
    column->addSpacing(8);
    column->addWidget(new QLabel(QStringLiteral("Select location to save the file:")));
    auto *folderRow = new QHBoxLayout;
    auto *folder = new QLabel;
    folder->setObjectName(QStringLiteral("pngFolder"));
    // With the width hint ignored, a long path cannot widen the form. The label takes the room the
    // button leaves, and the tooltip carries the whole path.
    folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The browse slot keeps its own copy of this lambda, so it still works after the constructor
    // has returned. A folder of blanks only counts as none: "  " is trimmed to nothing and shows
    // "No folder selected" in the secondary colour. A real path clears that style again.
    auto showFolder = [this, folder] {
        const QString path = model_.folder().trimmed();
        folder->setText(path.isEmpty() ? QStringLiteral("No folder selected") : path);
        folder->setToolTip(path);
        folder->setStyleSheet(
            path.isEmpty() ? QStringLiteral("color: %1;").arg(ThemeHelper::getSecondaryTextColor().name()) : QString());
    };
    showFolder();
    auto *browse = new QPushButton(MaterialIcons::icon(QStringLiteral("folder_open"), ThemeHelper::getOnPrimaryColor()),
                                   QStringLiteral("Browse…"));
    browse->setObjectName(QStringLiteral("pngBrowse"));
    connect(browse, &QPushButton::clicked, this, [this, showFolder] {
        const QString chosen = EditorPickers::pickFolder(this, QStringLiteral("Select Export Folder"));
        // Without a chosen path the stored folder stays as it was and no change is reported.
        if (chosen.isEmpty())
            return;
        model_.setFolder(chosen);
        showFolder();
        emit changed();
    });
    folderRow->addWidget(folder, 1);
    folderRow->addWidget(browse);
    column->addLayout(folderRow);
    QLabel *note = editorNote(QStringLiteral("Note: The .png extension will be added automatically"));
    note->setFont(italic);
    column->addWidget(note);
    QVBoxLayout *box;
    column->addWidget(editorSection(&box));
    box->addWidget(editorBoldLabel(QStringLiteral("Export Configuration:")));
    const EditorSwitch stamp = editorSwitch(QStringLiteral("Include date and time in filename"), box);
    stamp.box->setObjectName(QStringLiteral("pngDateTime"));
    // Set before the connect below, so loading the stored value does not emit changed().
    stamp.box->setChecked(model_.includeDateTime());
    stamp.subtitle->setText(QStringLiteral("Adds date & timestamp to each exported file"));
    // The preview is read again here because this switch affects the file name; the footer switch
    // further down leaves it alone.
    connect(stamp.box, &QCheckBox::toggled, this, [this, preview](bool on) {
        model_.setIncludeDateTime(on);
        preview->setText(model_.preview());
        emit changed();
    });
    const EditorSwitch footer = editorSwitch(QStringLiteral("Include metadata footer"), box);
    footer.box->setObjectName(QStringLiteral("pngFooter"));
    footer.box->setChecked(model_.includeFooter());
    footer.subtitle->setText(
        QStringLiteral("Adds a short summary below the chart (full details stay in PNG metadata)"));
    connect(footer.box, &QCheckBox::toggled, this, [this](bool on) {
        model_.setIncludeFooter(on);
        emit changed();
    });
    column->addStretch();
}

// The session must hold a task, as it is dereferenced at once. The task is only read here: edits
// go to the model inside the editor.
void showExportPngEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    auto *editor = new ExportPngEditor(ExportPngEditorModel(task.name, task.inputData), task.getPrimaryInputFields(),
                                       task.scalarVariables, session.pickerProject());
    runTaskEditorDialog(session, editor, {.maxWidth = 520, .heightFraction = 0.85, .gap = 16, .minWidth = 480},
                        QStringLiteral("exportPngEditorDialog"));
}

} // namespace kto
