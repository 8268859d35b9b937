/*
 * Connects a builder page to its chat panel and data explorer, and gives both of them callbacks
 * into the controller. What the chat is told about the project is gathered anew by inputsOf
 * whenever its inputs callback runs. Results come back through other callbacks, as a flow to load,
 * a script to create or SQL for the open editor. The selected SQL is kept here, and each change to
 * it is followed by a panel refresh. The explorer view is built and dropped by syncExplorer as the
 * workspace or project changes.
 */
#include "ai/builder_ai_assistant.h"

#include "ai/ai_entry_points.h"
#include "ai/ai_flow_proposal.h"
#include "ai/ai_explorer_view.h"
#include "ai/chatbot_window.h"
#include "builder/builder_controller.h"
#include "editors/sql_script_editor_inline.h"
#include "project/objects/sql_script_operations.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"
#include "widgets/message_box_scroll.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace kto {

namespace {

// A proposed flow with tasks that act outside the project loads only once the user has seen them.
bool confirmAiFlow(QWidget *page, const AiFlowProposal &proposal) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Load AI Flow as New Flow"),
                    aiFlowLoadConfirmationText(proposal), QMessageBox::NoButton, page);
    box.setObjectName(QStringLiteral("aiFlowConfirmDialog"));
    scrollLongMessageText(box); // one line per task that acts outside the project
    QPushButton *load = box.addButton(QStringLiteral("Load flow"), QMessageBox::AcceptRole);
    load->setObjectName(QStringLiteral("aiFlowConfirmLoad"));
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // Compared with the one accepting button, so Cancel, Escape and closing the box all count as a
    // refusal.
    return box.clickedButton() == load;
}

// The panel remembers whether it was open across builder pages of one run of the application.
bool rememberedVisibility = false;

// Builds a fresh snapshot on each call. The settings must be copied in first, because ktoRules is
// read from that copy further down.
ChatbotInputs inputsOf(const BuilderController &c, const std::optional<SqlAiSelectionContext> &selection) {
    const ProjectSession &session = c.session();
    const BuilderFlow &flow = c.flow();
    ChatbotInputs inputs;
    inputs.settings = c.settings();
    ProjectDescriptionSources &s = inputs.sources;
    s.appMode = c.mode();
    s.canvasTasks = flow.tasks;
    s.canvasConnections = flow.connections;
    s.workflowName = flow.flowName;
    s.aclProjectName = session.projectName;
    s.ktoRules = inputs.settings.ktoRules;
    s.sqlSelectionContext = selection;
    if (c.mode() == AppMode::Quindle) {
        // The fallback tests whether a name is set, not whether it has text: a project name that
        // is present but empty is kept.
        inputs.projectName = session.ktoProjectName ? session.ktoProjectName : flow.flowName;
        s.availableTables = session.ktoTableNames;
        for (const ResultRow &row : session.sqlScripts)
            s.availableScripts << row.value(QStringLiteral("name")).toString();
        s.quindleProjectPath = session.ktoProjectPath;
    } else {
        inputs.projectName = session.projectName ? session.projectName : flow.flowName;
        // The ACL mode describes the canvas's Open Table and Do SCRIPT tasks in their place.
        for (const RaruzazizTask &task : flow.tasks) {
            // An Open Table task named Sales adds Sales to the tables, and a Do SCRIPT task named
            // Clean adds Clean to the scripts. Other task types add nothing, and repeated names
            // are not filtered here.
            if (task.type == QLatin1String("Open Table"))
                s.availableTables << task.name;
            else if (task.type == QLatin1String("Do SCRIPT"))
                s.availableScripts << task.name;
        }
        s.aclProjectPath = session.aclProjectPath;
    }
    return inputs;
}

} // namespace

BuilderAiAssistant::BuilderAiAssistant(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                                       std::function<SqlScriptEditorInline *()> scriptEditor)
    : QObject(page), controller_(controller), manager_(manager), page_(page), scriptEditor_(std::move(scriptEditor)) {
    ChatbotActions actions;
    // Uses just the controller and the selection, which both exist before the panel does, so the
    // panel may call it even while it is being constructed.
    actions.inputs = [this] { return inputsOf(controller_, selection_); };
    actions.close = [this] { close(); };
    actions.openAiSettings = [this] { openAiSettingsPage(page_, controller_); };
    actions.setSelectionContext = [this](const std::optional<SqlAiSelectionContext> &c) { setSelection(c); };
    // The question is passed along as a callback, so the controller decides at which point of
    // loading, and for which proposals, the user is asked.
    actions.loadWorkflow = [this](const Json &flow) {
        return controller_.loadWorkflowFromChatbot(
            flow, [this](const AiFlowProposal &proposal) { return confirmAiFlow(page_, proposal); });
    };
    // The mode is read once, here. In the other mode these two actions keep their default value,
    // so the panel must cope without them.
    if (controller_.mode() == AppMode::Quindle) {
        actions.createSqlScript = [this](const QString &sql) { createSqlScript(sql); };
        actions.applySelectionSuggestion = [this](const SqlErrorAiSuggestion &s, const SqlAiSelectionContext &c) {
            return applySelectionSuggestion(s, c);
        };
    }
    panel_ = new ChatbotWindow(manager_, std::move(actions), page);
    // The braced list needs a single element type, so a signal with a different signature cannot
    // join it and needs its own connect.
    for (auto signal : {&BuilderController::projectChanged, &BuilderController::flowChanged,
                        &BuilderController::projectListsChanged, &BuilderController::workspaceChanged})
        connect(&controller_, signal, panel_, &ChatbotWindow::refresh);
    // The host stays in place while syncExplorer swaps views inside its layout, so a page that
    // shows the host need not know when a view is replaced.
    explorerHost_ = new QWidget;
    explorerHost_->setObjectName(QStringLiteral("aiExplorerHost"));
    new QVBoxLayout(explorerHost_);
    explorerHost_->layout()->setContentsMargins(0, 0, 0, 0);
    connect(&controller_, &BuilderController::workspaceChanged, this, &BuilderAiAssistant::syncExplorer);
    connect(&controller_, &BuilderController::projectChanged, this, &BuilderAiAssistant::syncExplorer);
    // Asks the settings directly instead of going through ensureAiProviderConfigured as toggle
    // does. Without a configured provider the panel is not shown, but the remembered flag stays
    // true for the next page.
    if (rememberedVisibility && controller_.settings().isActiveAiProviderConfigured())
        panel_->setPanelVisible(true);
}

// Closing is handled before the provider check, so an open panel can still be closed after its
// provider has been removed from the settings.
void BuilderAiAssistant::toggle() {
    if (panel_->isPanelVisible()) {
        close();
        return;
    }
    if (!ensureAiProviderConfigured(page_, controller_))
        return;
    rememberedVisibility = true;
    panel_->setPanelVisible(true);
}

// Also drops the selection, so a later opening by toggle does not carry on with SQL chosen
// earlier.
void BuilderAiAssistant::close() {
    setSelection(std::nullopt);
    rememberedVisibility = false;
    panel_->setPanelVisible(false);
}

void BuilderAiAssistant::askAboutSelection(const SqlAiSelectionContext &context) {
    if (!ensureAiProviderConfigured(page_, controller_))
        return;
    // Set after the provider check, so a refused request leaves the earlier selection alone, and
    // before showing, so the panel appears with the new context.
    setSelection(context);
    rememberedVisibility = true;
    panel_->setPanelVisible(true);
}

void BuilderAiAssistant::setSelection(const std::optional<SqlAiSelectionContext> &context) {
    // Stored before the refresh, since the panel's inputs callback reads this member.
    selection_ = context;
    panel_->refresh();
}

// One view per visit and project: leaving the explorer ends its requests.
void BuilderAiAssistant::syncExplorer() {
    const ProjectSession &session = controller_.session();
    const bool shown =
        controller_.workspace().viewMode == UiViewMode::aiExplorer && session.isQuindle() && session.hasKtoProject();
    const QString project = session.ktoProjectPath.value_or(QString());
    // Going from project A to B with the explorer open drops A's view here and builds B's below,
    // in the same call. A further signal for B finds a matching path and keeps the view.
    if (explorer_ && (!shown || project != explorerProject_)) {
        // Deletion waits for the event loop, as the signal that led here may stem from a call made
        // by the view itself. Clearing the pointer at once lets the code below build a successor.
        explorer_->deleteLater();
        explorer_ = nullptr;
    }
    if (!shown || explorer_)
        return;
    AiExplorerInputs inputs;
    // These callbacks read the controller's session when called, so reloaded tables and scripts
    // reach the view without rebuilding it.
    inputs.projectPath = [this] { return controller_.session().ktoProjectPath; };
    inputs.tableNames = [this] { return controller_.session().ktoTableNames; };
    inputs.scripts = [this] {
        QList<AiExplorerScriptRef> refs;
        for (const ResultRow &row : controller_.session().sqlScripts)
            refs.append(
                {row.value(QStringLiteral("script_id")).toString(), row.value(QStringLiteral("name")).toString()});
        return refs;
    };
    inputs.settings = [this] { return controller_.settings(); };
    inputs.saveAsScript = [this](const QString &script) { createSqlScript(script, true); };
    inputs.reloadTables = [this] { controller_.reloadTables(); };
    inputs.persistSplit = [this](double data, double query) {
        AppSettings settings = controller_.settings();
        settings.aiExplorerDataPaneFraction = data;
        settings.aiExplorerQueryPaneFraction = query;
        controller_.setSettings(settings);
        // The stored record is changed separately, and only in these two fields. Writing the
        // controller's whole copy instead could overwrite other settings stored in the meantime.
        AppSettings::update([data, query](AppSettings &stored) {
            stored.aiExplorerDataPaneFraction = data;
            stored.aiExplorerQueryPaneFraction = query;
        });
    };
    explorer_ = new AiExplorerView(manager_, std::move(inputs));
    // Remembered for the path comparison in the next call.
    explorerProject_ = project;
    explorerHost_->layout()->addWidget(explorer_);
}

// A chat answer's script opens in the editor; an explorer query's is named by the user and stays closed.
// Either is a model's text, reviewed before its first run.
void BuilderAiAssistant::createSqlScript(const QString &sql, bool forExplorer) {
    SqlScriptCreator::createFromCode(
        manager_, controller_.mode(), controller_.objectUi(), [this] { controller_.reloadMetadata(); },
        [this](const QString &scriptId, const QString &name) {
            // Carries the same two keys that the explorer's script list reads from the session
            // rows.
            ResultRow row;
            row.insert(QStringLiteral("script_id"), scriptId);
            row.insert(QStringLiteral("name"), name);
            controller_.showScriptEditor(row);
        },
        sql, controller_.session().ktoProjectPath,
        {.openScriptAfterCreate = !forExplorer, .promptForScriptName = forExplorer, .reviewBeforeFirstRun = true});
}

// Only the open editor can take the review, and not when it shows another script than the selection's.
bool BuilderAiAssistant::applySelectionSuggestion(const SqlErrorAiSuggestion &suggestion,
                                                  const SqlAiSelectionContext &context) {
    // The editor is looked up at each call, as it can change or be absent. False tells the caller
    // that the suggestion was not placed.
    SqlScriptEditorInline *editor = scriptEditor_ ? scriptEditor_() : nullptr;
    if (!editor || !editor->isVisible())
        return false;
    // Ids are compared only when both are known: a selection from script 7 is refused by an editor
    // showing script 9, but if either id is empty the decision passes to the editor's own insert.
    if (!context.scriptId.isEmpty() && !editor->scriptId().isEmpty() && editor->scriptId() != context.scriptId)
        return false;
    return editor->insertSuggestedSqlAtSelection(suggestion, context);
}

} // namespace kto
