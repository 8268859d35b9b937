#pragma once

#include "viewer/acl_table_page_reader.h"
#include "viewer/table_page_reader.h"
#include "viewer/table_viewer_sql.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kto {

class AclImportCancelToken;
class DuckDbManager;

// One worker thread that runs its jobs in order; jobs still queued at destruction are dropped.
class TableViewerLane {
public:
    TableViewerLane();
    ~TableViewerLane();
    // A kept job stays queued through dropPending (an answer the user waits for, not a stale read).
    void post(std::function<void()> job, bool kept = false);
    void dropPending();

private:
    struct Job {
        std::function<void()> run;
        bool kept = false;
    };
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// The rows of one table for a QTableView, seen through a window: the view's rows are the `windowSize`
// rows from `windowStart` of the whole result, so the view never holds a section per table row however
// large the table is (a QHeaderView does work in proportion to its sections on every layout). The model
// keeps only the pages around the window and reads a missing page on a worker; until the counts are in
// it offers the first page alone, so scrolling never waits for a count. Every read of an older load
// (another table, filter or sort) is dropped on arrival. Rows outside the view's API are absolute.
class TableViewerModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 200;
    static constexpr int kPagesHeld = 8;
    // The parts of a column header, which the header draws each in its own font: the name, the sort
    // arrow of the quick-sort column (empty for the others), the filter signs and the type text.
    static constexpr int kHeaderNameRole = Qt::UserRole + 1;
    static constexpr int kHeaderArrowRole = Qt::UserRole + 2;
    static constexpr int kHeaderSignsRole = Qt::UserRole + 3;
    static constexpr int kHeaderTypeRole = Qt::UserRole + 4;

    explicit TableViewerModel(DuckDbManager &database, QObject *parent = nullptr);
    ~TableViewerModel() override;

    // The rows in the window; absoluteRows() is the whole result as far as it is known.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Starts a full load; loaded() or failed() follows, then counted() once the counts are in.
    void load(const TableViewerQuery &query);
    // The same for a table of an ACL project, decoded from its data file: the counts come with the
    // first page, as the decoder knows the file's records at once.
    void loadAcl(const QString &aclProjectPath, const QString &tableName);
    // Rows the caller hands over ready-made: all of them held, nothing read; `totalRows` is the count the
    // caller reports for them.
    void loadPreloaded(const QStringList &columnNames, const QList<QVariantList> &rows, qint64 totalRows);
    bool isPreloaded() const { return preloaded_; }
    bool isAcl() const { return acl_ != nullptr; }
    bool loading() const { return loading_; }
    bool counted() const { return counted_; }
    const QList<ViewerColumn> &columns() const { return columns_; }
    qint64 totalRows() const { return total_; }
    qint64 absoluteRows() const { return shownRows_; }
    qint64 windowStart() const { return windowStart_; }
    int windowSize() const { return windowSize_; }
    // Moves the window (clamped to the rows there are) and sets how many rows it spans; the view's rows
    // change by at most the difference in size, never by the table's length.
    void setWindow(qint64 start, int size);
    qint64 absoluteRow(int windowRow) const { return windowStart_ + windowRow; }
    qint64 unfilteredRows() const { return unfiltered_; }
    // The raw value of a cell by absolute row, or none while its page is not loaded.
    std::optional<QVariant> rawValue(qint64 row, int column) const;
    int heldPages() const { return pages_.size(); }
    // Rows of the window whose page is still being read: the view shows them as placeholders meanwhile.
    bool windowAwaitsRows() const;

    // Decimals of a column beyond its type text (the producing task's fields).
    void setExtraDecimals(QHash<QString, int> decimalsByLowerName);
    void setHeaderDecorations(std::function<QString(const QString &column)> signs, QString sortColumn, bool ascending);

    // Reads the typed WHERE text once on the table off the UI thread; `done` gets the reason it is refused.
    void validate(const QString &table, const QString &where, std::function<void(std::optional<QString>)> done);
    // Runs a statement observer on the worker threads (tests record a session's statements).
    void setStatementSink(TablePageReader::StatementSink sink);

signals:
    void loaded();
    void failed(const QString &message);
    void countsChanged();
    // An ACL table's unreadable values, counted over the whole file after its first page.
    void unreadableCounted(const QString &notes);
    void windowMoved();

private:
    quint64 beginLoad();
    void requestPage(qint64 page) const;
    void storePage(quint64 generation, qint64 page, const QList<QVariantList> &rows);
    int windowRows() const;
    void setShownRows(qint64 rows);
    std::optional<int> decimalsOf(int column) const;

    DuckDbManager &database_;
    TablePageReader::StatementSink sink_;
    std::shared_ptr<TablePageReader> reader_;
    TableViewerQuery query_;
    std::shared_ptr<const AclTablePageReader::FirstLoad> acl_; // set while an ACL table is shown
    QString aclProject_;
    std::shared_ptr<AclImportCancelToken> aclCount_; // the running count of the ACL table shown
    QList<ViewerColumn> columns_;
    QList<std::optional<int>> decimals_;
    QList<bool> numeric_;
    QHash<QString, int> extraDecimals_;
    std::function<QString(const QString &)> headerSigns_;
    QString sortColumn_;
    bool sortAscending_ = true;
    std::shared_ptr<const ViewerRowHistogram> histogram_;
    qint64 total_ = 0;
    qint64 unfiltered_ = 0;
    qint64 shownRows_ = 0;
    qint64 windowStart_ = 0;
    int windowSize_ = 40;
    bool loading_ = false;
    bool counted_ = false;
    bool preloaded_ = false;
    quint64 generation_ = 0;
    std::shared_ptr<std::atomic<quint64>> liveGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    // The generation whose count runs on the shared count connection right now (0: none), so a load
    // interrupts only its own stale count, never another viewer's.
    std::shared_ptr<std::atomic<quint64>> countingGeneration_ = std::make_shared<std::atomic<quint64>>(0);
    void interruptOwnCount(quint64 generation);
    std::shared_ptr<std::atomic<qint64>> focusPage_ = std::make_shared<std::atomic<qint64>>(0);
    mutable QHash<qint64, QList<QVariantList>> pages_;
    mutable QHash<qint64, quint64> pageUse_;
    mutable quint64 useClock_ = 0;
    mutable QSet<qint64> pending_;
    // Declared last: destroyed first, so no job outlives the fields it reads.
    std::unique_ptr<TableViewerLane> rowsLane_;
    std::unique_ptr<TableViewerLane> countLane_;
};

} // namespace kto
