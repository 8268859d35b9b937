// The builder frame's menus, quick buttons, execution pills and New submenu as the page's mode, view,
// project and flags decide them.

#include "builder/frame_menus.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Checks which entries the builder frame offers in each state by flattening what the menu
// functions return into plain string lists and comparing them with expected lists, so order and
// missing entries count as much as the text. Each test starts from an input made by one of two
// helpers, one per mode, and changes flags on its own copy where a case needs them. Table-driven
// loops cover the visible labels, while separate checks by index cover the commands and document
// labels that flattening drops. The only state shared between tests is a pair of constant project
// paths.
QStringList labels(const QList<FrameMenuItem> &items) {
    QStringList out;
    for (const FrameMenuItem &item : items)
        out << (item.isSeparator() ? QStringLiteral("--") : item.label);
    return out;
}

// Collects titles only, so a menu left out of the bar shows up as a shorter list, as with Edit in
// the ACL table view.
QStringList menuTitles(const FrameInputs &in) {
    QStringList out;
    for (const FrameMenu &menu : menuBarMenus(in))
        out << menu.title;
    return out;
}

// These paths stand for an open project. They are the default arguments below, and a case without
// a project passes {} instead, which becomes an empty string.
const QString kKto = QStringLiteral("/p/audit.kto");
const QString kAcl = QStringLiteral("/p/audit.acl");

// Sets only the mode, the view and this mode's own project path. Every other flag keeps its
// FrameInputs default, so a test that depends on one must set it on the returned copy.
FrameInputs quindle(UiViewMode view, const QString &project = kKto) {
    FrameInputs in;
    in.mode = AppMode::Quindle;
    in.view = view;
    in.ktoProjectPath = project;
    return in;
}

// Fills aclProjectPath and leaves ktoProjectPath alone, because each mode has its own project
// field.
FrameInputs acl(UiViewMode view, const QString &project = kAcl) {
    FrameInputs in;
    in.mode = AppMode::ACL_Raruzaziz;
    in.view = view;
    in.aclProjectPath = project;
    return in;
}

// Rows fill this by position, and the last six fields share one type, so swapping two lists still
// compiles and only shows as a failed comparison. An empty list means that the menu must have no
// items.
struct MenuCase {
    const char *name;
    FrameInputs in;
    QStringList titles, file, edit, tasks, tools, help;
};

} // namespace

// In each row, Edit appears among the titles exactly when the edit list has entries, so a change
// to one expectation usually needs the other changed too.
TEST(FrameMenus, EveryMenuFollowsModeViewAndProject) {
    // Differs from the unnamed flow row only by this flag, and the one expected difference is
    // "Generate SQL Code" at the front of the tasks list.
    FrameInputs namedFlow = quindle(UiViewMode::viewFlow);
    namedFlow.hasCurrentFlowName = true;
    const QStringList quindleHelp{"Help",  "First time walkthrough", "Build your first analysis", "AI Assistant Help",
                                  "About", "Open Source Licenses"};
    // The ACL list lacks "Build your first analysis". Help is expected to vary with the mode
    // alone, so the rows share these two lists.
    const QStringList aclHelp{"Help", "First time walkthrough", "AI Assistant Help", "About", "Open Source Licenses"};
    // Rows without a project show what the path controls. In Quindle mode the two imports, "Export
    // Project..." and "Secrets Manager" disappear, while "Project properties" and the close entry
    // stay. In ACL mode the import and "ACL Project Info" disappear.
    const QList<MenuCase> cases{
        {"acl flow view with project",
         acl(UiViewMode::viewFlow),
         {"File", "Edit", "ACL Zivavador Tasks", "Tools", "Help"},
         {"New", "Save Flow", "Save Flow As...", "Import from another project", "ACL Project Info",
          "Select ACL Project", "Recent Projects", "Close ACL Project", "--", "App Settings", "--", "Exit"},
         {"Auto Layout", "Undo", "Redo", "Confirm order", "Delete all tasks and connectors", "Start File Monitoring",
          "Stop File Monitoring", "Clear Task Status"},
         {"Launch ACL", "Generate ACL Code", "Run Script in ACL"},
         {"AI Settings", "ACL Settings"},
         aclHelp},
        {"acl table view",
         acl(UiViewMode::viewData),
         {"File", "ACL Zivavador Tasks", "Tools", "Help"},
         {"New", "Import from another project", "ACL Project Info", "Select ACL Project", "Recent Projects",
          "Close ACL Project", "--", "App Settings", "--", "Exit"},
         {},
         {"Launch ACL"},
         {"AI Settings", "ACL Settings"},
         aclHelp},
        {"acl code view without project",
         acl(UiViewMode::viewCode, {}),
         {"File", "ACL Zivavador Tasks", "Tools", "Help"},
         {"New", "Save Script", "Save Script As...", "Select ACL Project", "Recent Projects", "Close ACL Project", "--",
          "App Settings", "--", "Exit"},
         {},
         {"Launch ACL", "Run Script in ACL"},
         {"AI Settings", "ACL Settings"},
         aclHelp},
        {"quindle blank without project",
         quindle(UiViewMode::blank, {}),
         {"File", "Korvel Tasks", "Tools", "Help"},
         {"New", "Project properties", "Close Korvel Project", "--", "App Settings", "--", "Exit"},
         {},
         {"Manual SQL code to run", "Refresh Sidebar"},
         {"AI Settings", "ACL Settings", "Scheduler"},
         quindleHelp},
        {"quindle code view with project",
         quindle(UiViewMode::viewCode),
         {"File", "Edit", "Korvel Tasks", "Tools", "Help"},
         {"New", "Import from another Korvel project", "Import from Alteryx project", "Export Project...",
          "Save Script", "Save Script As...", "Project properties", "Close Korvel Project", "--", "App Settings", "--",
          "Exit"},
         {"Display variables"},
         {"Manual SQL code to run", "Refresh Sidebar"},
         {"AI Settings", "ACL Settings", "Secrets Manager", "Scheduler"},
         quindleHelp},
        {"quindle flow view without flow name",
         quindle(UiViewMode::viewFlow),
         {"File", "Edit", "Korvel Tasks", "Tools", "Help"},
         {"New", "Import from another Korvel project", "Import from Alteryx project", "Export Project...", "Save Flow",
          "Save Flow As...", "Project properties", "Close Korvel Project", "--", "App Settings", "--", "Exit"},
         {"Auto Layout", "Undo", "Redo", "Confirm order", "Delete all tasks and connectors", "Stop Task Monitoring",
          "Clear Task Status", "Recalculate field propagation", "Display variables"},
         {"Manual SQL code to run", "Refresh Sidebar"},
         {"AI Settings", "ACL Settings", "Secrets Manager", "Scheduler"},
         quindleHelp},
        {"quindle named flow",
         namedFlow,
         {"File", "Edit", "Korvel Tasks", "Tools", "Help"},
         {"New", "Import from another Korvel project", "Import from Alteryx project", "Export Project...", "Save Flow",
          "Save Flow As...", "Project properties", "Close Korvel Project", "--", "App Settings", "--", "Exit"},
         {"Auto Layout", "Undo", "Redo", "Confirm order", "Delete all tasks and connectors", "Stop Task Monitoring",
          "Clear Task Status", "Recalculate field propagation", "Display variables"},
         {"Generate SQL Code", "Manual SQL code to run", "Refresh Sidebar"},
         {"AI Settings", "ACL Settings", "Secrets Manager", "Scheduler"},
         quindleHelp},
        {"quindle macro editor without project",
         quindle(UiViewMode::macroEdit, {}),
         {"File", "Edit", "Korvel Tasks", "Tools", "Help"},
         {"New", "Save Macro", "Project properties", "Close Korvel Project", "--", "App Settings", "--", "Exit"},
         {"Auto Layout", "Undo", "Redo", "Confirm order", "Delete all tasks and connectors", "Stop Task Monitoring",
          "Clear Task Status"},
         {"Manual SQL code to run", "Refresh Sidebar"},
         {"AI Settings", "ACL Settings", "Scheduler"},
         quindleHelp},
        {"quindle visualization view",
         quindle(UiViewMode::viewVisualization),
         {"File", "Edit", "Korvel Tasks", "Tools", "Help"},
         {"New", "Import from another Korvel project", "Import from Alteryx project", "Export Project...",
          "Save Visualization", "Save as PNG", "Project properties", "Close Korvel Project", "--", "App Settings", "--",
          "Exit"},
         {"Display variables"},
         {"Manual SQL code to run", "Refresh Sidebar"},
         {"AI Settings", "ACL Settings", "Secrets Manager", "Scheduler"},
         quindleHelp},
    };
    for (const MenuCase &c : cases) {
        // Adds the row's name to any failure below, since all rows share the same assertion lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuTitles(c.in), c.titles);
        EXPECT_EQ(labels(fileMenuItems(c.in)), c.file);
        // Called even for rows whose bar has no Edit menu, so the item function itself must return
        // an empty list there.
        EXPECT_EQ(labels(editMenuItems(c.in)), c.edit);
        EXPECT_EQ(labels(tasksMenuItems(c.in)), c.tasks);
        EXPECT_EQ(labels(toolsMenuItems(c.in)), c.tools);
        EXPECT_EQ(labels(helpMenuItems(c.in)), c.help);
    }
}

// Both modes label the entry "Save Flow As...", so the label comparison cannot tell them apart and
// the command has to be checked.
TEST(FrameMenus, SaveFlowAsAndGenerateCodeFollowTheMode) {
    const QList<FrameMenuItem> quindleFile = fileMenuItems(quindle(UiViewMode::viewFlow));
    const QList<FrameMenuItem> aclFile = fileMenuItems(acl(UiViewMode::viewFlow));
    // Index 5 follows New, two imports, the export and Save Flow (0 to 4). It holds only with a
    // project path set, as the first three project entries come and go with it.
    EXPECT_EQ(quindleFile.at(5).command, FrameCommand::saveFlowAsQuindle); // after the project's imports
    // With no imports ahead of the save entries, the order is New, Save Flow, Save Flow As, hence
    // index 2.
    EXPECT_EQ(aclFile.at(2).command, FrameCommand::saveFlowAsAcl);
    // Index 1 is "Generate ACL Code", after "Launch ACL". No flow name is set here, so ACL mode
    // offers it without one.
    EXPECT_EQ(tasksMenuItems(acl(UiViewMode::viewFlow)).at(1).documentLabel, "ACL");
    FrameInputs named = quindle(UiViewMode::viewFlow);
    named.hasCurrentFlowName = true;
    // The generate entry comes first only because the name flag is set; otherwise the first item
    // would be "Manual SQL code to run".
    EXPECT_EQ(tasksMenuItems(named).first().documentLabel, "SQL");
    // A separator never carries a command, so drawing it as a divider cannot run anything.
    for (const FrameMenuItem &each : quindleFile)
        if (each.isSeparator())
            EXPECT_EQ(each.command, FrameCommand::none);
}

namespace {

QStringList quickSummary(const QList<QuickItem> &items) {
    QStringList out;
    for (const QuickItem &item : items) {
        // Plain buttons are identified by tooltip and the other kinds by a fixed word. There is no
        // default branch, so a kind without a case would add nothing and go unseen in the summary.
        switch (item.kind) {
        case QuickItem::Kind::button: out << item.tooltip; break;
        case QuickItem::Kind::undoRedo: out << "undo/redo"; break;
        case QuickItem::Kind::executionToolbar: out << "toolbar"; break;
        case QuickItem::Kind::aiIconButton: out << "ai icon"; break;
        case QuickItem::Kind::aiActionButtons: out << "ai buttons"; break;
        }
    }
    return out;
}

} // namespace

TEST(FrameQuickButtons, ButtonsByViewAndMode) {
    struct Case {
        const char *name;
        FrameInputs in;
        QStringList expected;
    };
    FrameInputs unsavedMacro = quindle(UiViewMode::macroEdit);
    // Clearing this flag is what adds "(unsaved changes)" to the expected save tooltip.
    unsavedMacro.saved = false;
    // Quindle rows all end with the AI buttons, whereas ACL rows get a single icon, and none in
    // the blank and visualization views. The Quindle flow row expects "Generate SQL Code" without
    // a flow name, unlike the tasks menu.
    const QList<Case> cases{
        {"quindle flow",
         quindle(UiViewMode::viewFlow),
         {"Help", "Auto Layout", "undo/redo", "Save", "Generate SQL Code", "toolbar", "ai buttons"}},
        {"quindle unsaved macro",
         unsavedMacro,
         {"Help", "Auto Layout", "undo/redo", "Save Macro (unsaved changes)", "Generate SQL Code", "toolbar",
          "ai buttons"}},
        {"acl flow",
         acl(UiViewMode::viewFlow),
         {"Help", "Auto Layout", "undo/redo", "Save", "Generate ACL Code", "toolbar", "ai icon"}},
        {"quindle code", quindle(UiViewMode::viewCode), {"Help", "Save Script", "toolbar", "ai buttons"}},
        {"acl code", acl(UiViewMode::viewCode), {"Help", "Save Script", "toolbar", "ai icon"}},
        {"quindle visualization",
         quindle(UiViewMode::viewVisualization),
         {"Help", "Save Visualization", "Save as PNG", "ai buttons"}},
        {"acl visualization has no ai icon",
         acl(UiViewMode::viewVisualization),
         {"Help", "Save Visualization", "Save as PNG"}},
        {"acl table", acl(UiViewMode::viewData), {"Help", "ai icon"}},
        {"acl log", acl(UiViewMode::viewLog), {"Help", "ai icon"}},
        {"acl blank", acl(UiViewMode::blank), {"Help"}},
        {"quindle blank", quindle(UiViewMode::blank), {"Help", "ai buttons"}},
        {"quindle ai explorer", quindle(UiViewMode::aiExplorer), {"Help", "ai buttons"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quickSummary(quickItems(c.in)), c.expected);
    }
    const QList<QuickItem> flow = quickItems(quindle(UiViewMode::viewFlow));
    // Position 5 is the toolbar, after Help, Auto Layout, undo/redo, Save and Generate; the checks
    // on 3 and 4 below rely on the same order.
    EXPECT_EQ(flow.at(5).runAction, FrameCommand::runCode);
    // The code view has only Help and Save Script ahead of its toolbar, and its run action differs
    // from the flow view's even in the same mode.
    EXPECT_EQ(quickItems(quindle(UiViewMode::viewCode)).at(2).runAction, FrameCommand::runAclScript);
    EXPECT_TRUE(flow.at(3).showSaveStatus);
    EXPECT_EQ(flow.at(4).documentLabel, "SQL");
}

TEST(FrameExecutionPills, RunContinueStopFollowTheRunFlags) {
    struct Case {
        const char *name;
        FrameInputs in;
        QStringList labels;
        QList<bool> enabled;
    };
    // Takes the inputs by value, so the shared flow base stays unchanged between rows. The three
    // booleans are positional: running, stopping, canContinue.
    auto with = [](FrameInputs in, bool running, bool stopping, bool canContinue) {
        in.running = running;
        in.stopping = stopping;
        in.canContinue = canContinue;
        return in;
    };
    const FrameInputs flow = quindle(UiViewMode::viewFlow);
    // Run needs running to be false, Continue also needs canContinue, and Stop needs running
    // without stopping. With running and canContinue both true, the result is {false, false,
    // true}. While stopping, the last pill stays but is relabelled and disabled.
    const QList<Case> cases{
        {"idle, incomplete tasks", with(flow, false, false, true), {"Run", "Continue", "Stop"}, {true, true, false}},
        {"idle, all complete", with(flow, false, false, false), {"Run", "Continue", "Stop"}, {true, false, false}},
        {"running", with(flow, true, false, true), {"Run", "Continue", "Stop"}, {false, false, true}},
        {"stopping", with(flow, true, true, true), {"Run", "Continue", "Stopping..."}, {false, false, false}},
        {"macro editor has no continue",
         with(quindle(UiViewMode::macroEdit), false, false, true),
         {"Run", "Stop"},
         {true, false}},
        {"code view has no continue",
         with(quindle(UiViewMode::viewCode), true, false, true),
         {"Run", "Stop"},
         {false, true}},
        {"acl: run only", with(acl(UiViewMode::viewFlow), false, false, true), {"Run"}, {true}},
        {"acl running", with(acl(UiViewMode::viewFlow), true, false, false), {"Run"}, {false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row passes the same run command, and the loop only checks whether a pill's command
        // is none, not which command it carries.
        const QList<ExecutionPill> pills = executionPills(c.in, FrameCommand::runCode);
        QStringList names;
        QList<bool> enabled;
        for (const ExecutionPill &pill : pills) {
            names << pill.label;
            enabled << pill.enabled;
            // A disabled pill carries no action, so a click on it cannot start anything.
            EXPECT_EQ(pill.command == FrameCommand::none, !pill.enabled) << pill.label.toStdString();
        }
        EXPECT_EQ(names, c.labels);
        // Compared by position with the labels, so both lists in a row must keep the same order
        // and length.
        EXPECT_EQ(enabled, c.enabled);
    }
}

TEST(FrameNewSubmenu, OffersTheScriptKindOfTheMode) {
    // The extra parentheses around the expected list are required: the preprocessor does not treat
    // braces as grouping, so the commas would otherwise split it into several macro arguments.
    EXPECT_EQ(labels(newSubmenuItems(AppMode::Quindle)),
              (QStringList{"New Table", "New SQL Script", "New Visual Flow"}));
    // Besides swapping the script entry, ACL mode expects a fourth item for creating a project.
    EXPECT_EQ(labels(newSubmenuItems(AppMode::ACL_Raruzaziz)),
              (QStringList{"New Table", "New ACL Script", "New Visual Flow", "New ACL Project"}));
}
