#pragma once

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QPoint;
class QWidget;

namespace kto {

class BuilderController;
struct AclProjectCounts;
struct AclTableProperties;

// The ACL project's screens: the project information and table properties dialogs, picking a project
// file, reopening a recent project, and the recent-projects submenu with its clear command.
class AclProjectDialogs {
public:
    // The dialogs are built apart from being shown, so they can be looked at without a user.
    static QDialog *buildProjectInfoDialog(QWidget *parent, const std::optional<QString> &projectName,
                                           const QString &projectPath);
    static QDialog *buildTablePropertiesDialog(QWidget *parent, const AclTableProperties &properties);

    static void showProjectInfo(QWidget *parent, const std::optional<QString> &projectName, const QString &projectPath);
    // A red notice instead of the dialog when the project cannot be read.
    static void showTableProperties(QWidget *parent, const QString &tableName, const QString &projectPath);
    // "Link to new source data": a .fil file picked (the picker starts in the project's folder), the
    // change and its record counts confirmed, then the table's format line points at it.
    static void changeTableDataFile(QWidget *parent, BuilderController &controller, const QString &tableName);
    // "Link to New Data File?": the old and new file and their record counts; true for "Link".
    static bool confirmRelink(QWidget *parent, const QString &tableName, const AclTableProperties &before,
                              const QString &newFile, std::optional<qint64> newCount);

    // "Create New ACL Project": the save-file dialog, the overwrite question for an existing file, the
    // caller's own questions (`mayWrite`, false: cancelled), then an empty project file; `created`
    // receives its path. A cancel anywhere writes nothing.
    static void createNewProject(QWidget *parent, const std::function<void(const QString &path)> &created,
                                 const QString &startFolder = QString(), const std::function<bool()> &mayWrite = {});
    // The question before an existing file is replaced; true for "Overwrite".
    static bool confirmOverwriteProjectFile(QWidget *parent, const QString &path);

    // File > New > "New ACL Project": the unsaved-work question, the new file, then the page on it.
    static void createProjectInBuilder(QWidget *parent, BuilderController &controller);
    // After a project was opened: its information dialog, its place at the top of the recent list and
    // the notice "ACL project loaded: ".
    static void announceOpenedProject(QWidget *parent, const QString &path, const QString &name);

    // The open-file dialog, then the project loaded into the page, its information, the recent list.
    static void selectProject(QWidget *parent, BuilderController &controller);
    // A project of the recent list; a missing file gives the red "ACL project file not found".
    static void openRecentProject(QWidget *parent, BuilderController &controller, const QString &path);
    // The recent projects in a small menu; a choice opens it, the last row empties the list.
    static void showRecentSubmenu(QWidget *parent, BuilderController &controller, bool centerOnScreen);
    static void clearRecentProjects(QWidget *parent);

    // Before another project replaces the page: the unsaved-changes question for an open script or other
    // item, or "Load ACL Project?" (or "Load New ACL Project?") while the canvas holds a flow with unsaved
    // changes; false to stop, also when "Save & Load" could not save the flow.
    static bool confirmReplacingTasks(QWidget *parent, BuilderController &controller, bool fromFileDialog);
};

} // namespace kto
