#include "editors/task_editor_dialogs.h"

#include "editors/field_variable_f2_scope.h"


#include "builder/builder_controller.h"
#include "builder/field_flow_update.h"
#include "editors/append_editor.h"
#include "editors/benford_analysis_editor.h"
#include "editors/cleanse_fields_editor.h"
#include "editors/comments_editor.h"
#include "editors/count_editor.h"
#include "editors/crosstab_editor.h"
#include "editors/define_field_editor.h"
#include "editors/duplicates_editor.h"
#include "editors/export_data_editor.h"
#include "editors/export_png_editor.h"
#include "editors/extract_data_editor.h"
#include "editors/find_replace_editor.h"
#include "editors/flatten_file_editor.h"
#include "editors/import_data_editor.h"
#include "editors/join_table_editor.h"
#include "editors/sample_editor.h"
#include "editors/sequence_running_totals_editors.h"
#include "editors/sort_set_variable_editors.h"
#include "editors/summarize_editor.h"
#include "editors/text_to_columns_editor.h"
#include "editors/total_statistics_editors.h"
#include "editors/unique_editor.h"
#include "editors/unpivot_editor.h"
#include "editors/open_table_editor.h"
#include "editors/script_editors.h"
#include "editors/task_edit_apply.h"
#include "editors/task_details_dialog.h"
#include "editors/task_edit_popup_header.h"
#include "editors/task_editor_frame.h"
#include "editors/task_editor_model.h"
#include "editors/visualization_flow_editor.h"
#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include "widgets/dialog_placement.h"
#include "widgets/danger_button.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

// A scrolling area as tall as its content wants, so the dialog opens (and grows while its content loads)
// without a scroll bar until the window's height limit is reached.
class FittingScrollArea : public QScrollArea {
public:
    explicit FittingScrollArea(QDialog &dialog) : dialog_(dialog) {}

    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width() + 2 * frameWidth(), content.height() + 2 * frameWidth()};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            QMetaObject::invokeMethod(
                this, [this] { growDialog(); }, Qt::QueuedConnection);
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    void growDialog() {
        const int wanted = std::min(dialog_.sizeHint().height(), dialog_.maximumHeight());
        if (wanted > dialog_.height())
            dialog_.resize(dialog_.width(), wanted);
    }

    QDialog &dialog_;
};

} // namespace

TaskEditorOpener taskEditorOpener(TaskEditorId editor) {
    using Id = TaskEditorId;
    switch (editor) {
    case Id::openTable: return &showOpenTableEditor;
    case Id::importData: return &showImportDataEditor;
    case Id::visualization: return &showVisualizationFlowEditor;
    case Id::extractData: return &showExtractDataEditor;
    case Id::count: return &showCountEditor;
    case Id::comments: return &showCommentsEditor;
    case Id::exportData: return &showExportDataEditor;
    case Id::duplicates: return &showDuplicatesEditor;
    case Id::append: return &showAppendEditor;
    case Id::benfordAnalysis: return &showBenfordAnalysisEditor;
    case Id::doScript: return &showDoScriptEditor;
    case Id::doFlow: return &showDoFlowEditor;
    case Id::externalScript: return &showExternalScriptEditor;
    case Id::exportPng: return &showExportPngEditor;
    case Id::crosstab: return &showCrosstabEditor;
    case Id::cleanseFields: return &showCleanseFieldsEditor;
    case Id::joinTable: return &showJoinTableEditor;
    case Id::summarize: return &showSummarizeEditor;
    case Id::sample: return &showSampleEditor;
    case Id::total: return &showTotalEditor;
    case Id::statistics: return &showStatisticsEditor;
    case Id::sequence: return &showSequenceEditor;
    case Id::runningTotals: return &showRunningTotalsEditor;
    case Id::sortData: return &showSortDataEditor;
    case Id::setVariable: return &showSetVariableEditor;
    case Id::unique: return &showUniqueEditor;
    case Id::unpivot: return &showUnpivotEditor;
    case Id::textToColumns: return &showTextToColumnsEditor;
    case Id::flattenFile: return &showFlattenFileEditor;
    case Id::findReplace: return &showFindReplaceEditor;
    case Id::defineField: return &showDefineFieldEditor;
    case Id::noEditor:
    case Id::macroDisabled: return nullptr;
    }
    return nullptr;
}

TaskEditorSession::TaskEditorSession(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                                     QString taskId, const TaskEditorEntry &entry)
    : controller_(controller), manager_(manager), page_(page), taskId_(std::move(taskId)), entry_(entry) {
    const RaruzazizTask *live = controller_.flow().task(taskId_);
    if (!live || live->fieldPropagationStatus != kFieldFlowNeedsAttention ||
        entry_.updateFieldFlow == UpdateFieldFlowRule::none || usesTwoInputFieldUpdate(*live) ||
        live->inputConnections.size() != 1)
        return;
    const FieldFlowUpdatePlan plan = fieldFlowUpdatePlan(*live, controller_.flow().tasks);
    if (plan.proposed.isEmpty() || (plan.removed.isEmpty() && plan.added.isEmpty()))
        return;
    currentInput_ = *live;
    currentInput_->setPrimaryInputFields(plan.proposed);
}

const RaruzazizTask *TaskEditorSession::task() const {
    const RaruzazizTask *live = controller_.flow().task(taskId_);
    return live && currentInput_ ? &*currentInput_ : live;
}

AppMode TaskEditorSession::mode() const { return controller_.mode(); }

QString TaskEditorSession::projectDatabasePath() const {
    const ProjectSession &session = controller_.session();
    if (!session.isQuindle() || !session.ktoProjectPath)
        return {};
    return session.ktoProjectPath->trimmed();
}

FieldVariablePickerProject TaskEditorSession::pickerProject() { return {projectDatabasePath(), &manager_}; }

QString TaskEditorSession::aclProjectPath() const { return controller_.session().aclProjectPath.value_or(QString()); }

QString TaskEditorSession::sourceTableName() const {
    const RaruzazizTask *current = task();
    if (!current || current->inputConnections.isEmpty())
        return {};
    const RaruzazizTask *source = controller_.flow().task(current->inputConnections.first());
    if (!source)
        return {};
    if (source->type == QLatin1String("Open Table") && !source->inputData.trimmed().isEmpty())
        return source->inputData.trimmed();
    return !source->outputTableName.isEmpty() ? source->outputTableName : source->name;
}

QStringList TaskEditorSession::feedingTableNames() const {
    QStringList tables;
    QStringList seen;
    const RaruzazizTask *current = task();
    QStringList pending = current ? current->inputConnections : QStringList();
    while (!pending.isEmpty()) {
        const QString id = pending.takeFirst();
        const RaruzazizTask *source = seen.contains(id) ? nullptr : controller_.flow().task(id);
        seen.append(id);
        if (!source)
            continue;
        for (const QString &table :
             {source->type == QLatin1String("Open Table") ? source->inputData.trimmed() : QString(),
              source->outputTableName.trimmed(), source->name.trimmed()})
            if (!table.isEmpty() && !tables.contains(table))
                tables.append(table);
        pending += source->inputConnections;
    }
    return tables;
}

bool TaskEditorSession::showsUpdateFieldFlow() const {
    const RaruzazizTask *current = task();
    return current && TaskEditorRegistry::showsUpdateFieldFlow(entry_, *current);
}

namespace {
TaskEditorSession::UpdateFieldFlowLauncher &updateFieldFlowLauncher() {
    static TaskEditorSession::UpdateFieldFlowLauncher launcher;
    return launcher;
}
} // namespace

void TaskEditorSession::setUpdateFieldFlowLauncher(UpdateFieldFlowLauncher launcher) {
    updateFieldFlowLauncher() = std::move(launcher);
}

void TaskEditorSession::requestUpdateFieldFlow(QDialog *dialog) {
    const UpdateFieldFlowLauncher &launcher = updateFieldFlowLauncher();
    if (!launcher) {
        notice(QStringLiteral("The Update Field Flow dialog is not available yet."), NoticeTone::warning);
        return;
    }
    // The editor closes and opens again on the new fields: what the user set in it and did not save yet is
    // stored first, or the update waits until it can be.
    std::optional<TaskEditResult> pending;
    if (auto *editorDialog = qobject_cast<TaskEditorDialog *>(dialog);
        editorDialog && editorDialog->hasUnsavedChanges()) {
        TaskEditorSaveOutcome outcome = editorDialog->pendingEdit();
        if (!outcome.accepted()) {
            notice(QStringLiteral("Save or discard the changes in this editor before Update Field Flow: ") +
                       outcome.refusal,
                   NoticeTone::warning, 6);
            return;
        }
        pending = std::move(outcome.result);
    }
    QPointer<QDialog> editor(dialog);
    QPointer<QWidget> page(page_);
    BuilderController *controller = &controller_;
    DuckDbManager *manager = &manager_;
    const QString taskId = taskId_;
    launcher(page_, taskId_, [editor, page, controller, manager, taskId, pending] {
        if (pending && controller->flow().task(taskId))
            controller->applyTaskEdit(taskId, *pending);
        if (editor)
            closeTaskEditorDialog(editor);
        // After the old dialog's closing has been processed, the editor opens again with the new fields.
        QTimer::singleShot(0, page, [page, controller, manager, taskId] {
            if (page)
                TaskDetailsDialog::open(page, *controller, *manager, taskId);
        });
    });
}

QString TaskEditorSession::save(const TaskEditResult &result) {
    // The editor was shown the fields the input gives now; what it stores refers to them.
    if (currentInput_)
        controller_.applyFieldFlowUpdate(taskId_);
    controller_.applyTaskEdit(taskId_, result);
    return {};
}

void TaskEditorSession::applyPrintReport(const QString &tableName, const QStringList &columnNames,
                                         const QString &json) {
    controller_.applyPrintReportFromImportEditor(taskId_, tableName, columnNames, json);
}

bool TaskEditorSession::requestDelete(QDialog *dialog) {
    const RaruzazizTask *current = task();
    if (!current)
        return false;
    if (controller_.settings().confirmFlowDelete) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Delete Task"),
                        QStringLiteral("Are you sure you want to delete \"") + current->name + QStringLiteral("\"?"),
                        QMessageBox::NoButton, dialog ? static_cast<QWidget *>(dialog) : page_);
        box.setObjectName(QStringLiteral("confirmTaskDelete"));
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("confirmDeleteButton"));
        styleDangerButton(remove);
        QPointer<QDialog> guard(dialog);
        box.exec();
        if (box.clickedButton() != remove || !task())
            return false;
        if (dialog && !guard)
            return false;
    }
    if (dialog)
        closeTaskEditorDialog(dialog);
    controller_.deleteEditedTask(taskId_);
    return true;
}

void TaskEditorSession::notice(const QString &text, NoticeTone tone, int seconds) {
    emit controller_.notice(text, tone, seconds);
}

QPushButton *taskEditorDeleteButton() {
    auto *button = new QPushButton(QStringLiteral("Delete"));
    button->setObjectName(QStringLiteral("taskEditorDelete"));
    const QColor red = ThemeHelper::getErrorColor();
    button->setIcon(MaterialIcons::icon(QStringLiteral("delete"), red));
    button->setProperty("flat", true);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(red.name()));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void connectTaskEditorDelete(QPushButton *button, QDialog &dialog, TaskEditorSession &session) {
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &session] { session.requestDelete(&dialog); });
}

TaskEditorFrame buildTaskEditorFrame(QDialog &dialog, TaskEditorSession &session, const QString &title,
                                     QWidget *content, int maxWidth, double heightFraction) {
    TaskEditorFrameOptions options;
    options.maxWidth = maxWidth;
    options.heightFraction = heightFraction;
    options.gap = 12;
    return buildTaskEditorFrame(dialog, session, title, content, options);
}

TaskEditorFrame buildTaskEditorFrame(QDialog &dialog, TaskEditorSession &session, const QString &title,
                                     QWidget *content, const TaskEditorFrameOptions &options) {
    dialog.setModal(true);
    const QString typeName = session.task() ? session.task()->type : QString();
    dialog.setWindowTitle(typeName);
    const QWidget *window = session.page() ? session.page()->window() : nullptr;
    const int windowHeight = window && window->height() > 0 ? window->height() : 800;
    const int windowWidth = window && window->width() > 0 ? window->width() : 1200;
    const int maxWidth = std::min(options.maxWidth, int(windowWidth * 0.9));
    dialog.setMaximumSize(maxWidth, int(windowHeight * options.heightFraction));
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    if (options.top == TaskEditorFrameOptions::Top::header) {
        column->addWidget(new TaskEditPopupHeader(typeName, title));
        column->addSpacing(options.gap);
    } else if (options.top == TaskEditorFrameOptions::Top::divider) {
        auto *divider = new QFrame;
        divider->setObjectName(QStringLiteral("taskEditorDivider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getPrimaryBorderColor().name()));
        column->addWidget(divider);
        column->addSpacing(options.gap);
    }
    content->setAutoFillBackground(false);
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("taskEditorContent")
                                                           : content->objectName());
    if (session.showsCurrentInput()) {
        auto *changed = new QLabel(QStringLiteral(
            "The fields this task's input gives have changed since the task took its fields. The editor lists "
            "the fields given now; Save takes them in."));
        changed->setObjectName(QStringLiteral("taskEditorInputChanged"));
        changed->setWordWrap(true);
        // In the text's own colour, marked in the warning colour: the amber itself is too faint on a light page.
        changed->setStyleSheet(
            QStringLiteral(
                "QLabel { border-style: solid; border-color: %1; border-width: 0 0 0 3px; padding-left: 8px; }")
                .arg(ThemeHelper::getWarningColor().name()));
        column->addWidget(changed);
        column->addSpacing(8);
    }
    if (options.scroll) {
        auto *scroll = new FittingScrollArea(dialog);
        scroll->setObjectName(QStringLiteral("taskEditorScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content sits on the dialog's own background.
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget "
                                             "{ background: transparent; }"));
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(content);
        content->installEventFilter(scroll);
        column->addWidget(scroll, 1);
    } else {
        column->addWidget(content, 1);
    }
    TaskEditorFrame frame;
    frame.messageLabel = new QLabel;
    frame.messageLabel->setObjectName(QStringLiteral("taskEditorMessage"));
    frame.messageLabel->setWordWrap(true);
    frame.messageLabel->setTextFormat(Qt::PlainText);
    frame.messageLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeHelper::getErrorColor().name()));
    frame.messageLabel->hide();
    column->addSpacing(8);
    column->addWidget(frame.messageLabel);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(8);
    frame.deleteButton = taskEditorDeleteButton();
    frame.deleteButton->setVisible(session.offersDelete());
    buttons->addWidget(frame.deleteButton);
    if (session.showsUpdateFieldFlow()) {
        const QColor orange = ThemeHelper::getWarningColor();
        frame.updateFieldFlowButton = new QPushButton(QStringLiteral("Update Field Flow"));
        frame.updateFieldFlowButton->setObjectName(QStringLiteral("taskEditorUpdateFieldFlow"));
        frame.updateFieldFlowButton->setIcon(MaterialIcons::icon(QStringLiteral("update"), orange));
        frame.updateFieldFlowButton->setProperty("flat", true);
        frame.updateFieldFlowButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(orange.name()));
        frame.updateFieldFlowButton->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(frame.updateFieldFlowButton);
        QObject::connect(frame.updateFieldFlowButton, &QPushButton::clicked, &dialog,
                         [&dialog, &session] { session.requestUpdateFieldFlow(&dialog); });
    }
    buttons->addStretch();
    frame.cancelButton = new QPushButton(QStringLiteral("Cancel"));
    frame.cancelButton->setObjectName(QStringLiteral("taskEditorCancel"));
    frame.cancelButton->setProperty("flat", true);
    frame.saveButton = new QPushButton(session.saveButtonText());
    frame.saveButton->setObjectName(QStringLiteral("taskEditorSave"));
    frame.saveButton->setDefault(true);
    buttons->addWidget(frame.cancelButton);
    buttons->addWidget(frame.saveButton);
    column->addLayout(buttons);
    connectTaskEditorDelete(frame.deleteButton, dialog, session);
    QObject::connect(frame.cancelButton, &QPushButton::clicked, &dialog, &QDialog::reject);
    if (options.minWidth > 0)
        dialog.setMinimumWidth(std::min(options.minWidth, maxWidth));
    dialog.resize(std::min(options.maxWidth, dialog.maximumWidth()),
                  options.steadyHeight ? dialog.maximumHeight()
                                       : std::min(dialog.sizeHint().height() + 40, dialog.maximumHeight()));
    keepDialogInRoom(dialog, session.page());
    return frame;
}

// ---- the shared editor frame ----

TaskEditorView::TaskEditorView(bool embedded, QWidget *parent) : QWidget(parent), embedded_(embedded) {}

QVariantMap TaskEditorView::captureForViewTables() const { return editorModel().captureForViewTables(); }

TaskEditorDialog::TaskEditorDialog(QWidget *parent) : QDialog(parent) {}

void TaskEditorDialog::discard() {
    discarding_ = true;
    QDialog::reject();
}

void TaskEditorDialog::reject() {
    if (!discarding_ && unsaved_ && unsaved_()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved Changes"),
                        QStringLiteral("Discard the changes to this task?"), QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("confirmDiscardChanges"));
        QPushButton *keep = box.addButton(QStringLiteral("Keep Editing"), QMessageBox::RejectRole);
        QPushButton *drop = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
        drop->setObjectName(QStringLiteral("discardChangesButton"));
        box.setDefaultButton(keep);
        box.exec();
        if (box.clickedButton() != drop)
            return;
    }
    discarding_ = true;
    QDialog::reject();
}

void closeTaskEditorDialog(QDialog *dialog) {
    if (!dialog)
        return;
    if (auto *editor = qobject_cast<TaskEditorDialog *>(dialog))
        editor->discard();
    else
        dialog->reject();
}

void runTaskEditorDialog(TaskEditorSession &session, TaskEditorView *view, const TaskEditorFrameOptions &options,
                         const QString &objectName) {
    TaskEditorDialog dialog(session.page());
    dialog.setObjectName(objectName);
    const QString title = session.task() ? session.task()->name : QString();
    const TaskEditorFrame frame = buildTaskEditorFrame(dialog, session, title, view, options);
    const TaskEditResult opening = view->editorModel().currentValues();
    dialog.setUnsavedCheck(
        [view, opening] { return !sameTaskEditValues(view->editorModel().currentValues(), opening); });
    dialog.setPendingEdit([view] { return view->editorModel().save(); });
    QLabel *message = frame.messageLabel;
    QPushButton *saveButton = frame.saveButton;
    if (!view->editorModel().offersSave()) {
        // Nothing can be configured yet: the notice, Delete and Close.
        saveButton->hide();
        if (frame.updateFieldFlowButton)
            frame.updateFieldFlowButton->hide();
        frame.cancelButton->setText(QStringLiteral("Close"));
    }
    const QString saveText = saveButton->text();
    saveButton->ensurePolished(); // measured with the theme's padding
    int saveWidth = saveButton->sizeHint().width();
    for (const QString &busy : view->busyTexts()) {
        saveButton->setText(busy);
        saveWidth = std::max(saveWidth, saveButton->sizeHint().width());
    }
    saveButton->setText(saveText);
    saveButton->setMinimumWidth(saveWidth);
    const auto syncSave = [saveButton, view, saveText] {
        const QString busy = view->busyText();
        saveButton->setText(busy.isEmpty() ? saveText : busy);
        saveButton->setEnabled(busy.isEmpty() && view->editorModel().canSave());
    };
    syncSave();
    QObject::connect(view, &TaskEditorView::changed, message, [message, syncSave] {
        message->hide();
        syncSave();
    });
    QObject::connect(frame.saveButton, &QPushButton::clicked, &dialog, [&dialog, &session, view, message] {
        view->beforeSave([&dialog, &session, view, message] {
            const TaskEditorSaveOutcome outcome = view->editorModel().save();
            if (!outcome.accepted()) {
                message->setText(outcome.refusal);
                message->show();
                return;
            }
            if (!session.task()) {
                dialog.discard();
                return;
            }
            const QString refusal = session.save(*outcome.result);
            if (!refusal.isEmpty()) {
                message->setText(refusal);
                message->show();
                return;
            }
            dialog.accept();
        });
    });
    dialog.exec();
}

} // namespace kto
