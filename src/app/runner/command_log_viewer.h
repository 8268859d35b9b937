#pragma once

#include "project/result_row.h"
#include "model/settings/ui_view_mode.h"
#include "runner/command_log_window.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace kto {

class CommandLogNavigation;
class DuckDbManager;
struct ManualSqlContext;

// The command log of the open project: one row per finished statement, oldest first, with the newest in
// view. A log of up to 200 entries is loaded whole, a longer one a window at a time sized to the height,
// with buttons and a slider to move through it. Reads run off the UI thread through the watchers'
// connection, so the log answers while a run holds the engine. Ticked entries (kept across windows and
// refreshes) are saved as a new project script; a logged command opens in the manual SQL window.
class CommandLogViewer : public QWidget {
    Q_OBJECT
public:
    CommandLogViewer(DuckDbManager &manager, const std::optional<QString> &projectPath, QWidget *parent = nullptr);
    // The dialog's view: the entries read when it opened, shown whole and never read again.
    CommandLogViewer(DuckDbManager &manager, const QString &projectPath, const ResultRows &snapshot,
                     QWidget *parent = nullptr);
    ~CommandLogViewer() override;

    // The dialog reads at most this many entries, the oldest ones.
    static constexpr int kDialogEntryLimit = 10000;

    // Another project: the ticks are cleared and the log is read again. The same path changes nothing.
    void setProjectPath(const std::optional<QString> &projectPath);
    std::optional<QString> projectPath() const { return projectPath_; }
    // Reads the log again (the refresh button); the ticks stay.
    void reload();
    void setCloseButtonVisible(bool visible);
    // Where the save's notices and dialogs appear (this pane unless set): the page, when the pane lives
    // in a dialog that closes after the save.
    void setNoticeAnchor(QWidget *anchor) { noticeAnchor_ = anchor; }
    // Edit/Run hands its manual SQL run to the owner, which claims the engine for it (see ManualSqlContext).
    void setManualSqlRunGuard(std::function<void(ManualSqlContext &)> guard) { runGuard_ = std::move(guard); }

    bool isLoading() const { return loading_ || windowLoading_; }
    const CommandLogWindow &logWindow() const { return window_; }
    const ResultRows &entries() const { return entries_; }
    // The rows a dialog read when it opened; empty for the pane.
    const ResultRows &snapshotEntries() const { return snapshotRows_; }
    QString countText() const;
    QSet<QString> selection() const { return selection_; }
    QTableWidget *table() const { return table_; }
    // The header's select-all box: unticked, ticked or mixed over the loaded entries.
    Qt::CheckState selectAllState() const { return selectAllState_; }

    // Moves the window by one entry, or to where a slider position points.
    void showOlder();
    void showNewer();
    void moveSliderTo(double value);

    // The log as a dialog over `parent`'s window, its first kDialogEntryLimit entries read once: a notice
    // without a project, the "No Log Entries" message without a log table. Returns at once; the dialog
    // closes itself after a saved script. `setViewMode` puts the page in the log view while the dialog is
    // up and back in the flow view when it closes (or at once without a project).
    // `reloadProjectMetadata` lists a saved script in the page's sidebar; `refreshAfterRun` refreshes the
    // page after SQL ran from an entry's Edit/Run.
    static void showDialog(QWidget *parent, DuckDbManager &manager, const std::optional<QString> &projectPath,
                           const std::function<void()> &reloadProjectMetadata = {},
                           const std::function<void()> &refreshAfterRun = {},
                           const std::function<void(UiViewMode)> &setViewMode = {});

signals:
    void closeRequested();
    // A new script is in the project; the page lists it.
    void scriptSaved(const QString &scriptId);
    // SQL ran from the manual SQL window opened here; the page refreshes its lists.
    void manualSqlRan();
    // A load or a window has landed.
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void load();
    void loadWindow(qint64 start);
    void showEntries(const ResultRows &rows, bool scrollToNewest);
    void refreshSelectionViews();
    void placeSelectAll();
    void tableHeightChanged();
    void fitSqlColumn();
    void saveSelected();
    void openManualSql(const QString &command);
    std::function<void(ManualSqlContext &)> runGuard_;
    void setPage(int page);
    ResultRows snapshotWindow(qint64 start) const;
    // What select-all and the save work over: the dialog's whole snapshot, else the rows shown.
    const ResultRows &loadedEntries() const { return snapshot_ ? snapshotRows_ : entries_; }

    DuckDbManager &manager_;
    QPointer<QWidget> noticeAnchor_;
    std::optional<QString> projectPath_;
    CommandLogWindow window_;
    ResultRows entries_;
    QSet<QString> selection_;
    bool loading_ = true;
    bool windowLoading_ = false;
    quint64 generation_ = 0; // a load or fetch for an older request is dropped when it lands
    bool filling_ = false;
    bool snapshot_ = false;
    ResultRows snapshotRows_;

    QStackedWidget *pages_;
    QLabel *message_;
    QLabel *count_;
    QLabel *hint_;
    QPushButton *refresh_;
    QPushButton *close_;
    QTableWidget *table_;
    QToolButton *selectAll_;
    Qt::CheckState selectAllState_ = Qt::Unchecked;
    QWidget *veil_;
    CommandLogNavigation *nav_;
    QLabel *selectedCount_;
    QPushButton *save_;
};

} // namespace kto
