#pragma once

#include <QStackedWidget>
#include <optional>

class QLabel;

namespace kto {

class AclScriptEditorInline;
class AnimatedDragPrompt;
class BlankViewContent;
class BuilderAiAssistant;
class BuilderController;
class CommandLogViewer;
class DuckDbManager;
class FlowCanvas;
class SqlScriptEditorInline;
class UnifiedTableViewer;
class ViewTablesTaskToolbar;
class VisualizationEditor;
struct ManualSqlContext;
struct ScriptFailureReport;

// The builder page's workspace: one page for each view of the controller (blank, flow canvas, SQL script,
// table data, command log, chart, AI explorer, ACL script, ACL log). A view's viewer or editor is made
// when the view opens and let go when another opens; dialogs and notices it raises stand over the page.
class BuilderWorkspace : public QStackedWidget {
    Q_OBJECT
public:
    BuilderWorkspace(BuilderController &controller, DuckDbManager &manager, QWidget *page);

    // Shows the page of the controller's current view.
    void refresh();

    BlankViewContent *blank() const { return blank_; }
    FlowCanvas *canvas() const { return canvas_; }
    AnimatedDragPrompt *dragPrompt() const { return dragPrompt_; }
    BuilderAiAssistant *aiAssistant() const { return ai_; }
    // The open view's viewer or editor; none while another view is shown.
    UnifiedTableViewer *tableViewer() const { return tableViewer_; }
    VisualizationEditor *visualizationEditor() const { return visualizationEditor_; }
    AclScriptEditorInline *aclScriptEditor() const { return aclScriptEditor_; }
    SqlScriptEditorInline *sqlScriptEditor() const { return sqlScriptEditor_; }

    // The Save command of the code view.
    void saveOpenScript();
    // The open script's save before the code view is left; false when it did not store.
    bool saveScriptBeforeLeaving();
    // Saves the open script (a failed save stops the run), then runs it as stored.
    void runOpenSqlScript();
    // Writes the open ACL script's edits before a run of it (the code view's, or the named script's);
    // false when they could not be written.
    bool saveAclScriptBeforeRun(const std::optional<QString> &scriptName = std::nullopt);
    ManualSqlContext manualSqlContext();
    // The failure dialog of a run's failing statement: its log, and the open editor of the script that
    // failed.
    void presentRunFailure(const ScriptFailureReport &report);

signals:
    // An editor's load state changed, which the menu bar's Save follows.
    void editorLoadStateChanged();
    // The chart editor's unsaved state changed.
    void chartDirtyChanged();
    void taskEditorRequested(const QString &taskId);

private:
    enum Page {
        blankPage,
        flowPage,
        codePage,
        dataPage,
        logPage,
        visualizationPage,
        aiExplorerPage,
        emptyPage,
        aclScriptPage,
        aclLogPage
    };

    QWidget *buildFlowPage(DuckDbManager &manager);
    QWidget *buildViewPage(const QString &objectName, const QString &placeholder, QLabel **title = nullptr);
    QWidget *buildHost(const QString &objectName);
    // Opens the viewer or editor of the controller's view and names its page.
    Page openPageOfView();
    void releaseEditorsBesides(Page page);
    void showTableViewer(const QString &tableName, qint64 generation);
    void showAclScriptEditor();
    void showSqlScriptEditor();
    void showLogViewer(qint64 generation);
    void showAclLogViewer(const QString &logName, qint64 generation);
    void showVisualizationEditor();
    void runSelectedSqlCode(const QString &code);
    void setManualSqlRunGuard(ManualSqlContext &context);

    BuilderController &controller_;
    DuckDbManager &manager_;
    QWidget *page_;
    BlankViewContent *blank_;
    FlowCanvas *canvas_ = nullptr;
    AnimatedDragPrompt *dragPrompt_ = nullptr;
    QLabel *dataTitle_ = nullptr;
    QLabel *logTitle_ = nullptr;
    QWidget *visualizationHost_ = nullptr;
    VisualizationEditor *visualizationEditor_ = nullptr;
    QWidget *aclScriptHost_ = nullptr;
    QWidget *aclLogHost_ = nullptr; // holds the ACL log viewer of the open log
    qint64 aclLogGeneration_ = -1;
    AclScriptEditorInline *aclScriptEditor_ = nullptr;
    QWidget *sqlScriptHost_ = nullptr;
    SqlScriptEditorInline *sqlScriptEditor_ = nullptr;
    BuilderAiAssistant *ai_ = nullptr;
    std::optional<QString> lastFailedScriptId_; // the stored script whose run just failed
    CommandLogViewer *logViewer_ = nullptr;
    UnifiedTableViewer *tableViewer_ = nullptr;
    ViewTablesTaskToolbar *viewTablesRibbon_ = nullptr;
    qint64 tableViewGeneration_ = -1;
    qint64 logViewGeneration_ = -1;
    qint64 visualizationGeneration_ = -1;
};

} // namespace kto
