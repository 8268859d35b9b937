#pragma once

#include "builder/project_sidebar_model.h"
#include "project/table_metadata_registry.h"

#include <QObject>
#include <optional>

class QPoint;
class QWidget;

namespace kto {

class BuilderAclEntries;
class BuilderController;
class BuilderFrameCommands;
class BuilderWorkspace;
class DuckDbManager;
class ProjectSidebar;

// The builder page's sidebar in both modes: an item's activation, the sections' add buttons, and an
// item's context menu. The menu's pick runs through one table of commands, with a small handler for
// each kind of item, mode and command; dialogs and notices stand over the page.
class BuilderSidebarCommands : public QObject {
    Q_OBJECT
public:
    BuilderSidebarCommands(BuilderController &controller, DuckDbManager &manager, BuilderWorkspace &workspace,
                           BuilderAclEntries &acl, BuilderFrameCommands &frame, QWidget *page);

    // Connects the sidebar's gestures to the commands below.
    void attach(ProjectSidebar *sidebar);
    void activate(const SidebarItem &item);
    void add(SidebarItemKind kind);
    // The item's menu; the picked command runs once the menu has closed.
    void showContextMenu(const SidebarItem &item, const QPoint &globalPos);

private:
    // A picked command, with what was known of its item when the menu opened.
    struct Pick {
        SidebarItem item;
        SidebarCommand command;
        QString projectPath; // the open Korvel project
        std::optional<BenfordTableInfo> benford;
    };
    // Which of an item's sections a command is for: flows and scripts have one of each mode.
    enum class Side { any, korvel, acl };
    using Handler = void (*)(BuilderSidebarCommands &, const Pick &);
    struct Row {
        SidebarItemKind kind;
        Side side;
        SidebarCommand command;
        Handler run;
    };
    static const QList<Row> &commandTable();

    QList<SidebarMenuEntry> menuEntries(const SidebarItem &item, std::optional<BenfordTableInfo> &benford);
    void runPick(const Pick &pick);
    void showBenfordResults(const Pick &pick);
    void showTableProperties(const QString &tableName);
    void quickViewFlow(const Pick &pick);
    void quickViewScript(const Pick &pick);
    void schedule(const Pick &pick);
    void runMacroCommand(const Pick &pick);
    // A chart's Rename, Duplicate and Delete need the project, and are refused while a run holds it.
    bool mayEditVisualization(const Pick &pick);
    void renameVisualization(const Pick &pick);
    void duplicateVisualization(const Pick &pick);
    void deleteVisualization(const Pick &pick);
    void notifyError(const QString &text);

    BuilderController &controller_;
    DuckDbManager &manager_;
    BuilderWorkspace &workspace_;
    BuilderAclEntries &acl_;
    BuilderFrameCommands &frame_;
    QWidget *page_;
};

} // namespace kto
