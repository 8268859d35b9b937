#pragma once

#include "viewer/table_viewer_sql.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <mutex>
#include <optional>

namespace kto {

class DuckDbManager;

struct ViewerColumn {
    QString name;
    QString type;
    bool operator==(const ViewerColumn &) const = default;
};

// The table viewer's reads, synchronous, for a worker thread. Every statement goes through the manager's
// reader lanes as exactly one prepared SELECT; counts use their own lane so they never wait for pages.
class TablePageReader {
public:
    using StatementSink = std::function<void(const QString &sql)>;
    explicit TablePageReader(DuckDbManager &database, StatementSink sink = {});

    // The columns in table order; a row without a usable name is skipped.
    QList<ViewerColumn> readSchema(const QString &table) const;
    // The WHERE text with its {{...}} placeholders replaced by SQL literals; unchanged without any.
    QString resolveWhere(const QString &where) const;
    ViewerRowHistogram readHistogram(const TableViewerQuery &query) const;
    qint64 readUnfilteredCount(const QString &table) const;
    // Rows start .. start+count-1 in the viewer's order, each in column order. The histogram (null while
    // the counts still run) narrows pages of an unfiltered table to a rowid range. A table whose schema this
    // reader read with more than kViewerColumnsPerStatement columns is read in slices of columns, each in the
    // same total order, put together row by row.
    QList<QVariantList> readPage(const TableViewerQuery &query, qint64 start, qint64 count,
                                 const ViewerRowHistogram *histogram) const;
    // None when the typed WHERE text runs on the table; else the reason it does not.
    std::optional<QString> validateWhere(const QString &table, const QString &where) const;
    // Stops the count this reader has running on the count lane; a count of another reader sharing the
    // lane (another viewer of the project) runs on.
    void interruptOwnCount() const;

private:
    QList<QVariantList> select(const QString &sql, bool countLane) const;
    bool scanKeepsRowidOrder() const;
    QList<QVariantList> readPageSlices(const TableViewerQuery &query, const QStringList &columns, qint64 offset,
                                       qint64 count, const std::optional<ViewerRowHistogram::Window> &window,
                                       bool scanKeepsRowidOrder) const;

    DuckDbManager &database_;
    StatementSink sink_;
    mutable std::once_flag orderChecked_;
    mutable bool scanKeepsRowidOrder_ = false;
    mutable std::mutex schemaMutex_;
    mutable QString wideTable_; // the last table read whose columns exceed one statement, and those columns
    mutable QStringList wideColumns_;
};

} // namespace kto
