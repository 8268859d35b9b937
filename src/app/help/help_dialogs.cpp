#include "help/help_dialogs.h"

#include "builder/add_table_choices.h"

#include "help/help_text_styles.h"
#include "theme/app_theme.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>

namespace kto {

namespace {

// The + menu's own groups and sources, so the help lists what the menu offers.
QStringList addTableGroupLines() {
    QStringList lines;
    QString group;
    for (const AddTableChoice &choice : addTableChoices(AppMode::Quindle)) {
        const QString source =
            choice.subtitle.isEmpty() ? choice.label : choice.label + QStringLiteral(" (") + choice.subtitle + ')';
        if (choice.group != group) {
            group = choice.group;
            lines << QString(group).replace(QLatin1Char('&'), QStringLiteral("and")) + QStringLiteral(": ") + source;
        } else {
            lines.last() += QStringLiteral(", ") + source;
        }
    }
    return lines;
}

void runHelpDialog(QWidget *context, const QString &name, const QString &title, int titleSize, QSize box,
                   const std::function<void(HelpColumn &)> &fill) {
    QDialog dialog(context);
    dialog.setObjectName(name);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    HelpTextStyle heading = helpBodyStyle();
    heading.font.setPixelSize(titleSize);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("helpTitle"));
    titleLabel->setFont(heading.font);
    titleLabel->setStyleSheet(QStringLiteral("color:%1;").arg(cssColor(heading.color)));
    layout->addWidget(titleLabel);
    layout->addSpacing(12);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("helpContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(0);
    HelpColumn help(column);
    fill(help);
    column->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("helpScroll"));
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(box);
    layout->addWidget(scroll);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("helpClose"));
    close->setDefault(true);
    row->addWidget(close);
    layout->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    dialog.exec();
}

void fillSqlHelp(HelpColumn &h) {
    h.text(QStringLiteral("Korvel stores your work in a single database file (.kto). This includes the data tables, "
                          "Flows, SQL scripts, and metadata."));
    h.section(QStringLiteral("Projects"));
    h.bullets({QStringLiteral("Start the application, choose Korvel, then create or open a .kto file from the welcome "
                              "screen, the recent list, or by double-clicking a .kto file."),
               QStringLiteral("File \u2192 Close Korvel Project closes the project and clears the workspace after "
                              "you confirm."),
               QStringLiteral("File \u2192 App Settings opens the global preferences used by imports and execution.")});
    h.section(QStringLiteral("Left sidebar"));
    h.text(QStringLiteral("Sections appear in this order:"));
    h.space(4);
    h.bullet(QStringLiteral("Tables"),
             QStringLiteral(": double-click to view the data; drag onto the canvas to create an Open Table task; "
                            "right-click for View Data, View Benford Results (Benford result tables only, which "
                            "carry a Benford icon), Rename, Properties and Delete; + imports a new table."));
    h.bullet(QStringLiteral("Visual Flows"),
             QStringLiteral(": double-click to open a flow on the canvas; right-click "
                            "for Run, Rename, Properties and Delete; + creates a flow."));
    h.bullet(QStringLiteral("SQL Scripts"),
             QStringLiteral(": double-click to edit a script; drag onto the canvas to create a Do SCRIPT task; "
                            "right-click for Run, Rename, Properties and Delete; + creates a script."));
    h.bullet(QStringLiteral("Logs"), QStringLiteral(": opens the Command Log viewer."));
    h.section(QStringLiteral("Variables"));
    h.text(QStringLiteral(
        "Insert a variable in double braces, such as {{vCount}} or {{vAvg.Task002}}; it is replaced with its "
        "current value when SQL runs or text is evaluated. Session variables have plain names, are kept in the "
        "SQL engine for the open project, are set by Count, Total, Statistics and Set Variable, and are listed by "
        "Edit \u2192 Display variables. Flow variables are qualified with the task that produces them "
        "(vAvg.Task002, vRecordCount.Task003)."));
    h.space(6);
    h.text(QStringLiteral(
        "Using variables in the UI: F2 in many editors opens \"Insert field or variable\", whose picker shows "
        "Fields, Variables (flow-qualified, with live values when available) and Session variables. Some "
        "export-only fields offer session variables only; the ad hoc task dialogs of View Tables support F2 "
        "where the field hint says so."));
    h.section(QStringLiteral("Add Table (+)"));
    h.text(QStringLiteral("With a Korvel project open, the + next to Tables offers four groups:"));
    h.space(4);
    h.bullets(addTableGroupLines());
    h.text(QStringLiteral("An Import Data task on a flow offers the same sources."));
    h.space(16);
    buildTaskHelpSection(h, AppMode::Quindle);
    h.space(4);
    h.section(QStringLiteral("Canvas tasks \u2014 right-click"));
    h.bullet(QStringLiteral("Edit Task"), QStringLiteral(": opens the task's settings."));
    h.bullet(QStringLiteral("View Data"),
             QStringLiteral(": for Open Table tasks and any task that completed successfully; opens the unified "
                            "table viewer on the task's result table."));
    h.bullet(QStringLiteral("View Results"),
             QStringLiteral(": for completed Benford Analysis tasks; opens the Benford results viewer."));
    h.bullet(QStringLiteral("Properties"), QStringLiteral(": the task's details."));
    h.section(QStringLiteral("Unified table viewer"));
    h.text(QStringLiteral(
        "The header and the grid scroll horizontally together; default column widths come from the first rows of "
        "data, and the dividers between column headers can be dragged. View Tables mode runs many task types ad "
        "hoc on the current table without changing the saved flow, Benford Analysis included, whose tagged "
        "results table reopens with View Benford Results."));
    h.section(QStringLiteral("Generate and run SQL"));
    h.bullet(QStringLiteral("Generate SQL Code"),
             QStringLiteral(": on the Flow view toolbar, shows the SQL of the current flow in a dialog to review, "
                            "copy or save."));
    h.bullet(QStringLiteral("Run SQL Code"),
             QStringLiteral(": runs the generated pipeline on the open .kto in task order, updates the task "
                            "statuses on the canvas and can open the command log on errors."));
    h.bullet(QStringLiteral("Korvel Tasks menu"),
             QStringLiteral(": Generate SQL Code, Manual SQL code to run and Refresh Sidebar."));
    h.bullet(QStringLiteral("Script view"), QStringLiteral(": File \u2192 Save Script / Save Script As, and the "
                                                           "toolbar's Save and \"Run SQL code\"."));
    h.section(QStringLiteral("Edit menu (when Flow is visible)"));
    h.bullet(QStringLiteral("Display variables"), QStringLiteral(": lists the project's session variables."));
    h.bullet(QStringLiteral("Auto Layout, Undo, Redo"),
             QStringLiteral(": tidy the flow left to right, and step back or forward through edits."));
    h.bullet(QStringLiteral("Confirm order"), QStringLiteral(": shows the order in which the tasks will run."));
    h.bullet(QStringLiteral("Delete all tasks and connectors"), QStringLiteral(": clears the canvas."));
    h.bullet(QStringLiteral("Stop Task Monitoring"), QStringLiteral(": stops following a running flow."));
    h.bullet(QStringLiteral("Clear Task Status"), QStringLiteral(": resets the run status of every task."));
    h.section(QStringLiteral("File menu (Korvel)"));
    h.bullets({QStringLiteral("New \u2192 New Workflow, New Script, New ACL Project"),
               QStringLiteral("Save Flow / Save Flow As (into the .kto metadata)"),
               QStringLiteral("Import from another project"), QStringLiteral("Add print report"),
               QStringLiteral("App Settings, Close Korvel Project, Exit")});
    h.section(QStringLiteral("AI (Korvel)"));
    h.text(QStringLiteral(
        "The blue pill at the right of the menu bar holds AI Assistant (a side panel) and AI Explorer (an analysis "
        "view). Help \u2192 AI Assistant Help explains the assistant and the API keys in App Settings."));
    h.section(QStringLiteral("Help menu"));
    h.bullets({QStringLiteral("Help: this topic in the Korvel mode"),
               QStringLiteral("First time walkthrough: a guided tour of the window (needs an open project)"),
               QStringLiteral("AI Assistant Help and About")});
}

void fillAclHelp(HelpColumn &h) {
    h.section(QStringLiteral("Left Taskbar - Project Resources:"), 12);
    h.text(QStringLiteral("The left sidebar displays four main sections, top to bottom:"));
    h.space(4);
    h.bullet(QStringLiteral("Tables"), QStringLiteral(": all tables of the ACL project, sorted alphabetically; drag "
                                                      "one onto the workspace to create an \"Open Table\" task."));
    h.bullet(QStringLiteral("Flows"),
             QStringLiteral(": saved visual workflows; double-click to load one; + creates a flow."));
    h.bullet(QStringLiteral("Scripts"), QStringLiteral(": the ACL scripts of the project file; double-click to edit, "
                                                       "right-click to run; + creates a script."));
    h.bullet(QStringLiteral("Logs"), QStringLiteral(": ACL log files; double-click to show one in the main window."));
    h.section(QStringLiteral("Right-Click Functionality:"), 20, 18);
    h.subSection(QStringLiteral("Tables:"), 16);
    h.bullet(QStringLiteral("View Data"), QStringLiteral(": the table data viewer, inline in the main window."));
    h.bullet(QStringLiteral("Properties"),
             QStringLiteral(": a dialog with the table name, file location, record count, field count and every "
                            "field's name, type, position, length, decimals and computed formula."));
    h.text(QStringLiteral("\u2022 Double-click a table to open the data viewer directly."));
    h.subSection(QStringLiteral("ACL Scripts:"), 16);
    h.bullet(QStringLiteral("Run"),
             QStringLiteral(": runs the script in ACL in the background; afterwards the sidebar refreshes."));
    h.bullet(QStringLiteral("Edit"), QStringLiteral(": the inline editor; save with the menu bar's Save button."));
    h.bullet(QStringLiteral("Delete"), QStringLiteral(": after confirmation; an editor open on it closes; this cannot "
                                                      "be undone."));
    h.text(QStringLiteral("\u2022 Double-click a script to open the editor."));
    h.subSection(QStringLiteral("Visual Flows:"), 16);
    h.bullet(QStringLiteral("Run"), QStringLiteral(": loads the flow into the workspace, then runs it in ACL."));
    h.bullet(QStringLiteral("Rename"), QStringLiteral(": asks for a new name."));
    h.bullet(QStringLiteral("Properties"), QStringLiteral(": name, creation date, task count and more."));
    h.bullet(QStringLiteral("Delete"), QStringLiteral(": after confirmation; this cannot be undone."));
    h.text(QStringLiteral("\u2022 Double-click a flow to load it."));
    h.subSection(QStringLiteral("Logs:"), 16);
    h.text(QStringLiteral("\u2022 Double-click a log to show it inline, in place of the current view."));
    h.section(QStringLiteral("File Menu:"));
    h.subSection(QStringLiteral("New Submenu:"));
    h.bullet(QStringLiteral("New Workflow"), QStringLiteral(": save, discard or cancel for unsaved changes; switches "
                                                            "to the Flow view."));
    h.bullet(QStringLiteral("New Script"),
             QStringLiteral(": asks for a name, creates an empty script in the project file and opens the editor."));
    h.bullet(QStringLiteral("New ACL Project"),
             QStringLiteral(": asks for the location and name of a .ACL file, writes the ACL header \"@ACL1800\", "
                            "closes the current project and opens the new one."));
    h.subSection(QStringLiteral("Open & Recent:"));
    h.bullet(QStringLiteral("Open ACL Project"),
             QStringLiteral(": a file picker for .ACL files; offers to save first."));
    h.bullet(QStringLiteral("Recent ACL Projects"), QStringLiteral(": a submenu, which can also clear the list."));
    h.subSection(QStringLiteral("Save Options:"));
    h.bullet(QStringLiteral("Save Workflow / Save Script"),
             QStringLiteral(": by the current view; the label follows the view."));
    h.bullet(QStringLiteral("Save Workflow As... / Save Script As..."),
             QStringLiteral(": a new flow in the project, or a copy of the script."));
    h.bullet(QStringLiteral("Save Project"), QStringLiteral(": both the open workflow and the open script."));
    h.subSection(QStringLiteral("Other Options:"));
    h.bullet(QStringLiteral("App Settings"), QStringLiteral(": grid, theme, updates and more; ACL compatibility is "
                                                            "under Tools \u2192 ACL Settings."));
    h.bullet(QStringLiteral("Close ACL Project"),
             QStringLiteral(": clears tasks, connections and project data; offers to save first."));
    h.bullet(QStringLiteral("Exit"), QStringLiteral(": offers to save first."));
    h.section(QStringLiteral("Drag and Drop:"));
    h.bullets({QStringLiteral("Drag tables onto the workspace to create \"Open Table\" tasks."),
               QStringLiteral("Double-click a script to edit it, right-click to run it."),
               QStringLiteral("Drag task types from the task palette."),
               QStringLiteral("Connect tasks by drawing lines between them.")});
    h.space(16);
    buildTaskHelpSection(h, AppMode::ACL_Raruzaziz);
    h.section(QStringLiteral("Edit menu (Flow view):"));
    h.bullet(QStringLiteral("Auto Layout"),
             QStringLiteral(": left to right on a grid: the first runnable task in the top-left cell, the branches "
                            "of a split on separate rows, Join and Append after their furthest-right input on the "
                            "lowest input row."));
    h.bullet(QStringLiteral("Undo / Redo"), QStringLiteral(": step back or forward through edits."));
    h.bullet(QStringLiteral("Confirm order"), QStringLiteral(": shows the order in which the tasks will run."));
    h.bullet(QStringLiteral("Start / Stop File Monitoring and Clear Task Status"),
             QStringLiteral(": follow a run's progress, or reset the task statuses."));
    h.section(QStringLiteral("Viewing ACL Code:"));
    h.text(QStringLiteral("To view the generated ACL code for your visual workflow:"));
    h.text(QStringLiteral("1. Click the toolbar's \"Generate ACL Code\" button (or its item under ACL Zivavador Tasks "
                          "in the Flow view).\n2. A dialog shows the complete generated script.\n3. Copy or review "
                          "it."));
    h.section(QStringLiteral("Saving as Script:"));
    h.text(QStringLiteral("To save your visual workflow as an ACL script:"));
    h.text(QStringLiteral("1. Generate the code.\n2. Click \"Save As...\" in the script viewer dialog.\n3. Enter a "
                          "name and an optional description.\n4. The script is saved in the project file and listed "
                          "under \"ACL Scripts\" in the sidebar."));
    h.section(QStringLiteral("Running Scripts and Flows:"));
    h.text(QStringLiteral("When you run a script or flow:"));
    h.bullets({QStringLiteral("It runs in ACL."), QStringLiteral("Afterwards the project panel refreshes by itself."),
               QStringLiteral("So the sidebar always shows the project's current state.")});
    h.section(QStringLiteral("Using the AI Engine:"));
    h.text(QStringLiteral("The AI engine (chatbot) helps you create and optimize ACL workflows:"));
    h.text(QStringLiteral(
        "1. The chatbot icon in the toolbar opens the assistant panel from the right.\n2. Ask in natural language, "
        "for example \"Create a workflow to find duplicates\".\n3. The answer is a complete visual workflow to load "
        "into the workspace.\n4. Project context (tables, scripts, flows) can be attached.\n5. It also "
        "troubleshoots, optimizes and explains ACL concepts."));
    h.space(8);
    h.italic(QStringLiteral("Tip: Use Edit \u2192 Auto Layout after building or importing a flow to tidy the canvas."),
             13);
}

void fillWelcomeHelp(HelpColumn &h, bool aclEnabled) {
    h.text(QStringLiteral("This screen is your starting point each time you launch the app. Pick how you want to "
                          "work, then the main workspace opens with your project."));
    h.section(QStringLiteral("Korvel (recommended)"));
    h.bullet(QStringLiteral("New Korvel Project"),
             QStringLiteral(" \u2014 Creates a new .kto project file where you choose. The file holds your tables, "
                            "visual flows, SQL scripts and project metadata."));
    h.bullet(QStringLiteral("Open Korvel Project"), QStringLiteral(" \u2014 Opens an existing .kto file."));
    h.text(QStringLiteral(
        "After a project loads, the left sidebar holds Tables, Visual Flows and SQL Scripts. The + next to Tables "
        "imports Excel, Google Sheets, CSV, Parquet, JSON, print/PDF reports and other sources. Drag items onto "
        "the canvas, generate and run SQL from the toolbar, and use Auto Layout to arrange a crowded flow left to "
        "right."));
    h.section(QStringLiteral("Recent projects"));
    h.text(QStringLiteral(
        "Recently opened projects are listed below the main buttons. Click a row to open that file at once, "
        "without a file picker. Each row shows the project name, its folder, the file type (.kto or .acl) and when "
        "it was last opened."));
    h.space(4);
    h.italic(QStringLiteral(
        "Tip: You can also open a .kto file directly by giving its path to the program: korvel \"<project.kto>\"."));
    h.section(QStringLiteral("ACL compatibility"));
    if (aclEnabled) {
        h.text(QStringLiteral("ACL Zivavador is enabled in App Settings. The ACL section on this screen lets you work "
                              "with traditional ACL project files alongside Korvel Zivavador."))
            ->setObjectName(QStringLiteral("welcomeAclEnabled"));
        h.space(4);
        h.bullet(QStringLiteral("Open Existing ACL Project"),
                 QStringLiteral(" \u2014 Opens a .acl project file for existing ACL workflows, scripts and tables."));
        h.bullet(QStringLiteral("Create ACL-Compatible Project"),
                 QStringLiteral(" \u2014 Creates a new .acl project file; asks for a save location."));
        h.text(QStringLiteral("ACL mode uses the same visual flow canvas, but generates and runs ACL scripts instead "
                              "of SQL. You need a valid ACL installation path configured under Tools \u2192 ACL "
                              "Settings."));
    } else {
        h.text(QStringLiteral("ACL Zivavador is not enabled. To show Open / Create ACL project options on this "
                              "screen, open Tools \u2192 ACL Settings, turn on ACL compatibility, and set your ACL "
                              "executable path."))
            ->setObjectName(QStringLiteral("welcomeAclDisabled"));
    }
    h.section(QStringLiteral("Setting up"));
    h.bullets({QStringLiteral("A setup guide may appear at the bottom right until the AI and ACL settings (if you use "
                              "them) are complete."),
               QStringLiteral("App Settings in the footer holds the theme and general preferences; its ACL Settings "
                              "button switches ACL compatibility on from this screen."),
               QStringLiteral("ACL is configured under Tools \u2192 ACL Settings once a project is open."),
               QStringLiteral("AI keys are under File \u2192 AI Settings.")});
    h.section(QStringLiteral("Footer buttons"));
    h.bullet(QStringLiteral("App Settings"),
             QStringLiteral(" \u2014 Global application preferences (not stored inside a single project)."));
    h.bullet(QStringLiteral("Help"), QStringLiteral(" \u2014 This getting-started guide."));
    h.bullet(QStringLiteral("About"), QStringLiteral(" \u2014 Version and product information."));
    h.bullet(QStringLiteral("Exit"), QStringLiteral(" \u2014 Closes the application."));
    h.section(QStringLiteral("After you open a project"));
    h.text(QStringLiteral("Use Help \u2192 Help from the menu bar for full documentation on tasks, the sidebar, SQL "
                          "generation, variables, table viewing, and (in ACL mode) ACL scripts and execution."));
}

} // namespace

void showHelpDialog(QWidget *context, AppMode mode) {
    if (mode == AppMode::Quindle)
        showSqlHelpDialog(context);
    else
        showAclHelpDialog(context);
}

void showSqlHelpDialog(QWidget *context) {
    runHelpDialog(context, QStringLiteral("sqlHelpDialog"), QStringLiteral("Korvel Zivavador \u2014 Korvel (SQL) Help"),
                  26, {820, 620}, fillSqlHelp);
}

void showAclHelpDialog(QWidget *context) {
    runHelpDialog(context, QStringLiteral("aclHelpDialog"),
                  QStringLiteral("Korvel Zivavador \u2014 ACL Zivavador Help"), 28, {800, 620}, fillAclHelp);
}

void showWelcomeHelpDialog(QWidget *context, bool aclEnabled) {
    runHelpDialog(context, QStringLiteral("welcomeHelpDialog"),
                  QStringLiteral("Korvel Zivavador \u2014 Getting Started"), 26, {720, 580},
                  [aclEnabled](HelpColumn &h) { fillWelcomeHelp(h, aclEnabled); });
}

} // namespace kto
