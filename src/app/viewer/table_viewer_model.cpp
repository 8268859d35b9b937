#include "viewer/table_viewer_model.h"

#include "acl/acl_data_parser.h"
#include "project/duckdb_manager.h"
#include "viewer/table_viewer_cells.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cstdlib>

namespace kto {

TableViewerLane::TableViewerLane() : thread_([this] { run(); }) {}

TableViewerLane::~TableViewerLane() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void TableViewerLane::post(std::function<void()> job, bool kept) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(job), kept});
    }
    wake_.notify_one();
}

void TableViewerLane::dropPending() {
    std::lock_guard lock(mutex_);
    std::erase_if(jobs_, [](const Job &job) { return !job.kept; });
}

void TableViewerLane::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front().run);
            jobs_.pop_front();
        }
        job();
    }
}

namespace {

// Delivers a worker's result on the UI thread, and not at all once the receiver is gone.
template <typename F>
void onUiThread(QObject *receiver, F &&work) {
    QPointer<QObject> guard(receiver);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, work = std::forward<F>(work)]() mutable {
            if (guard)
                work();
        },
        Qt::QueuedConnection);
}


} // namespace

TableViewerModel::TableViewerModel(DuckDbManager &database, QObject *parent)
    : QAbstractTableModel(parent), database_(database), reader_(std::make_shared<TablePageReader>(database)),
      rowsLane_(std::make_unique<TableViewerLane>()), countLane_(std::make_unique<TableViewerLane>()) {}

TableViewerModel::~TableViewerModel() {
    if (aclCount_)
        aclCount_->requestCancel();
    liveGeneration_->store(~quint64(0));
    rowsLane_->dropPending();
    countLane_->dropPending();
    interruptOwnCount(generation_);
}

void TableViewerModel::interruptOwnCount(quint64 generation) {
    if (generation != 0 && countingGeneration_->load() == generation)
        reader_->interruptOwnCount();
}

void TableViewerModel::setStatementSink(TablePageReader::StatementSink sink) {
    sink_ = std::move(sink);
    reader_ = std::make_shared<TablePageReader>(database_, sink_);
}

int TableViewerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : windowRows(); }

int TableViewerModel::windowRows() const { return int(std::clamp<qint64>(shownRows_ - windowStart_, 0, windowSize_)); }

void TableViewerModel::setWindow(qint64 start, int size) {
    size = std::clamp(size, 1, 1000);
    start = std::clamp<qint64>(start, 0, std::max<qint64>(0, shownRows_ - size));
    if (start == windowStart_ && size == windowSize_)
        return;
    const int before = windowRows();
    const int after = int(std::clamp<qint64>(shownRows_ - start, 0, size));
    const bool moved = start != windowStart_;
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        windowStart_ = start;
        windowSize_ = size;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        windowStart_ = start;
        windowSize_ = size;
        endRemoveRows();
    } else {
        windowStart_ = start;
        windowSize_ = size;
    }
    focusPage_->store(windowStart_ / kPageSize);
    if (moved && after > 0) {
        if (!columns_.isEmpty())
            emit dataChanged(index(0, 0), index(after - 1, columns_.size() - 1));
        emit headerDataChanged(Qt::Vertical, 0, after - 1);
    }
    if (moved)
        emit windowMoved();
}

// The whole result's length changes (the count came in, or rows went away): the window keeps its start
// where it can, so the view's rows change by at most one window.
void TableViewerModel::setShownRows(qint64 rows) {
    const qint64 start = std::clamp<qint64>(windowStart_, 0, std::max<qint64>(0, rows - windowSize_));
    const int before = windowRows();
    const int after = int(std::clamp<qint64>(rows - start, 0, windowSize_));
    const bool moved = start != windowStart_;
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        shownRows_ = rows;
        windowStart_ = start;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        shownRows_ = rows;
        windowStart_ = start;
        endRemoveRows();
    } else {
        shownRows_ = rows;
        windowStart_ = start;
    }
    if (moved && after > 0 && !columns_.isEmpty()) {
        emit dataChanged(index(0, 0), index(after - 1, columns_.size() - 1));
        emit headerDataChanged(Qt::Vertical, 0, after - 1);
    }
    if (moved)
        emit windowMoved();
}

int TableViewerModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : columns_.size(); }

std::optional<int> TableViewerModel::decimalsOf(int column) const {
    if (column < 0 || column >= decimals_.size())
        return std::nullopt;
    if (decimals_.at(column))
        return decimals_.at(column);
    const auto extra = extraDecimals_.constFind(columns_.at(column).name.toLower());
    return extra == extraDecimals_.constEnd() ? std::nullopt : std::optional<int>(*extra);
}

std::optional<QVariant> TableViewerModel::rawValue(qint64 row, int column) const {
    if (row < 0 || row >= shownRows_)
        return QVariant();
    const qint64 page = row / kPageSize;
    const auto found = pages_.constFind(page);
    if (found == pages_.constEnd()) {
        requestPage(page);
        return std::nullopt;
    }
    pageUse_[page] = ++useClock_;
    const qint64 offset = row % kPageSize;
    if (offset >= found->size() || column >= found->at(offset).size())
        return QVariant();
    return found->at(offset).at(column);
}

bool TableViewerModel::windowAwaitsRows() const {
    if (loading_ || preloaded_ || columns_.isEmpty() || windowRows() == 0)
        return false;
    const qint64 last = windowStart_ + windowRows() - 1;
    for (qint64 page = windowStart_ / kPageSize; page <= last / kPageSize; ++page)
        if (!pages_.contains(page))
            return true;
    return false;
}

QVariant TableViewerModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::TextAlignmentRole) {
        const bool right = numeric_.value(index.column()) || decimalsOf(index.column()).has_value();
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::UserRole)
        return {};
    const std::optional<QVariant> value = rawValue(absoluteRow(index.row()), index.column());
    if (!value)
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("…")) : QVariant();
    if (role == Qt::UserRole)
        return *value;
    return formatViewerCell(*value, decimalsOf(index.column()));
}

QVariant TableViewerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole)
            return formatViewerRecordNumber(windowStart_ + section + 1);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignVCenter | Qt::AlignLeft);
        return {};
    }
    if (section < 0 || section >= columns_.size())
        return {};
    const ViewerColumn &column = columns_.at(section);
    const bool sorted = !sortColumn_.isEmpty() && column.name.compare(sortColumn_, Qt::CaseInsensitive) == 0;
    const auto arrow = [&] { return !sorted ? QString() : sortAscending_ ? QStringLiteral("▲") : QStringLiteral("▼"); };
    const auto signsText = [&] { return headerSigns_ ? headerSigns_(column.name) : QString(); };
    switch (role) {
    case Qt::DisplayRole: {
        QString text = sorted ? column.name + QStringLiteral("  ") + arrow() : column.name;
        if (const QString signs = signsText(); !signs.isEmpty())
            text += QLatin1Char('\n') + signs;
        if (!column.type.isEmpty())
            text += QLatin1Char('\n') + column.type;
        return text;
    }
    case kHeaderNameRole: return column.name;
    case kHeaderArrowRole: return arrow();
    case kHeaderSignsRole: return signsText();
    case kHeaderTypeRole: return column.type;
    case Qt::ToolTipRole:
        return column.type.isEmpty() ? column.name
                                     : column.name + QStringLiteral(" (") + column.type + QLatin1Char(')');
    case Qt::TextAlignmentRole: {
        const bool right = numeric_.value(section) || decimalsOf(section).has_value();
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    case Qt::UserRole: // 1: the quick-sort column, 2: a filtered column
        return sorted ? 1 : (headerSigns_ && !headerSigns_(column.name).isEmpty() ? 2 : 0);
    default: return {};
    }
}

void TableViewerModel::setExtraDecimals(QHash<QString, int> decimalsByLowerName) {
    extraDecimals_ = std::move(decimalsByLowerName);
    if (!columns_.isEmpty())
        emit dataChanged(index(0, 0), index(std::max(0, rowCount() - 1), columns_.size() - 1));
}

void TableViewerModel::setHeaderDecorations(std::function<QString(const QString &)> signs, QString sortColumn,
                                            bool ascending) {
    headerSigns_ = std::move(signs);
    sortColumn_ = std::move(sortColumn);
    sortAscending_ = ascending;
    if (!columns_.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, columns_.size() - 1);
}

// Forgets the previous load's rows and reads; the new generation drops whatever of it still arrives.
quint64 TableViewerModel::beginLoad() {
    beginResetModel();
    const quint64 generation = ++generation_;
    liveGeneration_->store(generation);
    rowsLane_->dropPending();
    countLane_->dropPending();
    interruptOwnCount(generation - 1); // a count of the previous load nobody waits for any more
    acl_.reset();
    columns_.clear();
    decimals_.clear();
    numeric_.clear();
    pages_.clear();
    pageUse_.clear();
    pending_.clear();
    histogram_.reset();
    total_ = unfiltered_ = shownRows_ = windowStart_ = 0;
    loading_ = true;
    counted_ = false;
    preloaded_ = false;
    endResetModel();
    return generation;
}

void TableViewerModel::loadPreloaded(const QStringList &columnNames, const QList<QVariantList> &rows,
                                     qint64 totalRows) {
    beginLoad();
    query_ = TableViewerQuery{};
    beginResetModel();
    preloaded_ = true;
    for (const QString &name : columnNames) {
        columns_.append(ViewerColumn{name, QString()});
        decimals_.append(std::nullopt);
        numeric_.append(false);
    }
    for (qsizetype at = 0; at < rows.size(); at += kPageSize)
        pages_.insert(at / kPageSize, rows.mid(at, kPageSize));
    total_ = unfiltered_ = totalRows;
    shownRows_ = rows.size();
    loading_ = false;
    counted_ = true;
    endResetModel();
    emit loaded();
    emit countsChanged();
}

void TableViewerModel::load(const TableViewerQuery &query) {
    const quint64 generation = beginLoad();
    query_ = query;

    struct First {
        QList<ViewerColumn> columns;
        QString where;
        QList<QVariantList> rows;
        QString error;
    };
    auto reader = reader_;
    auto live = liveGeneration_;
    rowsLane_->post([this, reader, live, generation, query] {
        if (live->load() != generation)
            return;
        First first;
        try {
            first.columns = reader->readSchema(query.table);
            first.where = reader->resolveWhere(query.where);
            TableViewerQuery resolved = query;
            resolved.where = first.where;
            first.rows = reader->readPage(resolved, 0, kPageSize, nullptr);
        } catch (const std::exception &error) {
            first.error = errorText(error);
        }
        onUiThread(this, [this, generation, first] {
            if (generation != generation_)
                return;
            if (!first.error.isEmpty()) {
                loading_ = false;
                emit failed(QStringLiteral("Error loading data: ") + first.error);
                return;
            }
            beginResetModel();
            query_.where = first.where;
            columns_ = first.columns;
            for (const ViewerColumn &column : columns_) {
                decimals_.append(inferViewerDecimalsFromType(column.type));
                numeric_.append(isViewerNumericType(column.type));
            }
            pages_.insert(0, first.rows);
            pageUse_.insert(0, ++useClock_);
            shownRows_ = first.rows.size();
            endResetModel();
            loading_ = false;
            emit loaded();
            if (first.rows.size() < kPageSize) { // the probes end unbounded: a short first page is all there is
                total_ = first.rows.size();
                counted_ = false;
            }
            // The counts follow on their own connection.
            auto reader = reader_;
            auto live = liveGeneration_;
            TableViewerQuery resolved = query_;
            auto counting = countingGeneration_;
            countLane_->post([this, reader, live, counting, generation, resolved] {
                if (live->load() != generation)
                    return;
                counting->store(generation);
                std::shared_ptr<ViewerRowHistogram> histogram;
                qint64 unfiltered = 0;
                QString error;
                try {
                    histogram = std::make_shared<ViewerRowHistogram>(reader->readHistogram(resolved));
                    unfiltered = resolved.where.trimmed().isEmpty() ? histogram->total()
                                                                    : reader->readUnfilteredCount(resolved.table);
                } catch (const std::exception &failure) {
                    error = errorText(failure);
                }
                counting->store(0);
                onUiThread(this, [this, generation, histogram, unfiltered, error] {
                    if (generation != generation_)
                        return;
                    if (!error.isEmpty()) {
                        emit failed(QStringLiteral("Error loading data: ") + error);
                        return;
                    }
                    histogram_ = histogram;
                    total_ = histogram->total();
                    unfiltered_ = unfiltered;
                    counted_ = true;
                    setShownRows(total_); // also when rows went away between the page and the count
                    emit countsChanged();
                });
            });
        });
    });
}

void TableViewerModel::loadAcl(const QString &aclProjectPath, const QString &tableName) {
    const quint64 generation = beginLoad();
    query_ = TableViewerQuery{};
    query_.table = tableName;
    aclProject_ = aclProjectPath;
    if (aclCount_)
        aclCount_->requestCancel();
    aclCount_ = std::make_shared<AclImportCancelToken>();
    auto live = liveGeneration_;
    rowsLane_->post([this, live, generation, aclProjectPath, tableName] {
        if (live->load() != generation)
            return;
        auto first = std::make_shared<AclTablePageReader::FirstLoad>();
        QString error;
        try {
            *first = AclTablePageReader::readFirst(aclProjectPath, tableName, kPageSize);
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what()); // its text is the user's to read, said plainly
        }
        onUiThread(this, [this, generation, first, error] {
            if (generation != generation_)
                return;
            loading_ = false;
            if (!error.isEmpty()) {
                emit failed(QStringLiteral("Error loading data: ") + error);
                return;
            }
            beginResetModel();
            columns_ = first->columns;
            decimals_ = first->decimals;
            for (const ViewerColumn &column : columns_)
                numeric_.append(isViewerNumericType(column.type));
            pages_.insert(0, first->rows);
            pageUse_.insert(0, ++useClock_);
            total_ = unfiltered_ = shownRows_ = first->totalRecords;
            counted_ = true;
            first->rows.clear(); // held in the page store now
            acl_ = first;
            endResetModel();
            emit loaded();
            emit countsChanged();
            // Each page counts only its own unreadable values; the whole table's are counted once, here.
            countLane_->post([this, generation, cancel = aclCount_, path = first->dataFilePath, project = aclProject_,
                              table = first->layoutName, records = first->totalRecords] {
                std::optional<AclDataParser::UnreadableCount> count;
                try {
                    count = AclDataParser::countUnreadableValues(path, project, table, records, cancel.get());
                } catch (const std::exception &) {
                    return; // another load, or the viewer has gone
                }
                if (const QString notes = count ? AclDataParser::decodeNotesText(*count) : QString(); !notes.isEmpty())
                    onUiThread(this, [this, generation, notes] {
                        if (generation == generation_)
                            emit unreadableCounted(notes);
                    });
            });
        });
    });
}

void TableViewerModel::requestPage(qint64 page) const {
    focusPage_->store(page);
    if (pending_.contains(page) || loading_ || preloaded_) // preloaded rows are all held
        return;
    pending_.insert(page);
    auto reader = reader_;
    auto live = liveGeneration_;
    auto focus = focusPage_;
    auto histogram = histogram_;
    const quint64 generation = generation_;
    const TableViewerQuery query = query_;
    auto acl = acl_;
    const QString aclProject = aclProject_;
    auto *self = const_cast<TableViewerModel *>(this);
    rowsLane_->post([self, reader, live, focus, histogram, generation, query, acl, aclProject, page] {
        // A page the view has scrolled far away from while it waited is not read at all.
        if (live->load() != generation || std::llabs(focus->load() - page) > kPagesHeld / 2) {
            onUiThread(self, [self, generation, page] {
                if (generation == self->generation_)
                    self->pending_.remove(page);
            });
            return;
        }
        QList<QVariantList> rows;
        QString error;
        try {
            rows = acl ? AclTablePageReader::readPage(*acl, aclProject, page * kPageSize, kPageSize)
                       : reader->readPage(query, page * kPageSize, kPageSize, histogram.get());
        } catch (const std::exception &failure) {
            error = errorText(failure);
        }
        onUiThread(self, [self, generation, page, rows = std::move(rows), error]() {
            if (generation != self->generation_)
                return;
            self->pending_.remove(page);
            if (!error.isEmpty()) {
                emit self->failed(QStringLiteral("Error loading data: ") + error);
                return;
            }
            self->storePage(generation, page, rows);
        });
    });
}

void TableViewerModel::storePage(quint64, qint64 page, const QList<QVariantList> &rows) {
    pages_.insert(page, rows);
    pageUse_.insert(page, ++useClock_);
    while (pages_.size() > kPagesHeld) { // the least recently shown page goes
        qint64 oldest = page;
        quint64 oldestUse = ~quint64(0);
        for (auto it = pageUse_.cbegin(); it != pageUse_.cend(); ++it)
            if (it.key() != page && it.value() < oldestUse) {
                oldest = it.key();
                oldestUse = it.value();
            }
        pages_.remove(oldest);
        pageUse_.remove(oldest);
    }
    // Only the part of the page inside the window is news to the view.
    const qint64 first = std::max(page * kPageSize, windowStart_);
    const qint64 last =
        std::min<qint64>(std::min<qint64>(shownRows_, (page + 1) * kPageSize), windowStart_ + windowRows()) - 1;
    if (last >= first && !columns_.isEmpty())
        emit dataChanged(index(int(first - windowStart_), 0), index(int(last - windowStart_), columns_.size() - 1));
}

void TableViewerModel::validate(const QString &table, const QString &where,
                                std::function<void(std::optional<QString>)> done) {
    auto reader = reader_;
    // The user's Enter or Promote waits for this answer: a reload that starts meanwhile keeps it.
    rowsLane_->post(
        [this, reader, table, where, done = std::move(done)] {
            const std::optional<QString> refusal = reader->validateWhere(table, where);
            onUiThread(this, [done, refusal] { done(refusal); });
        },
        true);
}

} // namespace kto
