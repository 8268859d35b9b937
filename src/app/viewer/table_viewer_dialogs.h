#pragma once

#include "viewer/unified_table_viewer.h"

#include <QDialog>
#include <functional>

namespace kto {

class BuilderController;
class DuckDbManager;
class RaruzazizTask;

// The frame shared by the viewer dialog and the task data dialog: modal, inset from the screen's edges
// (188 left, 92 top, 8 right, 52 bottom), rounded, with 16 pixels around its content; a click outside
// closes it like its close button.
class TableViewerDialogFrame : public QDialog {
    Q_OBJECT
public:
    explicit TableViewerDialogFrame(QWidget *parent = nullptr);
    static QRect frameGeometryFor(const QRect &screen);

protected:
    bool event(QEvent *event) override;
};

// Opens the viewer of a table as a dialog and returns when it is closed; `promote` (may be empty) turns
// its filter into the producing Extract Data task.
void showTableViewerDialog(QWidget *parent, DuckDbManager &database, const QString &tableName,
                           const UnifiedTableViewer::Options &options = {},
                           UnifiedTableViewer::PromoteFilter promote = {});

// The task data dialog: "Task Data: " and the title, "Table: " and the table, then the given content.
void showTaskDataDialog(QWidget *parent, const QString &title, const QString &tableName,
                        const std::function<QWidget *(QWidget *parent)> &buildContent);

// View Data of a canvas task: in the Korvel mode its output table in the viewer dialog, with the
// decimals of its fields, its variables for F2 and, for an Extract Data task, the filter promotion; in the ACL mode the
// task data dialog over the table's data file. A task without a table says why in a notice.
void showTaskDataViewer(QWidget *parent, BuilderController &controller, const RaruzazizTask &task);

} // namespace kto
