#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kto {

// One cell filter of the table viewer.
struct TableViewerFilterCondition {
    QString columnName;
    QString sql;
    QString headerSign;
    bool operator==(const TableViewerFilterCondition &) const = default;
};

enum class TableViewerColumnCategory { String, Number, Date };

// A cell value that does not fit the operator ("Not a valid number: x").
class TableViewerFilterFormatError : public std::runtime_error {
public:
    explicit TableViewerFilterFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Each condition's SQL in parentheses, joined by " AND "; empty for none.
QString combineWhereClauses(const QList<TableViewerFilterCondition> &conditions);
TableViewerColumnCategory classifyColumnType(const QString &typeText);

namespace TableViewerFilterSql {
QString isNull(const QString &column);
QString isNotNull(const QString &column);
QString stringEqual(const QString &column, const QString &value);
QString stringNotEqual(const QString &column, const QString &value);
// op is one of = <> > >= < <=; throws TableViewerFilterFormatError for a value that is no number.
QString numCompare(const QString &column, const QString &op, const QString &value);
// Throw TableViewerFilterFormatError for a value that is no ISO date.
QString dateOn(const QString &column, const QString &value);
QString dateNotOn(const QString &column, const QString &value);
QString dateBefore(const QString &column, const QString &value);
QString dateAfter(const QString &column, const QString &value);
} // namespace TableViewerFilterSql

// The condition of a cell-filter operator code ("eq", "gt", "on", "isNull", ...); none for an operator
// the category does not offer. Throws TableViewerFilterFormatError from the builders.
std::optional<TableViewerFilterCondition> buildTableViewerCondition(TableViewerColumnCategory category,
                                                                    const QString &column, const QString &op,
                                                                    const QString &value);

// The operator codes a category offers in its menu, with their labels, NULL tests last.
QList<std::pair<QString, QString>> tableViewerOperatorMenu(TableViewerColumnCategory category);

// What one read of the viewer is over: the table, the WHERE body in force (already resolved), the sort.
struct TableViewerQuery {
    QString table;
    QString where;
    QString sortColumn; // empty: no quick sort
    bool ascending = true;
};

// Rows are counted per block of this many row ids, so a page anywhere in an unfiltered table is read from
// a narrow rowid range instead of an OFFSET that makes the engine order everything before it.
inline constexpr qint64 kViewerRowidBucket = 16384;

// The matching rows of the table per rowid bucket, in bucket order.
class ViewerRowHistogram {
public:
    ViewerRowHistogram() = default;
    explicit ViewerRowHistogram(QList<std::pair<qint64, qint64>> bucketCounts);

    qint64 total() const { return prefix_.isEmpty() ? 0 : prefix_.last(); }
    bool isEmpty() const { return buckets_.isEmpty(); }

    // The rowid range [low, high) that holds the rows start .. start+count-1 of the filtered table in
    // rowid order, and how many matching rows of that range come before start. None past the end.
    struct Window {
        qint64 lowRowid = 0;
        qint64 highRowid = 0;
        qint64 offset = 0;
        bool operator==(const Window &) const = default;
    };
    std::optional<Window> windowFor(qint64 start, qint64 count) const;

private:
    QList<std::pair<qint64, qint64>> buckets_;
    QList<qint64> prefix_; // prefix_[i] = matching rows in buckets before i; one more entry than buckets_
};

QString viewerDescribeSql(const QString &table);
// Matching rows per rowid bucket (columns _kto_bucket and c).
QString viewerBucketCountSql(const TableViewerQuery &query);
QString viewerUnfilteredCountSql(const QString &table);
// Runs the typed WHERE text once on the table without reading rows.
QString viewerValidationSql(const QString &table, const QString &where);
// A page in the viewer's total order: the sort column, then rowid. Without a sort the order is rowid:
// a histogram window of an unfiltered table reads a narrow rowid range in that order; otherwise the page
// follows the scan, which is rowid order while the engine preserves insertion order (its default; the
// reader checks it). When it does not, `scanKeepsRowidOrder` false orders by rowid explicitly. With `columns`
// given, the page holds only those columns, in that order; otherwise all of them.
QString viewerPageSql(const TableViewerQuery &query, qint64 offset, qint64 limit,
                      const std::optional<ViewerRowHistogram::Window> &window = std::nullopt,
                      bool scanKeepsRowidOrder = true, const QStringList &columns = {});
// The most columns one page statement reads: the engine ends the process on a LIMIT over rows wider than one of
// its blocks (about 16,000 text columns), so a wider table's page is read in slices of columns.
inline constexpr qsizetype kViewerColumnsPerStatement = 2048;
// Whether results without ORDER BY keep insertion order (one column v).
QString viewerInsertionOrderSql();

// The text shown with the grid: "12 rows" or "Filtered 1,234 of 56,789 rows".
QString viewerRowCountText(qint64 shown, qint64 unfiltered, bool filtered);
// 1234567 -> "1,234,567"; "-" before a negative number.
QString formatViewerRecordNumber(qint64 number);
// A count read from an aggregate row's value: integers as they are, text parsed as a decimal integer,
// anything else (a real number included) 0.
qint64 viewerCountFromValue(const QVariant &value);

} // namespace kto
