#pragma once

#include "editors/task_editor_dialogs.h"
#include "model/task/raruzaziz_task.h"
#include "viewer/view_tables_adhoc.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace kto {

class BuilderController;
class DuckDbManager;

// The editor session of a task run straight on a table, for the editors that keep their own buttons: the
// task is the coordinator's own, on no canvas; Save reads "Run" and runs it (a refusal keeps the editor
// open), and there is nothing to delete and no field flow to update.
class AdhocTaskEditorSession : public TaskEditorSession {
public:
    AdhocTaskEditorSession(BuilderController &controller, DuckDbManager &manager, QWidget *page,
                           const TaskEditorEntry &entry, RaruzazizTask task, QString table,
                           std::function<QString(const TaskEditResult &)> run);

    const RaruzazizTask *task() const override { return &task_; }
    QString sourceTableName() const override { return table_; }
    bool showsUpdateFieldFlow() const override { return false; }
    bool offersDelete() const override { return false; }
    QString saveButtonText() const override { return QStringLiteral("Run"); }
    void requestUpdateFieldFlow(QDialog *dialog) override;
    QString save(const TaskEditResult &result) override;
    bool requestDelete(QDialog *dialog) override;

private:
    RaruzazizTask task_;
    QString table_;
    std::function<QString(const TaskEditResult &)> run_;
};

// The table view's task ribbon at work: a tile opens the task type's editor on the table shown (most in
// the runner's own frame, a few in their own dialog with Save reading "Run"), and Run runs the task
// through the page's SQL runner (progress, Stop, the engine's message on failure). The viewer stays on
// the table the task read, its filter cleared; Count, Total and Statistics log their values and show the
// session variables, also after a run that did not complete; a Benford table is tagged and its results
// shown. A type whose editor has not landed says so, as the task
// details dialog does.
class ViewTablesAdhocCoordinator : public QObject {
    Q_OBJECT
public:
    ViewTablesAdhocCoordinator(BuilderController &controller, DuckDbManager &manager, QWidget *page);

    void openTask(const QString &typeName, const QString &table, const QString &viewFilter);
    // Runs a prepared task: asks before replacing a table, then hands the SQL to the page's runner.
    // False when nothing was started (refused, declined, or another run is going on).
    bool run(const AdhocRun &prepared, const AdhocTaskKind *kind, const QString &table,
             const QString &benfordField = {}, int benfordDigits = 1);

    // The page's notice area; tests read what was said.
    std::function<void(const QString &text, bool error)> noticeSink;
    // Asked before an existing table is replaced; tests answer for the user.
    std::function<bool(const QString &table)> confirmReplace;
    // After a Count, Total or Statistics run: the session variables dialog with the type's names in front.
    std::function<void(const QString &label, const QStringList &featured)> showVariables;
    // After a Benford Analysis run: the results viewer on the tagged table.
    std::function<void(const QString &table, const QString &field, int digits, const QString &source)> showBenford;

private:
    void openEmbedded(const QString &typeName, const AdhocTaskKind &kind, const AdhocDialogSpec &spec,
                      const QString &table, const QString &viewFilter);
    bool confirmReplacing(const QString &table, QWidget *parent = nullptr);
    void showResultVariables(const QString &label, const QStringList &featured);
    void showBenfordResults(const QString &table, const QString &field, int digits, const QString &source);
    QString projectPath() const;
    void openAppend(const QString &table);
    void openJoin(const QString &table);
    void say(const QString &text, bool error = false, QWidget *over = nullptr);
    QStringList tableNames() const;

    BuilderController &controller_;
    DuckDbManager &manager_;
    QPointer<QWidget> page_;
};

} // namespace kto
