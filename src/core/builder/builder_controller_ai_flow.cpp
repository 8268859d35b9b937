#include "builder/builder_controller.h"

#include "ai/ai_flow_proposal.h"
#include "builder/builder_controller_private.h"

#include "model/codecs/join_table_config.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/flow_operations.h"
#include "project/objects/project_object_ui.h"

#include <QFileInfo>
#include <memory>

namespace kto {

namespace {

QString aiFlowWarningsText(const QStringList &warnings) {
    QString text = QStringLiteral("AI flow loaded with %1 warning(s). Review tasks marked Needs attention. ")
                       .arg(warnings.size()) +
                   warnings.mid(0, 3).join(QLatin1Char(' '));
    if (warnings.size() > 3)
        text += QStringLiteral(" (+%1 more)").arg(warnings.size() - 3);
    return text;
}

// The task's import wizard configurations as one text, so that a wizard's change makes the task the user's.
QString importConfigurations(const RaruzazizTask &task) {
    Json configs = Json::object();
    const auto keep = [&configs](const char *key, const std::optional<QString> &text) {
        if (text)
            configs[key] = toStd(*text);
    };
    keep("printReport", task.printReportJson);
    keep("excel", task.excelImportJson);
    keep("restApi", task.restApiImportJson);
    keep("json", task.jsonImportJson);
    keep("googleSheets", task.googleSheetsImportJson);
    return QString::fromStdString(configs.dump());
}

AiFlowReviewStore::ProposedTasks configurations(const QList<RaruzazizTask> &tasks) {
    AiFlowReviewStore::ProposedTasks configs;
    for (const RaruzazizTask &task : tasks)
        configs.insert(task.id, {task.inputData, task.filter, importConfigurations(task)});
    return configs;
}

// The tasks that still stand as the answer proposed them.
QSet<QString> answerTaskIds(const QList<RaruzazizTask> &tasks, const AiFlowReviewStore::ProposedTasks &proposed) {
    QSet<QString> ids;
    for (const RaruzazizTask &task : tasks)
        if (const auto it = proposed.constFind(task.id);
            it != proposed.cend() && it->isUnchanged(task.inputData, task.filter, importConfigurations(task)))
            ids.insert(task.id);
    return ids;
}

// The task as the answer proposed it: its configuration, filter and import configurations put back.
RaruzazizTask asProposed(RaruzazizTask task, const AiFlowReviewStore::ProposedTask &proposed) {
    task.inputData = proposed.inputData;
    if (proposed.filter)
        task.filter = *proposed.filter;
    if (proposed.imports) {
        const Json configs = Json::parse(proposed.imports->toStdString(), nullptr, false);
        const auto text = [&configs](const char *key) -> std::optional<QString> {
            const auto it = configs.is_object() ? configs.find(key) : configs.end();
            if (it == configs.end() || !it->is_string())
                return std::nullopt;
            return QString::fromStdString(it->get<std::string>());
        };
        task.printReportJson = text("printReport");
        task.excelImportJson = text("excel");
        task.restApiImportJson = text("restApi");
        task.jsonImportJson = text("json");
        task.googleSheetsImportJson = text("googleSheets");
    }
    return task;
}

// What a task changed since the answer still holds of it: a refusal that its version as the answer proposed
// it makes too (the same task, file and reason) comes from text the user left as the model wrote it, as
// when an editor's Save only wrote the configuration again in its own form.
QStringList refusalsLeftFromTheAnswer(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                      const AiFlowReviewStore::ProposedTasks &proposed, const QSet<QString> &answered,
                                      const QString &projectPath) {
    QSet<QString> changed;
    QList<RaruzazizTask> asAnswered;
    for (const RaruzazizTask &task : tasks) {
        const auto it = proposed.constFind(task.id);
        const bool isChanged = it != proposed.cend() && !answered.contains(task.id);
        if (isChanged)
            changed.insert(task.id);
        asAnswered.append(isChanged ? asProposed(task, *it) : task);
    }
    if (changed.isEmpty())
        return {};
    const QStringList then = checkAiFlow(asAnswered, connections, changed, projectPath).refusals;
    QStringList kept;
    for (const QString &refusal : checkAiFlow(tasks, connections, changed, projectPath).refusals)
        if (then.contains(refusal))
            kept << refusal;
    return kept;
}

} // namespace

// The checks run before anything is stored, so a flow that cannot load leaves no empty flow behind.
bool BuilderController::loadWorkflowFromChatbot(const Json &payload,
                                                const std::function<bool(const AiFlowProposal &)> &confirm) {
    // A run holds the canvas: a flow swapped in under it would leave an empty flow row behind.
    if (blockIfKoEngineBusy(QStringLiteral("opening another flow")))
        return false;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return false;
    QString proposed = jsonString(payload, "workflowName").trimmed();
    if (proposed.isEmpty())
        proposed = session_.isQuindle() ? QStringLiteral("New Visual Flow") : QStringLiteral("New Workflow");
    const std::optional<QString> chosen = dialogs_.askName({QStringLiteral("Load AI Flow as New Flow"),
                                                            QStringLiteral("Enter a name for the new flow:"),
                                                            QStringLiteral("Flow name"),
                                                            proposed,
                                                            {},
                                                            proposed});
    if (!chosen || chosen->trimmed().isEmpty())
        return false;
    const QString name = chosen->trimmed();
    Json copy = payload.is_object() ? payload : Json::object();
    copy["workflowName"] = toStd(name);
    const AiFlowProposal proposal = prepareAiFlowProposal(
        copy, joinConfigSummary,
        session_.isQuindle() && session_.hasKtoProject() ? session_.ktoProjectPath : std::nullopt);
    if (!proposal.isUsable()) {
        showNotice(proposal.errors.join(QLatin1Char(' ')), NoticeTone::error, 8);
        return false;
    }
    if (proposal.needsRunConfirmation() && !(confirm && confirm(proposal)))
        return false;
    if (session_.isQuindle()) {
        if (!session_.hasKtoProject()) {
            showNotice(QStringLiteral("Open a Korvel project before loading an AI flow."), NoticeTone::warning);
            return false;
        }
        try {
            flow_.flowId = QuindleWorkflowSaver::insertNewEmptyFlow(manager_, name, *session_.ktoProjectPath);
        } catch (const std::exception &error) {
            showNotice(QStringLiteral("Could not create flow for AI import: ") + QString::fromUtf8(error.what()),
                       NoticeTone::error);
            return false;
        }
        flow_.flowName = name;
        workspace_.viewMode = UiViewMode::viewFlow;
        reloadMetadata();
    }
    if (!proposal.warnings.isEmpty())
        showNotice(aiFlowWarningsText(proposal.warnings), NoticeTone::warning, 10);
    loadDocument(proposal.document, aiAnswerImportReadable(std::nullopt, true));
    if (session_.isQuindle() && flow_.flowId) {
        try {
            ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
            AiFlowReviewStore::markFromAnswer(manager_, *flow_.flowId, configurations(flow_.tasks));
        } catch (const std::exception &error) {
            showNotice(QStringLiteral("Could not record the AI flow for review: ") + QString::fromUtf8(error.what()),
                       NoticeTone::error);
        }
    }
    if (!session_.isQuindle() || !saveFlow()) {
        setSaved(false);
        if (session_.isQuindle())
            showNotice(QStringLiteral("Flow was created and loaded, but saving to the project failed. Try Save from "
                                      "the menu."),
                       NoticeTone::warning);
    }
    emitFlowChanged();
    emit workspaceChanged();
    return true;
}

std::function<bool(const RaruzazizTask &)>
BuilderController::aiAnswerImportReadable(const std::optional<QString> &flowId, bool wholeAnswer) {
    if (!session_.isQuindle() || !session_.hasKtoProject() || (!wholeAnswer && !flowId))
        return {};
    const QString project = *session_.ktoProjectPath;
    const QString folder = QFileInfo(project).absolutePath();
    // The flow's pending answer is looked up only for a task its first run would refuse, so an undo or a load
    // of a flow without one never waits on the engine (a run may hold it).
    auto proposed = std::make_shared<std::optional<std::optional<AiFlowReviewStore::ProposedTasks>>>();
    return [this, project, folder, flowId, wholeAnswer, proposed](const RaruzazizTask &task) {
        if (aiFlowRefusals(aiFlowTaskSideEffects(task), {task.id}, folder).isEmpty())
            return true;
        if (wholeAnswer)
            return false;
        if (!proposed->has_value()) {
            try {
                ProjectOpenScope scope(manager_, project);
                *proposed = AiFlowReviewStore::pendingAnswer(manager_, *flowId);
            } catch (const std::exception &) {
                return false; // not knowing whose task it is, nothing of it is read
            }
        }
        const std::optional<AiFlowReviewStore::ProposedTasks> &answer = **proposed;
        return !answer || !answerTaskIds({task}, *answer).contains(task.id);
    };
}

QStringList BuilderController::unreviewedAiTaskRefusals(const QString &taskId) {
    const RaruzazizTask *task = flow_.task(taskId);
    if (!task || !session_.isQuindle() || !session_.hasKtoProject() || !flow_.flowId)
        return {};
    std::optional<AiFlowReviewStore::ProposedTasks> proposed;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        proposed = AiFlowReviewStore::pendingAnswer(manager_, *flow_.flowId);
    } catch (const std::exception &error) {
        // Not knowing whose task it is, nothing of it is read.
        return {QStringLiteral("Whether this task came from the AI assistant could not be read: ") +
                QString::fromUtf8(error.what())};
    }
    if (!proposed || !answerTaskIds({*task}, *proposed).contains(taskId))
        return {};
    return aiFlowRefusals(aiFlowTaskSideEffects(*task), {taskId}, QFileInfo(*session_.ktoProjectPath).absolutePath());
}

void BuilderController::keepProposedMarkOnCopy(const RaruzazizTask &source, const RaruzazizTask &copy) {
    if (!session_.isQuindle() || !session_.hasKtoProject() || !flow_.flowId)
        return;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        // Also in a flow that has run: the copy is reviewed at the flow's next run.
        std::optional<AiFlowReviewStore::ProposedTasks> proposed = AiFlowReviewStore::answer(manager_, *flow_.flowId);
        const auto it = proposed ? proposed->constFind(source.id) : AiFlowReviewStore::ProposedTasks::const_iterator();
        if (!proposed || it == proposed->cend())
            return;
        // A copy of the task as the answer proposed it is the answer's as it stands; a copy of one the user
        // has changed holds of the answer what its original does.
        const AiFlowReviewStore::ProposedTask mark =
            answerTaskIds({source}, *proposed).contains(source.id)
                ? AiFlowReviewStore::ProposedTask{copy.inputData, copy.filter, importConfigurations(copy),
                                                  it->formulaOnly}
                : *it;
        proposed->insert(copy.id, mark);
        AiFlowReviewStore::markFromAnswer(manager_, *flow_.flowId, *proposed);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Could not record the copy of the AI assistant's task for review: ") +
                       QString::fromUtf8(error.what()),
                   NoticeTone::error);
    }
}

void BuilderController::markTaskFromModel(const QString &taskId) {
    const RaruzazizTask *task = flow_.task(taskId);
    if (!task || !session_.isQuindle() || !session_.hasKtoProject() || !flow_.flowId)
        return;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        AiFlowReviewStore::ProposedTasks proposed =
            AiFlowReviewStore::answer(manager_, *flow_.flowId).value_or(AiFlowReviewStore::ProposedTasks());
        // A task the flow was proposed with stays proposed; in a flow of the user's only the formula is the model's.
        const auto was = proposed.constFind(taskId);
        const bool formulaOnly = was == proposed.cend() || was->formulaOnly;
        proposed.insert(taskId, {task->inputData, task->filter, importConfigurations(*task), formulaOnly});
        AiFlowReviewStore::markFromAnswer(manager_, *flow_.flowId, proposed);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Could not record the AI assistant's suggestion for review: ") +
                       QString::fromUtf8(error.what()),
                   NoticeTone::error);
    }
}

bool BuilderController::approveAiFlowFirstRun() {
    approvalAfterRun_.reset();
    if (!session_.isQuindle() || !session_.hasKtoProject() || !flow_.flowId)
        return true;
    std::optional<AiFlowReviewStore::ProposedTasks> proposed;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        proposed = AiFlowReviewStore::pendingAnswer(manager_, *flow_.flowId);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error running flow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    if (!proposed)
        return aiFlowPlacesHold();
    const QSet<QString> answered = answerTaskIds(flow_.tasks, *proposed);
    AiFlowCheck check = checkAiFlow(flow_.tasks, flow_.connections, answered, *session_.ktoProjectPath);
    check.refusals << refusalsLeftFromTheAnswer(flow_.tasks, flow_.connections, *proposed, answered,
                                                *session_.ktoProjectPath);
    if (!check.refusals.isEmpty()) {
        dialogs_.showMessage(QStringLiteral("Flow not run"),
                             QStringLiteral("This flow ") + AiFlowReviewStore::modelPartText(*proposed) +
                                 QStringLiteral(" and was not run.\n- ") + check.refusals.join(QStringLiteral("\n- ")) +
                                 QStringLiteral("\nChange or remove these tasks, then run the flow again."));
        return false;
    }
    QString ranOnlyIn;
    if (!check.named.isEmpty())
        try {
            ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
            ranOnlyIn = AiScriptReviewStore::reviewAgainReason(manager_, QStringLiteral("ai_flow_reviews"),
                                                               QStringLiteral("flow_id"), *flow_.flowId);
        } catch (const std::exception &) {
            // Where it ran is only told; the question asks all the same.
        }
    if (!check.named.isEmpty() && !dialogs_.confirmAiFlowFirstRun(aiFlowRunConfirmationText(
                                      check.named, ranOnlyIn, AiFlowReviewStore::modelPartText(*proposed))))
        return false;
    // Where the answer's tasks read, write and run is judged again at every later run.
    FlowApproval approval{*flow_.flowId, {}};
    for (const AiFlowTaskConfirmation &task : check.named)
        if (answered.contains(task.taskId) && !task.place.isEmpty() && task.placeVerb != QLatin1String("reads from") &&
            !approval.answerPaths.contains(task.place))
            approval.answerPaths << task.place;
    approvalAfterRun_ = std::move(approval);
    return true;
}

bool BuilderController::aiFlowPlacesHold() {
    std::optional<QString> moved;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        moved = AiFlowReviewStore::runRefusal(manager_, *flow_.flowId, flow_.flowName.value_or(QString()),
                                              AiFlowReviewStore::Told::inWindow);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error running flow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    if (moved)
        dialogs_.showMessage(QStringLiteral("Flow not run"), *moved);
    return !moved;
}

void BuilderController::approveAiFlowAfterRun(bool succeeded) {
    const std::optional<FlowApproval> approval = std::exchange(approvalAfterRun_, std::nullopt);
    if (!approval || !succeeded || !session_.hasKtoProject())
        return;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        AiFlowReviewStore::approveHere(manager_, approval->flowId, approval->answerPaths);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("The flow ran, but its review could not be recorded: ") +
                       QString::fromUtf8(error.what()),
                   NoticeTone::error);
    }
}

} // namespace kto
