#include "builder/builder_page_dialogs.h"

#include "ai/ai_script_review_dialog.h"
#include "builder/builder_frame_dialogs.h"
#include "builder/execution_order_dialog.h"
#include "builder/flow_name_dialog.h"
#include "canvas/flow_group_settings_dialog.h"
#include "runner/run_progress_dialog.h"
#include "widgets/message_box_scroll.h"

#include <QMessageBox>
#include <QPushButton>

namespace kto {

BuilderPageDialogs::BuilderPageDialogs(QWidget *page, PageHooks hooks) : page_(page), hooks_(std::move(hooks)) {}

UnsavedChangesAnswer BuilderPageDialogs::askUnsavedChanges(const QString &item, const QString &leavingVerb) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("You have unsaved changes to your ") + item +
                        QStringLiteral(". Do you want to save before ") + leavingVerb + QLatin1Char('?'),
                    QMessageBox::NoButton, page_);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *discard = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton *save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return UnsavedChangesAnswer::save;
    if (box.clickedButton() == discard)
        return UnsavedChangesAnswer::discard;
    return UnsavedChangesAnswer::cancel;
}

UnsavedChangesAnswer BuilderPageDialogs::askUnsavedChangesWithoutSave(const QString &item, const QString &leavingVerb,
                                                                      const QString &why) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("You have unsaved changes to your ") + item +
                        QStringLiteral(". They cannot be saved before ") + leavingVerb + QStringLiteral(": ") + why +
                        QLatin1Char('.'),
                    QMessageBox::NoButton, page_);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *discard = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == discard ? UnsavedChangesAnswer::discard : UnsavedChangesAnswer::cancel;
}

std::optional<QString> BuilderPageDialogs::askNewFlowName() {
    return FlowNameDialog::ask(page_,
                               {QStringLiteral("New Flow"),
                                QStringLiteral("Enter a name for the new flow:"),
                                QStringLiteral("Flow Name"),
                                {},
                                QStringLiteral("e.g., Monthly close")},
                               QStringLiteral("Create"));
}

std::optional<QString> BuilderPageDialogs::askName(const NamePrompt &prompt) {
    const bool creates = prompt.title.startsWith(QLatin1String("New"));
    return FlowNameDialog::ask(page_, prompt,
                               creates                                            ? QStringLiteral("Create")
                               : prompt.title.startsWith(QLatin1String("Rename")) ? QStringLiteral("Rename")
                               : prompt.title.startsWith(QLatin1String("Load"))   ? QStringLiteral("Load")
                                                                                  : QStringLiteral("Save"));
}

bool BuilderPageDialogs::askStopWhileRunning(bool exiting) {
    QMessageBox box(
        QMessageBox::NoIcon, exiting ? QStringLiteral("Exit while running?") : QStringLiteral("Close while running?"),
        exiting ? QStringLiteral("A flow or SQL script is still running. Stop it before exiting?")
                : QStringLiteral("A flow or SQL script is still running. Stop it before closing the project?"),
        QMessageBox::NoButton, page_);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *stop = box.addButton(exiting ? QStringLiteral("Stop and exit") : QStringLiteral("Stop and close"),
                                      QMessageBox::AcceptRole);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == stop;
}

void BuilderPageDialogs::showExecutionOrder(const QList<ExecutionOrderRow> &rows) {
    ExecutionOrderDialog dialog(rows, page_);
    dialog.exec();
}

void BuilderPageDialogs::showMessage(const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, page_);
    scrollLongMessageText(box);
    box.exec();
}

bool BuilderPageDialogs::confirmDelete(const QString &title, const QString &question) {
    return BuilderFrameDialogs::confirmDelete(page_, title, question);
}

void BuilderPageDialogs::editProperties(const ObjectProperties &properties,
                                        const std::function<std::optional<QString>(const QString &)> &save) {
    BuilderFrameDialogs::editProperties(page_, properties, save);
}

void BuilderPageDialogs::showRunFailure(const ScriptFailureReport &report) { hooks_.presentRunFailure(report); }

bool BuilderPageDialogs::visualizationEditorHasUnsavedChanges() { return hooks_.chartHasUnsavedChanges(); }

bool BuilderPageDialogs::saveVisualizationEditor() { return hooks_.saveChart(); }

bool BuilderPageDialogs::saveScriptEditor() { return hooks_.saveScript(); }

bool BuilderPageDialogs::confirmClearFieldErrors(const QStringList &tasks) {
    return BuilderFrameDialogs::confirmClearFieldErrors(page_, tasks);
}

bool BuilderPageDialogs::confirmAiScriptStatements(const AiScriptReview &review) {
    return kto::confirmAiScriptStatements(page_, review);
}

bool BuilderPageDialogs::confirmAiFlowFirstRun(const QString &text) { return kto::confirmAiFlowFirstRun(page_, text); }

void BuilderPageDialogs::showRunProgress(const std::function<void()> &stopRun) {
    RunProgressDialog::present(page_, stopRun, hooks_.runProgress);
}

void BuilderPageDialogs::closeRunProgress() { RunProgressDialog::dismiss(page_); }

std::optional<FlowGroupConfig> BuilderPageDialogs::askFlowGroupSettings(const FlowGroupSettingsRequest &request) {
    return FlowGroupSettingsDialog::ask(page_, request);
}

bool BuilderPageDialogs::askAddTaskToLoop(const QString &taskName, const QString &loopLabel) {
    return FlowGroupSettingsDialog::askAddToLoop(page_, taskName, loopLabel);
}

} // namespace kto
