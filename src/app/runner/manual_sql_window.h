#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QPlainTextEdit;

namespace kto {

class DuckDbManager;
struct ManualSqlOutcome;

// What a page gives the manual SQL window: the manager, the open project (typed SQL runs there), else
// the open flow file (a database beside it), else the scratch database.
struct ManualSqlContext {
    DuckDbManager *manager = nullptr;
    std::optional<QString> projectPath;
    std::optional<QString> workflowPath;
    QString scratchDatabasePath;
    std::function<void()> refreshAfterRun; // called after a run on the project
    // Claims the engine for the run (false: refused, the owner has said why) and gives it back at its end.
    std::function<bool()> beginRun = {};
    std::function<void()> endRun = {};
};

// "Manual SQL Code": a field for SQL; "Execute" closes it for running only with text that is not blank.
class ManualSqlWindow : public QDialog {
    Q_OBJECT
public:
    explicit ManualSqlWindow(const QString &initialSqlCode = {}, QWidget *parent = nullptr);
    QPlainTextEdit *editor() const { return editor_; }
    QString sqlCode() const; // trimmed

    // Shows the window; what is executed runs off the UI thread with the progress dialog and Stop, then
    // the failure dialog if any, the "SQL Execution Complete" summary and the success notice. Returns
    // when the window has closed; the run goes on.
    static void showManualSqlDialog(QWidget *parent, const ManualSqlContext &context,
                                    const QString &initialSqlCode = {});
    // The run alone (a selection run from a script editor). `finished` follows the summary.
    static void executeSqlCode(QWidget *parent, const ManualSqlContext &context, const QString &sqlCode,
                               const std::function<void()> &finished = {});
    // The summary of a finished run (the test reads it without showing the dialog).
    static QString summaryText(const ManualSqlOutcome &outcome);

private:
    void tryExecute();
    QPlainTextEdit *editor_;
};

} // namespace kto
