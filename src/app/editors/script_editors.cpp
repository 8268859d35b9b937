#include "editors/script_editors.h"

#include "acl/acl_project_parser.h"
#include "builder/builder_controller.h"
#include "editors/editor_widgets.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *errorLine(const char *name) {
    QLabel *label = editorErrorLine();
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLabel *loadingLine() {
    auto *label = new QLabel(QStringLiteral("Loading..."));
    label->setAlignment(Qt::AlignCenter);
    ThemeHelper::useSecondaryText(label);
    return label;
}

} // namespace

// ---- Do SCRIPT

DoScriptEditor::DoScriptEditor(DoScriptEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("doScriptEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(editorBoldLabel(model_.listLabel()));
    message_ = errorLine("doScriptMessage");
    column->addWidget(message_);
    loading_ = loadingLine();
    column->addWidget(loading_);
    empty_ = new QLabel(model_.emptyListHint());
    empty_->setObjectName(QStringLiteral("doScriptEmpty"));
    QFont italic = empty_->font();
    italic.setItalic(true);
    empty_->setFont(italic);
    ThemeHelper::useSecondaryText(empty_);
    column->addWidget(empty_);
    choice_ = new QComboBox;
    choice_->setObjectName(QStringLiteral("doScriptChoice"));
    column->addWidget(choice_);
    connect(choice_, &QComboBox::activated, this, [this](int index) {
        model_.select(choice_->itemData(index).toString());
        refresh();
        emit changed();
    });
    column->addSpacing(16);
    column->addStretch();
    refresh();
}

void DoScriptEditor::refresh() {
    const QString message = model_.message().isEmpty() ? model_.replacedNotice() : model_.message();
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    loading_->setVisible(model_.loading());
    const bool listed = !model_.loading() && !model_.scripts().isEmpty();
    empty_->setVisible(!model_.loading() && model_.scripts().isEmpty());
    choice_->setVisible(listed);
    const QSignalBlocker blocker(choice_);
    choice_->clear();
    for (const QString &name : model_.scripts())
        choice_->addItem(name, name);
    choice_->setCurrentIndex(choice_->findData(model_.selected()));
}

void showDoScriptEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    const AppMode mode = session.mode();
    auto *editor = new DoScriptEditor(DoScriptEditorModel(task.name, task.inputData, mode));
    if (mode == AppMode::Quindle) {
        if (!session.controller().session().hasKtoProject()) {
            editor->model().setUnavailable(QStringLiteral("No Korvel project open. Open a .kto project first."));
        } else {
            QStringList names;
            for (const ResultRow &row : session.controller().session().sqlScripts)
                names << row.value(QStringLiteral("name")).toString();
            editor->model().setScripts(names);
        }
        editor->refresh();
    } else if (const QString path = session.aclProjectPath(); path.trimmed().isEmpty()) {
        editor->model().setUnavailable(
            QStringLiteral("No ACL project file selected. Please select an ACL project file first."));
        editor->refresh();
    } else {
        editor->model().beginLoading();
        editor->refresh();
        runInBackground<QStringList>(
            editor, [path] { return AclProjectParser::getScriptNames(path); },
            [editor](const std::optional<QStringList> &names, const QString &) {
                editor->model().setScripts(names.value_or(QStringList()));
                editor->refresh();
            });
    }
    TaskEditorFrameOptions options{.maxWidth = 550, .heightFraction = 0.8, .gap = 0, .minWidth = 460};
    runTaskEditorDialog(session, editor, options, QStringLiteral("doScriptEditorDialog"));
}

// ---- Do Flow

DoFlowEditor::DoFlowEditor(DoFlowEditorModel model, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("doFlowEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    loading_ = loadingLine();
    column->addWidget(loading_);
    column->addWidget(new QLabel(QStringLiteral("Flow")));
    choice_ = new QComboBox;
    choice_->setObjectName(QStringLiteral("doFlowChoice"));
    choice_->setPlaceholderText(QStringLiteral("Choose a flow"));
    column->addWidget(choice_);
    connect(choice_, &QComboBox::activated, this, [this](int index) {
        model_.selectFlow(choice_->itemData(index).toString());
        refresh();
        emit changed();
    });
    message_ = errorLine("doFlowMessage");
    column->addWidget(message_);
    column->addWidget(
        editorNote(QStringLiteral("Runs the selected flow inline. Internal TaskNNN temps are prefixed under "
                                  "this task. User-named Extract tables are not prefixed.")));
    column->addStretch();
    refresh();
}

void DoFlowEditor::load(DuckDbManager &manager) {
    if (!model_.message().isEmpty())
        return; // the mode or a missing project already said why there is nothing to choose
    model_.beginLoading();
    refresh();
    const std::shared_ptr<DuckDbManager> db = manager.share();
    runInBackground<QList<DoFlowEditorModel::Flow>>(
        this,
        [db] {
            QList<DoFlowEditorModel::Flow> flows;
            for (const ResultRow &row :
                 db->query(QStringLiteral("SELECT flow_id, name FROM kto_meta.flows ORDER BY name")))
                flows.append(
                    {row.value(QStringLiteral("flow_id")).toString(), row.value(QStringLiteral("name")).toString()});
            return flows;
        },
        [this](std::optional<QList<DoFlowEditorModel::Flow>> flows, const QString &error) {
            if (flows)
                model_.setFlows(*flows);
            else
                model_.setLoadError(error);
            refresh();
        });
}

void DoFlowEditor::refresh() {
    loading_->setVisible(model_.loading());
    choice_->setEnabled(!model_.loading());
    const QSignalBlocker blocker(choice_);
    choice_->clear();
    for (const DoFlowEditorModel::Flow &flow : model_.flows())
        choice_->addItem(flow.name, flow.id);
    choice_->setCurrentIndex(model_.selectedId().isEmpty() ? -1 : choice_->findData(model_.selectedId()));
    QString message = model_.message();
    if (model_.selectedIsMissing())
        message = model_.selectionNotice();
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}

void showDoFlowEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    const QString currentFlow = session.controller().flow().flowId.value_or(QString());
    auto *editor = new DoFlowEditor(DoFlowEditorModel(DoFlowConfig::parse(task.inputData), currentFlow, session.mode(),
                                                      !session.projectDatabasePath().isEmpty()));
    editor->load(session.manager());
    runTaskEditorDialog(session, editor, {.maxWidth = 520, .heightFraction = 0.8, .gap = 0, .minWidth = 460},
                        QStringLiteral("doFlowEditorDialog"));
}

// ---- External Script

ExternalScriptEditor::ExternalScriptEditor(ExternalScriptEditorModel model, const QList<TaskScalarVariable> &variables,
                                           const FieldVariablePickerProject &project, QWidget *parent)
    : TaskEditorView(false, parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("externalScriptEditor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // What this system runs: a .sh by its "#!" line (else /bin/sh), or an executable file itself.
    column->addWidget(editorBoldLabel(QStringLiteral("Shell script or program (.sh or executable file)")));
    column->addWidget(editorNote(model_.note()));
    column->addSpacing(8);
    column->addWidget(new QLabel(QStringLiteral("Script path")));
    auto *row = new QHBoxLayout;
    auto *path = new QLineEdit(model_.path());
    path->setObjectName(QStringLiteral("externalScriptPath"));
    path->setPlaceholderText(QStringLiteral("/path/to/script.sh or {{vPath}}"));
    FieldVariableF2Scope::attach(path, FieldVariableF2Scope::Options{.variables = variables}.with(project));
    connect(path, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setPath(text);
        emit changed();
    });
    auto *browse = new QPushButton(MaterialIcons::icon(QStringLiteral("folder_open"), ThemeHelper::getOnPrimaryColor()),
                                   QStringLiteral("Browse"));
    browse->setObjectName(QStringLiteral("externalScriptBrowse"));
    connect(browse, &QPushButton::clicked, this, [this, path] {
        model_.pickFile(EditorPickers::pickFile(
            this, QStringLiteral("Select script"),
            {QStringLiteral("Shell scripts (*.sh)"), QStringLiteral("All files, for programs (*)")}));
        path->setText(model_.path());
        emit changed();
    });
    row->addWidget(path, 1);
    row->addSpacing(8);
    row->addWidget(browse);
    column->addLayout(row);
    column->addSpacing(24);
    column->addStretch();
}

void showExternalScriptEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    auto *editor = new ExternalScriptEditor(ExternalScriptEditorModel(task.name, task.inputData), task.scalarVariables,
                                            session.pickerProject());
    runTaskEditorDialog(session, editor, {.maxWidth = 560, .heightFraction = 0.85, .gap = 12, .minWidth = 480},
                        QStringLiteral("externalScriptEditorDialog"));
}

} // namespace kto
