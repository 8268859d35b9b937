#include "builder/builder_workspace.h"

#include "acl/acl_log_viewer.h"
#include "acl/acl_script_editor.h"
#include "ai/builder_ai_assistant.h"
#include "builder/blank_view_content.h"
#include "builder/builder_controller.h"
#include "builder/builder_notice.h"
#include "builder/live_data_view_host.h"
#include "canvas/flow_canvas.h"
#include "charts/benford_results_dialog.h"
#include "charts/visualization_editor.h"
#include "editors/sql_script_editor_inline.h"
#include "runner/command_log_viewer.h"
#include "runner/manual_sql_window.h"
#include "runner/script_failure_dialog.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "tour/animated_drag_prompt.h"
#include "tour/ftx_targets.h"
#include "viewer/unified_table_viewer.h"
#include "viewer/view_tables_adhoc_coordinator.h"
#include "viewer/view_tables_filter_memory.h"
#include "viewer/view_tables_task_toolbar.h"
#include "visualization/visualization_record.h"
#include "widgets/workspace_view_close_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

void stylePlaceholder(QLabel *note) { ThemeHelper::useSecondaryText(note); }

QString rowString(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

BuilderWorkspace::BuilderWorkspace(BuilderController &controller, DuckDbManager &manager, QWidget *page)
    : controller_(controller), manager_(manager), page_(page) {
    setObjectName(QStringLiteral("workspace"));
    blank_ = new BlankViewContent;
    insertWidget(blankPage, blank_);
    insertWidget(flowPage, buildFlowPage(manager));
    sqlScriptHost_ = buildHost(QStringLiteral("codeView"));
    insertWidget(codePage, sqlScriptHost_);
    insertWidget(dataPage, buildViewPage(QStringLiteral("tableView"), {}, &dataTitle_));
    insertWidget(logPage, buildViewPage(QStringLiteral("logView"), {}, &logTitle_));
    visualizationHost_ = buildHost(QStringLiteral("visualizationView"));
    insertWidget(visualizationPage, visualizationHost_);
    ai_ = new BuilderAiAssistant(controller, manager, page, [this] { return sqlScriptEditor_; });
    insertWidget(aiExplorerPage, ai_->explorerHost());
    insertWidget(emptyPage, new QWidget);
    aclScriptHost_ = buildHost(QString());
    insertWidget(aclScriptPage, aclScriptHost_);
    aclLogHost_ = buildHost(QStringLiteral("aclLogView"));
    insertWidget(aclLogPage, aclLogHost_);
    connect(&controller, &BuilderController::tableFiltersForgotten, this, [this] {
        if (tableViewer_ && controller_.workspace().viewMode == UiViewMode::viewData)
            tableViewer_->setTableName(tableViewer_->tableName()); // no filter, read afresh
    });
    connect(&controller, &BuilderController::scriptStatementFailed, this,
            [this](const QString &scriptId, int statementNumber) {
                lastFailedScriptId_ = scriptId;
                if (sqlScriptEditor_ && sqlScriptEditor_->scriptId() == scriptId)
                    sqlScriptEditor_->highlightFailedStatement(statementNumber);
            });
}

QWidget *BuilderWorkspace::buildFlowPage(DuckDbManager &manager) {
    auto *flowView = new QWidget;
    flowView->setObjectName(QStringLiteral("flowView"));
    auto *flowLayout = new QVBoxLayout(flowView);
    flowLayout->setContentsMargins(16, 8, 8, 12);
    auto *flowTop = new QHBoxLayout;
    flowTop->addStretch(1);
    flowTop->addWidget(workspaceViewCloseButton(page_, [this] { controller_.closeCurrentViewToBlank(); }), 0,
                       Qt::AlignTop);
    flowLayout->addLayout(flowTop);
    canvas_ = new FlowCanvas(controller_);
    FtxTargets::attach(FtxHighlightTarget::flowCanvas, canvas_);
    dragPrompt_ = new AnimatedDragPrompt(canvas_, controller_);
    flowLayout->addWidget(new LiveDataViewHost(controller_, manager, canvas_), 1);
    connect(canvas_, &FlowCanvas::taskEditorRequested, this, &BuilderWorkspace::taskEditorRequested);
    return flowView;
}

// A view that holds one viewer or editor, made when the view opens.
QWidget *BuilderWorkspace::buildHost(const QString &objectName) {
    auto *host = new QWidget;
    if (!objectName.isEmpty())
        host->setObjectName(objectName);
    new QVBoxLayout(host);
    host->layout()->setContentsMargins(0, 0, 0, 0);
    return host;
}

QWidget *BuilderWorkspace::buildViewPage(const QString &objectName, const QString &placeholder, QLabel **title) {
    auto *page = new QWidget;
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 8, 8, 12);
    auto *top = new QHBoxLayout;
    auto *heading = new QLabel;
    heading->setFont(AppTheme::font(TextRole::titleMedium));
    top->addWidget(heading, 1);
    top->addWidget(workspaceViewCloseButton(page_, [this] { controller_.closeCurrentViewToBlank(); }));
    layout->addLayout(top);
    if (!placeholder.isEmpty()) { // a view whose content has not landed says so
        auto *note = new QLabel(placeholder);
        note->setObjectName(QStringLiteral("viewPlaceholder"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        stylePlaceholder(note);
        ThemeNotifier::follow(note, [note] { stylePlaceholder(note); });
        layout->addWidget(note, 1);
    }
    if (title)
        *title = heading;
    return page;
}

void BuilderWorkspace::refresh() {
    const Page page = openPageOfView();
    releaseEditorsBesides(page);
    setCurrentIndex(page);
}

BuilderWorkspace::Page BuilderWorkspace::openPageOfView() {
    const WorkspaceView &view = controller_.workspace();
    const ProjectSession &session = controller_.session();
    const bool quindle = controller_.mode() == AppMode::Quindle;
    switch (view.viewMode) {
    case UiViewMode::blank:
        blank_->rebuild(controller_.mode(), session.ktoProjectPath.has_value(), !session.ktoTableNames.isEmpty());
        return blankPage;
    case UiViewMode::viewFlow:
    case UiViewMode::macroEdit: return flowPage;
    case UiViewMode::viewCode:
        if (!quindle && view.currentAclScriptName && session.aclProjectPath) {
            showAclScriptEditor();
            return aclScriptPage;
        }
        if (quindle && view.currentSqlScript) {
            showSqlScriptEditor();
            return codePage;
        }
        break;
    case UiViewMode::viewData:
        if (view.currentTableName) {
            dataTitle_->setText(QStringLiteral("Table: ") + *view.currentTableName);
            showTableViewer(*view.currentTableName, view.tableViewGeneration);
            return dataPage;
        }
        break;
    case UiViewMode::viewLog:
        // The command log belongs to a Korvel project; in the ACL mode a log is one of ACL's own.
        if (view.currentLog && quindle && session.ktoProjectPath) {
            logTitle_->setText(*view.currentLog);
            showLogViewer(view.logViewGeneration);
            return logPage;
        }
        if (view.currentLog && !quindle && session.aclProjectPath) {
            showAclLogViewer(*view.currentLog, view.logViewGeneration);
            return aclLogPage;
        }
        break;
    case UiViewMode::viewVisualization:
        if (quindle && session.hasKtoProject()) {
            showVisualizationEditor();
            return visualizationPage;
        }
        break;
    case UiViewMode::aiExplorer:
        if (quindle && session.ktoProjectPath)
            return aiExplorerPage;
        break;
    }
    return emptyPage;
}

void BuilderWorkspace::releaseEditorsBesides(Page page) {
    if (page != visualizationPage && visualizationEditor_) {
        visualizationEditor_->deleteLater();
        visualizationEditor_ = nullptr;
        visualizationGeneration_ = -1;
    }
    if (page != aclScriptPage && aclScriptEditor_) {
        aclScriptEditor_->deleteLater();
        aclScriptEditor_ = nullptr;
    }
    if (page != codePage && sqlScriptEditor_) {
        sqlScriptEditor_->deleteLater();
        sqlScriptEditor_ = nullptr;
    }
}

// The grid is made once and follows the open project table; a new generation reads the table afresh.
void BuilderWorkspace::showTableViewer(const QString &tableName, qint64 generation) {
    // An ACL table reads its project's data file, and each one gets a viewer of its own.
    const QString acl =
        controller_.mode() == AppMode::Quindle ? QString() : controller_.session().aclProjectPath.value_or(QString());
    if (tableViewer_ &&
        (tableViewer_->aclProjectPath() != acl || (!acl.isEmpty() && tableViewer_->tableName() != tableName))) {
        tableViewer_->deleteLater();
        tableViewer_ = nullptr;
    }
    const bool fresh = !tableViewer_;
    if (fresh) {
        UnifiedTableViewer::Options options;
        options.showTableTitle = false; // the view's heading names the table
        options.aclProjectPath = acl;
        options.persistedWhere = controller_.rememberedTableFilter(tableName);
        tableViewer_ = new UnifiedTableViewer(manager_, tableName, options);
        connect(tableViewer_, &UnifiedTableViewer::persistedWhereChanged, &controller_,
                &BuilderController::tableFilterApplied);
        widget(dataPage)->layout()->addWidget(tableViewer_);
        static_cast<QVBoxLayout *>(widget(dataPage)->layout())->setStretchFactor(tableViewer_, 1);
        connect(tableViewer_, &UnifiedTableViewer::notice, this, [this](const QString &text, bool error) {
            builderNotice(page_, text, error ? NoticeTone::error : NoticeTone::success);
        });
    }
    if (!viewTablesRibbon_) {
        // The task ribbon runs a task straight on the table shown.
        viewTablesRibbon_ = new ViewTablesTaskToolbar;
        static_cast<QVBoxLayout *>(widget(dataPage)->layout())->insertWidget(1, viewTablesRibbon_);
        auto *adhoc = new ViewTablesAdhocCoordinator(controller_, manager_, page_);
        connect(viewTablesRibbon_, &ViewTablesTaskToolbar::taskRequested, this, [this, adhoc](const QString &task) {
            if (task == QLatin1String("Visualization"))
                controller_.createVisualization();
            else
                adhoc->openTask(task, tableViewer_->tableName(), controller_.activeTableFilter());
        });
    }
    // A rebuilt grid starts from the filter the page remembers for its table.
    const QString remembered = controller_.rememberedTableFilter(tableName);
    if (!fresh && (tableViewer_->tableName() != tableName ||
                   (generation != tableViewGeneration_ && tableViewer_->state().whereBody().trimmed() != remembered)))
        tableViewer_->setTableName(tableName, remembered);
    else if (!fresh && generation != tableViewGeneration_)
        tableViewer_->reload();
    tableViewGeneration_ = generation;
    // The task that makes the table lends the grid its fields, variables and decimals.
    const RaruzazizTask *producer =
        acl.isEmpty() ? taskForTableViewData(controller_.flow().tasks, nullptr, tableName) : nullptr;
    tableViewer_->setProducingTask(producer ? producer->getOutputFields() : QList<AclField>{},
                                   producer ? producer->scalarVariables : QList<TaskScalarVariable>{});
    const QString project = controller_.session().ktoProjectPath.value_or(QString());
    if (acl.isEmpty() && controller_.session().benfordResultTables.contains(tableName))
        tableViewer_->setBenfordTable(true, [this, project, tableName] {
            BenfordResultsDialog::showResultsForTable(page_, manager_, project, tableName);
        });
    else
        tableViewer_->setBenfordTable(false, {});
    viewTablesRibbon_->setVisible(controller_.mode() == AppMode::Quindle && controller_.session().ktoProjectPath);
}

// One editor per script and project; another of either gets a fresh one.
void BuilderWorkspace::showAclScriptEditor() {
    const QString name = *controller_.workspace().currentAclScriptName;
    const QString project = controller_.session().aclProjectPath.value_or(QString());
    if (aclScriptEditor_ && aclScriptEditor_->scriptName() == name && aclScriptEditor_->projectPath() == project)
        return;
    if (aclScriptEditor_)
        aclScriptEditor_->deleteLater();
    aclScriptEditor_ = new AclScriptEditorInline(name, project);
    aclScriptHost_->layout()->addWidget(aclScriptEditor_);
    connect(aclScriptEditor_, &AclScriptEditorInline::saved, this, [this] { controller_.aclScriptSaved(); });
    connect(aclScriptEditor_, &AclScriptEditorInline::firstChange, this, [this] { controller_.aclScriptEdited(); });
    connect(aclScriptEditor_, &AclScriptEditorInline::closeRequested, this,
            [this] { controller_.closeCurrentViewToBlank(); });
    connect(aclScriptEditor_, &AclScriptEditorInline::loadStateChanged, this,
            &BuilderWorkspace::editorLoadStateChanged);
    // The first load ended before the connection.
    QTimer::singleShot(0, this, &BuilderWorkspace::editorLoadStateChanged);
}

// One editor per project; another script of the same project is loaded into it.
void BuilderWorkspace::showSqlScriptEditor() {
    const ResultRow &row = *controller_.workspace().currentSqlScript;
    const QString project = controller_.session().ktoProjectPath.value_or(QString());
    if (sqlScriptEditor_ && sqlScriptEditor_->projectPath() == project) {
        sqlScriptEditor_->setScriptRow(row);
        return;
    }
    if (sqlScriptEditor_)
        sqlScriptEditor_->deleteLater();
    SqlScriptEditorInline::Callbacks callbacks;
    callbacks.pageShown = [this] { return page_->isVisible(); };
    callbacks.runSql = [this](const QString &code) { runSelectedSqlCode(code); };
    callbacks.askAssistant = [this](const SqlAiSelectionContext &context) { ai_->askAboutSelection(context); };
    sqlScriptEditor_ = new SqlScriptEditorInline(manager_, row, project, callbacks);
    sqlScriptHost_->layout()->addWidget(sqlScriptEditor_);
    connect(sqlScriptEditor_, &SqlScriptEditorInline::dirtied, this, [this] { controller_.sqlScriptEdited(); });
    connect(sqlScriptEditor_, &SqlScriptEditorInline::saved, this, [this] { controller_.sqlScriptSaved(); });
    connect(sqlScriptEditor_, &SqlScriptEditorInline::loadStateChanged, this,
            &BuilderWorkspace::editorLoadStateChanged);
    connect(sqlScriptEditor_, &SqlScriptEditorInline::closeRequested, this,
            [this] { controller_.closeCurrentViewToBlank(); });
    QTimer::singleShot(0, this, &BuilderWorkspace::editorLoadStateChanged); // Save waits for the text
}

void BuilderWorkspace::runOpenSqlScript() {
    // Said before the editor's save, which a read-only project would refuse in the engine's words.
    if (controller_.refuseRunInReadOnlyProject())
        return;
    const ResultRow row = *controller_.workspace().currentSqlScript;
    // An editor that never loaded holds nothing newer than the stored body, which runs as it is.
    if (sqlScriptEditor_ && sqlScriptEditor_->scriptId() == rowString(row, QStringLiteral("script_id")) &&
        sqlScriptEditor_->canSave() && !sqlScriptEditor_->saveBeforeRun())
        return;
    controller_.runSqlScript(row);
}

bool BuilderWorkspace::saveAclScriptBeforeRun(const std::optional<QString> &scriptName) {
    // ACL runs the script stored in the project: edits still in the editor are written first, so the
    // run is of what the editor shows. A save that fails (its notice says why) runs nothing. A read-only
    // project is refused as a run, before the save it would refuse in the file system's words.
    if (controller_.refuseRunInReadOnlyProject())
        return false;
    if (!aclScriptEditor_ || !aclScriptEditor_->hasChanges())
        return true;
    const UiViewMode view = controller_.workspace().viewMode;
    const bool runsThisScript = scriptName
                                    ? *scriptName == aclScriptEditor_->scriptName()
                                    : view == UiViewMode::viewCode && controller_.workspace().currentAclScriptName;
    return !runsThisScript || aclScriptEditor_->save();
}

ManualSqlContext BuilderWorkspace::manualSqlContext() {
    ManualSqlContext context{&manager_, controller_.session().ktoProjectPath, controller_.flow().workflowPath,
                             BuilderController::scratchWorkflowDatabasePath(),
                             [workspace = QPointer<BuilderWorkspace>(this)] {
                                 if (workspace)
                                     workspace->controller_.refreshAfterManualSql();
                             }};
    setManualSqlRunGuard(context);
    return context;
}

// Manual SQL holds the engine as a script run does, so a flow cannot start beside it.
void BuilderWorkspace::setManualSqlRunGuard(ManualSqlContext &context) {
    const QPointer<BuilderWorkspace> workspace(this);
    context.beginRun = [workspace] { return workspace && workspace->controller_.beginManualSqlRun(); };
    context.endRun = [workspace] {
        if (workspace)
            workspace->controller_.endManualSqlRun();
    };
}

// A selection runs as manual SQL: logged as a manual entry, with the run's summary.
void BuilderWorkspace::runSelectedSqlCode(const QString &code) {
    const QString sql = code.trimmed();
    if (sql.isEmpty()) {
        builderNotice(page_, QStringLiteral("Select some SQL code first"), NoticeTone::warning);
        return;
    }
    if (controller_.blockIfKoEngineBusy(QStringLiteral("running manual SQL")))
        return;
    if (sqlScriptEditor_ && !controller_.approveAiScriptSelection(sqlScriptEditor_->scriptId(), sql))
        return;
    ManualSqlWindow::executeSqlCode(page_, manualSqlContext(), sql);
}

void BuilderWorkspace::saveOpenScript() {
    if (aclScriptEditor_) {
        aclScriptEditor_->save();
    } else if (sqlScriptEditor_) {
        if (!controller_.blockIfKoEngineBusy(QStringLiteral("saving the script")))
            sqlScriptEditor_->save();
    } else if (controller_.mode() == AppMode::Quindle) {
        builderNotice(page_, QStringLiteral("No script is currently open"), NoticeTone::error);
    } else {
        controller_.saveAclScript();
    }
}

bool BuilderWorkspace::saveScriptBeforeLeaving() {
    if (aclScriptEditor_)
        return aclScriptEditor_->save();
    if (sqlScriptEditor_)
        return !controller_.blockIfKoEngineBusy(QStringLiteral("saving the script")) &&
               !controller_.refuseSaveInReadOnlyProject() && sqlScriptEditor_->save();
    return controller_.mode() != AppMode::Quindle && controller_.saveAclScript();
}

void BuilderWorkspace::presentRunFailure(const ScriptFailureReport &report) {
    // Not waited for: the run's end and its notice go on.
    ScriptFailureDialog::Actions actions{
        {}, [this] {
            CommandLogViewer::showDialog(
                page_, controller_.databaseManager(), controller_.session().ktoProjectPath,
                [this] { controller_.reloadMetadata(); }, [this] { controller_.refreshAfterManualSql(); },
                [this](UiViewMode mode) { controller_.setViewMode(mode); });
        }};
    // "Show in script" when the open editor holds the script that failed.
    if (sqlScriptEditor_ && lastFailedScriptId_ == sqlScriptEditor_->scriptId())
        actions.highlightStatement = [editor = QPointer<SqlScriptEditorInline>(sqlScriptEditor_)](int number) {
            if (editor)
                editor->highlightFailedStatement(number);
        };
    // The assist's suggestion goes for review into the editor of the script that failed, when it is open.
    actions.insertSuggestedSql = [editor = QPointer<SqlScriptEditorInline>(sqlScriptEditor_),
                                  failed = lastFailedScriptId_](const SqlErrorAiSuggestion &suggestion) {
        return editor && failed == editor->scriptId() && editor->insertSuggestedSqlAtFailedStatement(suggestion);
    };
    lastFailedScriptId_.reset();
    ScriptFailureDialog::present(page_, report, actions);
}

// The log pane is made once and follows the project; a new generation reads the log afresh.
void BuilderWorkspace::showLogViewer(qint64 generation) {
    const std::optional<QString> project = controller_.session().ktoProjectPath;
    if (!logViewer_) {
        logViewer_ = new CommandLogViewer(manager_, project);
        logViewer_->setCloseButtonVisible(false); // the view's heading has the Close button
        widget(logPage)->layout()->addWidget(logViewer_);
        static_cast<QVBoxLayout *>(widget(logPage)->layout())->setStretchFactor(logViewer_, 1);
        connect(logViewer_, &CommandLogViewer::scriptSaved, this, [this] { controller_.reloadMetadata(); });
        // Edit/Run: the sidebar's lists and, while it is shown, the log itself are read again.
        connect(logViewer_, &CommandLogViewer::manualSqlRan, this, [this] { controller_.refreshAfterManualSql(); });
        logViewer_->setManualSqlRunGuard([this](ManualSqlContext &context) { setManualSqlRunGuard(context); });
    } else if (logViewer_->projectPath() != project) {
        logViewer_->setProjectPath(project);
    } else if (generation != logViewGeneration_) {
        logViewer_->reload();
    }
    logViewGeneration_ = generation;
}

void BuilderWorkspace::showAclLogViewer(const QString &logName, qint64 generation) {
    if (generation == aclLogGeneration_ && aclLogHost_->layout()->count() > 0)
        return;
    while (QLayoutItem *item = aclLogHost_->layout()->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater(); // it may be the sender of what brought us here
        delete item;
    }
    BuilderController *c = &controller_;
    aclLogHost_->layout()->addWidget(new AclLogViewer(
        c->session().aclProjectPath.value_or(QString()), logName, [c] { c->closeCurrentViewToBlank(); },
        [c] { c->loadAclProjectData(); }));
    aclLogGeneration_ = generation;
}

void BuilderWorkspace::showVisualizationEditor() {
    const WorkspaceView &view = controller_.workspace();
    if (visualizationEditor_ && visualizationGeneration_ == view.visualizationEditorGeneration)
        return;
    if (visualizationEditor_)
        visualizationEditor_->deleteLater();
    VisualizationEditor::Options options;
    options.projectPath = controller_.session().ktoProjectPath.value_or(QString());
    options.sourceTableName = view.visualizationSourceTableName;
    options.sourceTableId = view.visualizationSourceTableId;
    if (view.currentVisualizationId) {
        try {
            options.existing = VisualizationRepository::loadById(manager_, *view.currentVisualizationId);
        } catch (const std::exception &error) {
            builderNotice(page_, QStringLiteral("Error opening visualization: ") + QString::fromUtf8(error.what()),
                          NoticeTone::error);
        }
    }
    visualizationEditor_ = new VisualizationEditor(manager_, options);
    visualizationGeneration_ = view.visualizationEditorGeneration;
    visualizationHost_->layout()->addWidget(visualizationEditor_);
    connect(visualizationEditor_, &VisualizationEditor::saved, this, [this](const VisualizationRecord &record) {
        controller_.visualizationStored(record.visualizationId, record.name);
    });
    connect(visualizationEditor_, &VisualizationEditor::closeRequested, this,
            [this] { controller_.closeCurrentViewToBlank(); });
    connect(visualizationEditor_, &VisualizationEditor::dirtyChanged, this, &BuilderWorkspace::chartDirtyChanged);
}

} // namespace kto
