#include "editors/script_editor_models.h"

namespace kto {

// ---- Do SCRIPT

DoScriptEditorModel::DoScriptEditorModel(QString taskName, QString storedScript, AppMode mode)
    : taskName_(std::move(taskName)), stored_(std::move(storedScript)), mode_(mode), selected_(stored_) {}

void DoScriptEditorModel::setUnavailable(const QString &message) {
    loading_ = false;
    scripts_.clear();
    message_ = message;
}

void DoScriptEditorModel::setScripts(const QStringList &names) {
    loading_ = false;
    message_.clear();
    scripts_.clear();
    for (const QString &name : names) {
        const QString kept = mode_ == AppMode::Quindle ? name.trimmed() : name;
        if (!kept.trimmed().isEmpty())
            scripts_.append(kept);
    }
    // Names from the project are matched trimmed in Korvel mode, as they stand in ACL mode. A name the
    // project no longer has gives way to its first script, and the editor says which one it replaced.
    const QString wanted = mode_ == AppMode::Quindle ? stored_.trimmed() : stored_;
    replaced_.clear();
    if (scripts_.contains(wanted)) {
        selected_ = wanted;
    } else if (!scripts_.isEmpty()) {
        if (!wanted.trimmed().isEmpty())
            replaced_ = stored_;
        selected_ = scripts_.first();
    } else {
        selected_ = mode_ == AppMode::Quindle ? QString() : stored_;
    }
}

void DoScriptEditorModel::select(const QString &name) {
    if (scripts_.contains(name))
        selected_ = name;
}

QString DoScriptEditorModel::replacedNotice() const {
    if (replaced_.isEmpty())
        return {};
    return QStringLiteral("The script \"") + replaced_ + QStringLiteral("\" is no longer in the project; \"") +
           selected_ + QStringLiteral("\" is selected instead.");
}

QString DoScriptEditorModel::listLabel() const {
    return mode_ == AppMode::Quindle ? QStringLiteral("Available SQL scripts:") : QStringLiteral("Available Scripts:");
}

QString DoScriptEditorModel::emptyListHint() const {
    return mode_ == AppMode::Quindle ? QStringLiteral("No SQL scripts in this Korvel project")
                                     : QStringLiteral("No scripts available in the ACL project");
}

TaskEditResult DoScriptEditorModel::currentValues() const { return {.title = taskName_, .configuration = selected_}; }

TaskEditorSaveOutcome DoScriptEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

// ---- Do Flow

DoFlowEditorModel::DoFlowEditorModel(const DoFlowConfig &stored, QString currentFlowId, AppMode mode, bool projectOpen)
    : currentFlowId_(std::move(currentFlowId)), selectedId_(stored.flowId.trimmed()),
      selectedName_(stored.flowName.trimmed()) {
    if (mode != AppMode::Quindle)
        message_ = QStringLiteral("Do Flow is only available in Korvel mode.");
    else if (!projectOpen)
        message_ = QStringLiteral("Open a Korvel project first.");
}

void DoFlowEditorModel::setFlows(const QList<Flow> &flows) {
    loading_ = false;
    message_.clear();
    flows_.clear();
    for (const Flow &flow : flows)
        if (!flow.id.isEmpty() && !flow.name.isEmpty() && flow.id != currentFlowId_)
            flows_.append(flow);
    const auto withId = [this](const QString &id) {
        return std::find_if(flows_.begin(), flows_.end(), [&](const Flow &flow) { return flow.id == id; });
    };
    if (!selectedId_.isEmpty()) {
        if (const auto found = withId(selectedId_); found != flows_.end()) {
            selectedName_ = found->name;
            return;
        }
        selectedId_.clear(); // an id the project no longer has is dropped; the stored name decides
    }
    // The name alone (an older text, or a flow whose id is gone) is taken when exactly one flow has it.
    if (!selectedName_.isEmpty()) {
        QList<Flow> named;
        for (const Flow &flow : flows_)
            if (flow.name == selectedName_)
                named.append(flow);
        if (named.size() == 1)
            selectedId_ = named.first().id;
        else
            missing_ = true;
        sharingName_ = int(named.size());
    }
}

QString DoFlowEditorModel::selectionNotice() const {
    if (!missing_)
        return {};
    const QString quoted = QStringLiteral("\"") + selectedName_ + QLatin1Char('"');
    if (sharingName_ > 1)
        return QStringLiteral("The flow name ") + quoted + QStringLiteral(" is ambiguous: ") +
               QString::number(sharingName_) + QStringLiteral(" flows of the project bear it. Choose one.");
    return QStringLiteral("The flow ") + quoted + QStringLiteral(" is no longer in the project.");
}

void DoFlowEditorModel::setLoadError(const QString &error) {
    loading_ = false;
    flows_.clear();
    message_ = QStringLiteral("Could not load flows: ") + error;
}

void DoFlowEditorModel::selectFlow(const QString &id) {
    missing_ = false;
    sharingName_ = 0;
    selectedId_ = id;
    selectedName_.clear();
    for (const Flow &flow : flows_)
        if (flow.id == id)
            selectedName_ = flow.name;
    if (id.isEmpty())
        selectedName_.clear();
}

TaskEditResult DoFlowEditorModel::currentValues() const {
    const DoFlowConfig config{selectedId_.trimmed(), selectedName_.trimmed()};
    return {.title = DoFlowConfig::canvasTaskName(config.flowName), .configuration = config.encode()};
}

TaskEditorSaveOutcome DoFlowEditorModel::save() const {
    if (selectedId_.trimmed().isEmpty() || selectedName_.trimmed().isEmpty())
        return TaskEditorSaveOutcome::refuse(QStringLiteral("Select a flow."));
    return TaskEditorSaveOutcome::accept(currentValues());
}

// ---- External Script

ExternalScriptEditorModel::ExternalScriptEditorModel(QString taskName, QString storedPath)
    : taskName_(std::move(taskName)), path_(std::move(storedPath)) {}

void ExternalScriptEditorModel::pickFile(const QString &path) {
    if (!path.isEmpty())
        path_ = path;
}

QString ExternalScriptEditorModel::note() const {
    return QStringLiteral("Runs when the flow reaches this task. Working directory is the folder containing the script."
                          " Exit code is stored in vScriptStatus.") +
           (taskName_.isEmpty() ? QStringLiteral("TaskNNN") : taskName_) +
           QStringLiteral(". Upstream variables flow through; fields do not.");
}

TaskEditResult ExternalScriptEditorModel::currentValues() const {
    return {.title = taskName_.trimmed().isEmpty() ? taskName_ : taskName_.trimmed(), .configuration = path_.trimmed()};
}

TaskEditorSaveOutcome ExternalScriptEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

} // namespace kto
