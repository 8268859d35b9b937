/*
 * Runs the table viewer's reads as SQL statements and turns the rows into plain value lists.
 * Pages, the order check and filter validation go to the rows lane; counts go to the count lane,
 * where a process-wide lock lets one run at a time and records its owner for interruption. Reading
 * a table's schema also remembers its columns when they are too many for one statement, so the
 * schema has to be read before its pages for slicing to happen. Page and count reads take the
 * filter as it is; only validation resolves placeholders itself.
 */
#include "viewer/table_page_reader.h"

#include "project/duckdb_manager.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QScopeGuard>

namespace kto {

namespace {

// Every viewer's counts share the engine's count connection, one at a time. The reader whose count runs
// on it is known here, so an interrupt reaches that reader's count and no other's.
struct CountLane {
    std::mutex running; // held for the whole count, taken before the engine's own lock
    std::mutex state;
    const TablePageReader *owner = nullptr;
};

// A function-local static is built once, even when threads race for it. It serves the whole
// process, so readers on different managers also wait for each other's counts.
CountLane &sharedCountLane() {
    static CountLane lane;
    return lane;
}

} // namespace

TablePageReader::TablePageReader(DuckDbManager &database, StatementSink sink)
    : database_(database), sink_(std::move(sink)) {}

void TablePageReader::interruptOwnCount() const {
    CountLane &lane = sharedCountLane();
    // Held across the interrupt: otherwise this count could end and another reader's begin between
    // the test and the call, and the wrong one would be stopped. A count still waiting for its
    // turn is not the owner yet and is not reached.
    std::lock_guard state(lane.state);
    if (lane.owner == this)
        database_.interruptReader(DuckDbManager::ReaderLane::Count);
}

QList<QVariantList> TablePageReader::select(const QString &sql, bool countLane) const {
    // Called before the run, so a statement that fails is reported too.
    if (sink_)
        sink_(sql);
    ResultRows rows;
    if (countLane) {
        CountLane &lane = sharedCountLane();
        std::lock_guard running(lane.running);
        {
            std::lock_guard state(lane.state);
            lane.owner = this;
        }
        // Clears the owner on an exception as well. Declared after the running lock, it is
        // destroyed before it, so it can't wipe the owner that the next count sets.
        const auto done = qScopeGuard([&lane] {
            std::lock_guard state(lane.state);
            lane.owner = nullptr;
        });
        rows = database_.readerSelect(sql, DuckDbManager::ReaderLane::Count);
    } else {
        rows = database_.readerSelect(sql, DuckDbManager::ReaderLane::Rows);
    }
    QList<QVariantList> values;
    values.reserve(rows.size());
    for (const ResultRow &row : rows)
        values.append(row.values());
    return values;
}

QList<ViewerColumn> TablePageReader::readSchema(const QString &table) const {
    const QString sql = viewerDescribeSql(table);
    if (sink_)
        sink_(sql);
    QList<ViewerColumn> columns;
    for (const ResultRow &row : database_.readerSelect(sql)) {
        std::optional<QString> name, type;
        for (int i = 0; i < row.size(); ++i) {
            const QString key = row.names().at(i).toLower();
            if (key == QLatin1String("column_name") || key == QLatin1String("name") || key == QLatin1String("column"))
                name = row.values().at(i).toString();
            else if (key == QLatin1String("column_type") || key == QLatin1String("type") ||
                     key == QLatin1String("data_type"))
                type = row.values().at(i).toString();
        }
        // Without a known heading, the first two values serve as name and type.
        if (!name && !row.isEmpty()) {
            name = row.values().at(0).toString();
            if (row.size() >= 2)
                type = row.values().at(1).toString();
        }
        if (name && !name->isEmpty())
            columns.append({*name, type.value_or(QString())});
    }
    // Taken only after the query, so page reads on other threads don't wait for it. Clearing first
    // drops an earlier wide table when this one is narrow.
    std::lock_guard lock(schemaMutex_);
    wideTable_.clear();
    wideColumns_.clear();
    if (columns.size() > kViewerColumnsPerStatement) {
        wideTable_ = table;
        for (const ViewerColumn &column : columns)
            wideColumns_.append(column.name);
    }
    return columns;
}

QString TablePageReader::resolveWhere(const QString &where) const {
    if (!where.contains(QLatin1String("{{")))
        return where;
    return TaskVariablePlaceholderResolver::resolve(where, database_, TaskVariableResolveMode::sql);
}

ViewerRowHistogram TablePageReader::readHistogram(const TableViewerQuery &query) const {
    QList<std::pair<qint64, qint64>> buckets;
    for (const QVariantList &row : select(viewerBucketCountSql(query), true))
        if (row.size() >= 2)
            buckets.append({viewerCountFromValue(row.at(0)), viewerCountFromValue(row.at(1))});
    return ViewerRowHistogram(std::move(buckets));
}

qint64 TablePageReader::readUnfilteredCount(const QString &table) const {
    const QList<QVariantList> rows = select(viewerUnfilteredCountSql(table), true);
    return rows.isEmpty() || rows.first().isEmpty() ? 0 : viewerCountFromValue(rows.first().first());
}

bool TablePageReader::scanKeepsRowidOrder() const {
    // The setting is asked for once per reader. The exception is caught inside the callback
    // because one that escaped would leave the flag unset and fail the page read.
    std::call_once(orderChecked_, [this] {
        try {
            const QList<QVariantList> rows = select(viewerInsertionOrderSql(), false);
            scanKeepsRowidOrder_ =
                !rows.isEmpty() && !rows.first().isEmpty() &&
                rows.first().first().toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } catch (const std::exception &) {
            scanKeepsRowidOrder_ = false; // order explicitly, which is always right
        }
    });
    return scanKeepsRowidOrder_;
}

QList<QVariantList> TablePageReader::readPage(const TableViewerQuery &query, qint64 start, qint64 count,
                                              const ViewerRowHistogram *histogram) const {
    if (count <= 0 || start < 0)
        return {};
    const bool sorted = !query.sortColumn.trimmed().isEmpty();
    QStringList wide;
    {
        std::lock_guard lock(schemaMutex_);
        if (query.table == wideTable_)
            wide = wideColumns_;
    }
    // The histogram must count the same table without a filter, or its positions would point at
    // other rows. No window means that start lies at or past the last row.
    if (!sorted && query.where.trimmed().isEmpty() && histogram) {
        const std::optional<ViewerRowHistogram::Window> window = histogram->windowFor(start, count);
        if (!window)
            return {};
        return wide.isEmpty() ? select(viewerPageSql(query, 0, count, window), false)
                              : readPageSlices(query, wide, 0, count, window, true);
    }
    const bool ordered = sorted || scanKeepsRowidOrder();
    return wide.isEmpty() ? select(viewerPageSql(query, start, count, std::nullopt, ordered), false)
                          : readPageSlices(query, wide, start, count, std::nullopt, ordered);
}

QList<QVariantList> TablePageReader::readPageSlices(const TableViewerQuery &query, const QStringList &columns,
                                                    qint64 offset, qint64 count,
                                                    const std::optional<ViewerRowHistogram::Window> &window,
                                                    bool scanKeepsRowidOrder) const {
    QList<QVariantList> rows;
    // Slices are joined by row position, so each statement repeats the same order, offset and
    // limit. Were the column limit 100, 250 columns would take three statements of 100, 100 and
    // 50.
    for (qsizetype first = 0; first < columns.size(); first += kViewerColumnsPerStatement) {
        const QStringList slice = columns.mid(first, kViewerColumnsPerStatement);
        const QList<QVariantList> part =
            select(viewerPageSql(query, offset, count, window, scanKeepsRowidOrder, slice), false);
        if (first == 0)
            rows = part;
        else
            for (qsizetype r = 0; r < rows.size() && r < part.size(); ++r)
                rows[r].append(part[r]);
    }
    return rows;
}

std::optional<QString> TablePageReader::validateWhere(const QString &table, const QString &where) const {
    if (where.trimmed().isEmpty())
        return QStringLiteral("The filter is empty");
    try {
        // Resolving inside the try turns a placeholder failure into a reason too.
        select(viewerValidationSql(table, resolveWhere(where)), false);
        return std::nullopt;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

} // namespace kto
