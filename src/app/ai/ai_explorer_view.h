#pragma once

#include "ai/ai_explorer_sql.h"
#include "ai/ai_service.h"
#include "model/settings/app_settings.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableWidget;

namespace kto {

class DuckDbManager;

struct AiExplorerInputs {
    std::function<std::optional<QString>()> projectPath;
    std::function<QStringList()> tableNames;
    std::function<QList<AiExplorerScriptRef>()> scripts;
    std::function<AppSettings()> settings;
    std::function<void(const QString &script)> saveAsScript;
    std::function<void()> reloadTables;
    std::function<void(double dataPane, double queryPane)> persistSplit;
};

// The AI Explorer: a question becomes one read-only query whose first 200 rows are shown beside the SQL,
// which can be edited and run again, saved as a SQL script or its whole result saved as a table. The model
// and the database are asked off the user-interface thread; only the newest request may touch the view,
// and Cancel request stops waiting (and interrupts a running query).
class AiExplorerView : public QWidget {
    Q_OBJECT
public:
    AiExplorerView(DuckDbManager &manager, AiExplorerInputs inputs, QWidget *parent = nullptr);

    static double clampPaneFraction(double fraction);
    bool isBusy() const { return waitingForAi_ || runningSql_; }
    const QString &statusMessage() const { return status_; }
    QPlainTextEdit *questionBox() const { return question_; }
    QPlainTextEdit *sqlEditor() const { return sql_; }
    QTableWidget *resultGrid() const { return grid_; }

    void submitQuery();
    void rerunEditedSql();
    void cancelCurrentRequest();
    void saveDataAsTable();
    // Asks before replacing a table of that name, unless `replace` says the user already agreed.
    void saveTableFromSql(const QString &path, const QString &table, const QString &sql, bool replace);
    void saveSqlAsScript();

private:
    void applySqlFromRun(const QString &text, bool appliedFromUserRerun = false);
    bool isRequestActive(int request) const;
    std::optional<QString> effectiveSql() const;
    bool sqlEditorDirty() const;
    void runPreview(int request, const QString &sql, bool fromRerun);
    void finishWithStatus(const QString &status);
    void showRows(const AiExplorerPreview &preview);
    void refresh();
    void persistSplit();
    void showNotRun(const QStringList &statements);

    DuckDbManager &manager_;
    AiExplorerInputs inputs_;
    QSplitter *columns_;
    QSplitter *rightColumn_;
    QPlainTextEdit *question_;
    QPlainTextEdit *sql_;
    QPushButton *submit_;
    QWidget *waitingRow_;
    QLabel *sqlTitle_;
    QPushButton *rerun_;
    QPushButton *saveScript_;
    QPushButton *saveTable_;
    QStackedWidget *dataStack_;
    QLabel *dataNote_;
    QLabel *contextNote_; // what the last request left out of the project description
    QLabel *notRunNote_;  // the statements beside the one that ran, which were refused
    QLabel *dataError_;
    QTableWidget *grid_;
    QPushButton *cancelRun_;

    std::optional<QString> lastSql_;
    std::optional<QString> editorBaseline_;
    bool appliedFromRerun_ = false;
    // The SQL box shows a statement the preview refused, which never ran.
    bool sqlRefused_ = false;
    bool suppressEditorEvents_ = false;
    AiExplorerPreview result_;
    bool waitingForAi_ = false;
    bool runningSql_ = false;
    QString status_;
    int requestCounter_ = 0;
    bool cancelled_ = false;
    QPointer<AiRequest> pending_;
};

} // namespace kto
