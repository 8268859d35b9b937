#pragma once

#include "editors/task_editor_dialogs.h"
#include "model/raruzaziz_task.h"
#include "viewer/view_tables_adhoc.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace kto {

class BuilderController;
class DuckDbManager;

// The editor session of a task run straight on a table: the task is the coordinator's own, on no
// canvas; Save runs it (a refusal of the run keeps the editor open), and there is nothing to delete and no field flow to update.
class AdhocTaskEditorSession : public TaskEditorSession {
public:
    AdhocTaskEditorSession(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                           const TaskEditorEntry &entry, RaruzazizTask task,
                           std::function<QString(const TaskEditResult &)> run);

    const RaruzazizTask *task() const override { return &task_; }
    bool showsUpdateFieldFlow() const override { return false; }
    void requestUpdateFieldFlow(QDialog *dialog) override;
    QString save(const TaskEditResult &result) override;
    bool requestDelete(QDialog *dialog) override;

private:
    RaruzazizTask task_;
    std::function<QString(const TaskEditResult &)> run_;
};

// The table view's task ribbon at work: a tile opens the task type's editor on the table shown, and its
// Save runs the task through the page's SQL runner (progress, Stop, the engine's message on failure).
// The result table is opened in the viewer; Count, Total and Statistics log their values; a Benford
// table is tagged. A type whose editor has not landed says so, as the task details dialog does.
class ViewTablesAdhocCoordinator : public QObject {
    Q_OBJECT
public:
    ViewTablesAdhocCoordinator(BuilderController &controller, DuckDbManager &manager, QWidget *page);

    void openTask(const QString &typeName, const QString &table, const QString &viewFilter);
    // Runs a prepared task: asks before replacing a table, then hands the SQL to the page's runner.
    // False when nothing was started (refused, declined, or another run is going on).
    bool run(const AdhocRun &prepared, const AdhocTaskKind *kind, const QString &table, const QString &benfordField = {},
             int benfordDigits = 1);

    // The page's notice area; tests read what was said.
    std::function<void(const QString &text, bool error)> noticeSink;
    // Asked before an existing table is replaced; tests answer for the user.
    std::function<bool(const QString &table)> confirmReplace;

private:
    void openAppend(const QString &table);
    void openJoin(const QString &table);
    void say(const QString &text, bool error = false);
    QStringList tableNames() const;

    BuilderController &controller_;
    DuckDbManager &manager_;
    QPointer<QWidget> page_;
};

} // namespace kto
