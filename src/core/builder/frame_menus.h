#pragma once

// What the builder page's menu bar, quick buttons and execution toolbar hold, as plain data computed from
// the page's mode, view, project and flags. The widgets only draw these lists and dispatch the commands,
// so every list is checked without a window.

#include "model/settings/app_mode.h"
#include "model/settings/ui_view_mode.h"

#include <QList>
#include <QString>

namespace kto {

// Every command the frame's menus and buttons can start. The page maps each to its operation; a command
// whose subsystem has not landed answers with a plain "not available yet" notice.
enum class FrameCommand {
    none,
    // File
    newSubmenu,
    saveCurrent,
    saveScriptAs,
    saveFlowAsQuindle,
    saveFlowAsAcl,
    saveVisualizationAsPng,
    importFromAnotherProject,
    importFromAlteryx,
    exportProject,
    recentAclProjects,
    aclProjectInfo,
    projectProperties,
    closeProject,
    appSettings,
    exit,
    // Edit
    autoLayout,
    undo,
    redo,
    confirmOrder,
    deleteAllTasks,
    startFileMonitoring,
    stopFileMonitoring,
    clearTaskStatus,
    recalculatePropagation,
    displayVariables,
    // tasks menus
    launchAcl,
    generateAclCode,
    runScriptInAcl,
    generateSqlCode,
    manualSql,
    refreshSidebar,
    // Tools
    aiSettings,
    aclSettings,
    secretsManager,
    scheduler,
    // Help
    help,
    firstTimeWalkthrough,
    buildFirstAnalysis,
    aiAssistantHelp,
    about,
    openSourceLicenses,
    // quick buttons, toolbar and status bar
    saveFlow,
    generateCode,
    runCode,
    runAclScript,
    continueFlow,
    stopFlow,
    toggleAiAssistant,
    openAiExplorer,
    selectAclProject,
    clearFieldErrors,
    // New submenu
    newTable,
    newSqlScript,
    newAclScript,
    newVisualFlow,
    newAclProject,
};

inline const QString kMenuSeparator = QStringLiteral("__MENU_SEPARATOR__");

struct FrameMenuItem {
    QString label;
    QString icon; // Material glyph name
    FrameCommand command = FrameCommand::none;
    QString documentLabel; // "SQL" or "ACL" when the item is drawn with the code document icon

    bool isSeparator() const { return label == kMenuSeparator; }
    bool operator==(const FrameMenuItem &other) const = default;
};

struct FrameMenu {
    QString title;
    QList<FrameMenuItem> items;
};

// What the menu bar is built from.
struct FrameInputs {
    AppMode mode = AppMode::Quindle;
    UiViewMode view = UiViewMode::blank;
    QString aclProjectPath;
    QString ktoProjectPath;
    bool hasCurrentFlowName = false;
    bool running = false;  // a flow or script run is in progress
    bool stopping = false; // Stop was pressed during that run
    bool saved = true;
    bool canSave = true;      // false while the open script editor holds no loaded text
    bool canContinue = false; // some runnable task is not complete (flow view, Quindle mode)
    // Why the open Korvel project is read-only; empty while it can be written. Runs and saves are off.
    QString readOnlyReason;
    // The history's own answers: a task move waiting for its debounced snapshot already counts as a step.
    bool canUndo = false;
    bool canRedo = false;

    bool operator==(const FrameInputs &other) const = default;
    bool isQuindle() const { return mode == AppMode::Quindle; }
    bool hasKtoProject() const { return !ktoProjectPath.trimmed().isEmpty(); }
    bool hasAclProject() const { return !aclProjectPath.trimmed().isEmpty(); }
    bool onCanvas() const { return view == UiViewMode::viewFlow || view == UiViewMode::macroEdit; }
};

QList<FrameMenuItem> fileMenuItems(const FrameInputs &in);
QList<FrameMenuItem> editMenuItems(const FrameInputs &in);
// "ACL Zivavador Tasks" in the ACL mode, "Korvel Tasks" in the Korvel mode.
QString tasksMenuTitle(AppMode mode);
QList<FrameMenuItem> tasksMenuItems(const FrameInputs &in);
QList<FrameMenuItem> toolsMenuItems(const FrameInputs &in);
QList<FrameMenuItem> helpMenuItems(const FrameInputs &in);
// The menus left to right; an empty Edit menu is left out.
QList<FrameMenu> menuBarMenus(const FrameInputs &in);

// One element of the row after the Help menu.
struct QuickItem {
    enum class Kind { button, undoRedo, executionToolbar, aiIconButton, aiActionButtons };
    Kind kind = Kind::button;
    QString icon;
    QString tooltip; // already extended with " (unsaved changes)" where the save status says so
    FrameCommand command = FrameCommand::none;
    bool showSaveStatus = false;
    bool saved = true;
    bool enabled = true;
    QString disabledReason; // the tooltip while greyed, when it is greyed for a reason the user must know
    QString documentLabel;  // drawn as the code document icon with this label
    FrameCommand runAction = FrameCommand::none; // for the execution toolbar
};
QList<QuickItem> quickItems(const FrameInputs &in);
// The save button's tooltip: the text, with " (unsaved changes)" while unsaved.
QString saveStatusTooltip(const QString &text, bool saved);

struct ExecutionPill {
    enum class Tone { success, error };
    QString label;
    QString icon;
    Tone tone = Tone::success;
    bool enabled = false;
    FrameCommand command = FrameCommand::none;
    QString tooltip;
};
// Run, then Continue (flow view, Quindle mode), then Stop (Quindle mode).
QList<ExecutionPill> executionPills(const FrameInputs &in, FrameCommand runAction);


// File > New: the rows of the New submenu.
QList<FrameMenuItem> newSubmenuItems(AppMode mode);

} // namespace kto
