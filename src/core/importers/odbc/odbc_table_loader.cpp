#include "importers/odbc/odbc_table_loader.h"

#include "engine/database.h"
#include "importers/import_creation_record.h"
#include "importers/import_kto_commands.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "platform/credential_redaction.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <duckdb.h>
#include <QScopeGuard>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Korvel project is currently open.";

duckdb_type stageTypeId(OdbcValueKind kind) {
    switch (kind) {
    case OdbcValueKind::integer: return DUCKDB_TYPE_BIGINT;
    case OdbcValueKind::real: return DUCKDB_TYPE_DOUBLE;
    case OdbcValueKind::boolean: return DUCKDB_TYPE_BOOLEAN;
    case OdbcValueKind::binary: return DUCKDB_TYPE_BLOB;
    case OdbcValueKind::text: return DUCKDB_TYPE_VARCHAR;
    }
    return DUCKDB_TYPE_VARCHAR;
}

// Plain ASCII is checked a byte at a time; anything wider goes through a full UTF-8 check.
bool isCleanUtf8(std::string_view text) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        unsigned min = 0;
        unsigned code = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= n || (p[i + size_t(k)] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + size_t(k)] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// Whether the appender's own cast of a staged value gives what the conversion expression gives.
bool isDirectConversion(OdbcValueKind kind, const QString &u) {
    if (u == QLatin1String("VARCHAR"))
        return true;
    switch (kind) {
    case OdbcValueKind::integer:
        return u == QLatin1String("BIGINT") || u == QLatin1String("INTEGER") || u == QLatin1String("DOUBLE");
    case OdbcValueKind::real: return u == QLatin1String("DOUBLE");
    case OdbcValueKind::boolean: return u == QLatin1String("BOOLEAN");
    case OdbcValueKind::binary: return u == QLatin1String("BLOB");
    case OdbcValueKind::text: return false;
    }
    return false;
}

// A text cell the conversions read as no value at all: nothing but the blanks they trim.
bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The column's type as the wizard offers it, for the count of the values it could not read.
QString typeWordOf(const QString &duckType) {
    const QString u = duckType.trimmed().toUpper();
    static const QList<std::pair<QString, QString>> words{{QStringLiteral("INTEGER"), QStringLiteral("Integer")},
                                                          {QStringLiteral("BIGINT"), QStringLiteral("Bigint")},
                                                          {QStringLiteral("DOUBLE"), QStringLiteral("Double")},
                                                          {QStringLiteral("DATE"), QStringLiteral("Date")},
                                                          {QStringLiteral("TIME"), QStringLiteral("Time")},
                                                          {QStringLiteral("TIMESTAMP"), QStringLiteral("DateTime")},
                                                          {QStringLiteral("BOOLEAN"), QStringLiteral("Boolean")},
                                                          {QStringLiteral("BLOB"), QStringLiteral("Blob")}};
    for (const auto &[type, word] : words)
        if (u == type)
            return word;
    if (u.startsWith(QLatin1String("DECIMAL")) || u.startsWith(QLatin1String("NUMERIC")))
        return QStringLiteral("Decimal");
    return duckType.trimmed();
}

// Receives the blocks inside the load's transaction.
class StagingSink : public OdbcRowSink {
public:
    StagingSink(Connection &connection, const std::atomic<bool> &projectCancelled, const OdbcLoadOptions &options,
                const QString &tableName)
        : connection_(connection), projectCancelled_(projectCancelled), options_(options), tableName_(tableName) {}
    ~StagingSink() override {
        if (appender_)
            duckdb_appender_destroy(&appender_); // a failed load: nothing of it is kept
        if (chunk_)
            duckdb_destroy_data_chunk(&chunk_);
        for (duckdb_logical_type &type : types_)
            duckdb_destroy_logical_type(&type);
    }

    // The destination is created at once with its column types; the transaction is the swap.
    void columns(const QStringList &names, const QList<OdbcValueKind> &kinds, const QList<int> &) override {
        names_ = names;
        kinds_ = kinds;
        if (names.isEmpty())
            return;
        // When every column lands as the engine would cast it, the appender writes the table itself;
        // otherwise each flush of the appender runs one INSERT that converts its rows on the way in.
        direct_ = true;
        QStringList typed, converted;
        counted_.assign(size_t(names.size()), false);
        filled_.assign(size_t(names.size()), 0);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString type = columnType(i);
            // A text column keeps every value; any other type turns a value it cannot read into an empty one.
            counted_[size_t(i)] = type.trimmed().toUpper() != QLatin1String("VARCHAR");
            direct_ = direct_ && isDirectConversion(kinds[i], type.trimmed().toUpper());
            typed.append(sqlQuoteIdentifier(names[i]) + QLatin1Char(' ') + type);
            converted.append(odbcStagedColumnSql(stagedName(i), kinds[i], type));
            stagedNames_.push_back(stagedName(i).toUtf8());
        }
        connection_.execute(createKeyword() + target() + QStringLiteral(" (") + typed.join(QStringLiteral(", ")) +
                            QLatin1Char(')'));
        if (!direct_)
            insert_ = (QStringLiteral("INSERT INTO ") + target() + QStringLiteral(" SELECT ") +
                       converted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + QLatin1String(kStagedRows))
                          .toUtf8();
        for (OdbcValueKind kind : kinds)
            types_.push_back(duckdb_create_logical_type(stageTypeId(kind)));
        chunk_ = duckdb_create_data_chunk(types_.data(), idx_t(types_.size()));
        openAppender();
    }

    // Column by column into the engine's vectors, one chunk of rows at a time.
    void block(const OdbcRowBlock &rows) override {
        checkCancelled();
        const int columns = rows.columnCount();
        const qint64 vectorSize = qint64(duckdb_vector_size());
        for (qint64 first = 0; first < rows.rowCount(); first += vectorSize) {
            const qint64 count = std::min(vectorSize, rows.rowCount() - first);
            duckdb_data_chunk_reset(chunk_);
            for (int c = 0; c < columns; ++c) {
                duckdb_vector vector = duckdb_data_chunk_get_vector(chunk_, idx_t(c));
                duckdb_vector_ensure_validity_writable(vector);
                uint64_t *validity = duckdb_vector_get_validity(vector);
                void *data = duckdb_vector_get_data(vector);
                const OdbcValueKind kind = rows.kind(c);
                const bool counted = counted_[size_t(c)];
                qint64 &filled = filled_[size_t(c)];
                for (qint64 i = 0; i < count; ++i) {
                    const qint64 r = first + i;
                    if (rows.isNull(c, r)) {
                        duckdb_validity_set_row_invalid(validity, idx_t(i));
                        continue;
                    }
                    if (counted && (kind != OdbcValueKind::text || !isBlankText(rows.bytes(c, r))))
                        ++filled;
                    switch (kind) {
                    case OdbcValueKind::integer: static_cast<int64_t *>(data)[i] = rows.integer(c, r); break;
                    case OdbcValueKind::real: static_cast<double *>(data)[i] = rows.real(c, r); break;
                    case OdbcValueKind::boolean: static_cast<bool *>(data)[i] = rows.boolean(c, r); break;
                    case OdbcValueKind::binary: {
                        const std::string_view b = rows.bytes(c, r);
                        duckdb_vector_assign_string_element_len(vector, idx_t(i), b.data(), idx_t(b.size()));
                        break;
                    }
                    case OdbcValueKind::text: assignText(vector, idx_t(i), rows.bytes(c, r)); break;
                    }
                }
            }
            duckdb_data_chunk_set_size(chunk_, idx_t(count));
            if (duckdb_append_data_chunk(appender_, chunk_) == DuckDBError)
                appenderFailed();
        }
        rows_ += rows.rowCount();
        flushInSteps(rows.rowCount());
        if (options_.onProgress)
            options_.onProgress(rows_);
    }

    void restart() override {
        closeAppender();
        unflushed_ = 0;
        connection_.execute(QStringLiteral("DELETE FROM ") + target());
        rows_ = 0;
        std::fill(filled_.begin(), filled_.end(), 0);
        openAppender();
    }

    // Writes what the appender still holds; returns the rows.
    qint64 finish() {
        checkCancelled();
        if (names_.isEmpty()) {
            connection_.execute(createKeyword() + target() + QStringLiteral(" (\"placeholder\" VARCHAR)"));
            return 0;
        }
        closeAppender();
        return rows_;
    }

    // The typed columns that hold fewer values than the source gave them: each value the column's
    // conversion could not read. Counted in the table just written, so the source is read once.
    QList<ImportUnreadColumn> unreadColumns() {
        QStringList counts;
        QList<qsizetype> columns;
        for (qsizetype i = 0; i < names_.size(); ++i)
            if (counted_[size_t(i)] && filled_[size_t(i)] > 0) {
                counts.append(QStringLiteral("count(") + sqlQuoteIdentifier(names_[i]) + QLatin1Char(')'));
                columns.append(i);
            }
        if (columns.isEmpty())
            return {};
        const Result kept = connection_.query(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) +
                                              QStringLiteral(" FROM ") + target());
        QList<ImportUnreadColumn> unread;
        for (qsizetype k = 0; k < columns.size(); ++k) {
            const qsizetype i = columns[k];
            const qint64 lost = filled_[size_t(i)] - kept.value(0, int(k)).toLongLong();
            if (lost > 0)
                unread.append({names_[i], typeWordOf(columnType(i)), lost});
        }
        return unread;
    }

    void checkCancelled() const {
        if (projectCancelled_.load(std::memory_order_relaxed) ||
            (options_.cancelled && options_.cancelled->load(std::memory_order_relaxed)))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    }

private:
    QString columnType(qsizetype i) const {
        return options_.columnTypes.value(names_[i].toLower(), QStringLiteral("VARCHAR"));
    }
    QString createKeyword() const {
        return options_.replaceExisting ? QStringLiteral("CREATE OR REPLACE TABLE ") : QStringLiteral("CREATE TABLE ");
    }

    // The appender would gather about 200,000 rows before writing them to the table, and write the rest
    // only when closed, after the last fetch. Written in smaller steps, that work overlaps the reading
    // thread's fetch instead of following it.
    void flushInSteps(qint64 appended) {
        unflushed_ += appended;
        if (unflushed_ < kFlushRows)
            return;
        unflushed_ = 0;
        if (duckdb_appender_flush(appender_) == DuckDBError)
            appenderFailed();
    }


    static constexpr const char *kStagedRows = "kto_odbc_rows";
    static constexpr qint64 kFlushRows = 16384;
    static QString stagedName(qsizetype i) { return QStringLiteral("c%1").arg(i); }
    QString target() const { return QStringLiteral("main.") + sqlQuoteIdentifier(tableName_); }

    void openAppender() {
        const QByteArray table = tableName_.toUtf8();
        std::vector<const char *> names;
        for (const QByteArray &name : stagedNames_)
            names.push_back(name.constData());
        const duckdb_state state =
            direct_ ? duckdb_appender_create(connection_.handle(), "main", table.constData(), &appender_)
                    : duckdb_appender_create_query(connection_.handle(), insert_.constData(), idx_t(types_.size()),
                                                   types_.data(), kStagedRows, names.data(), &appender_);
        if (state == DuckDBError) {
            const QString message = QString::fromUtf8(duckdb_appender_error(appender_));
            duckdb_appender_destroy(&appender_);
            appender_ = nullptr;
            throw DuckDbException(message);
        }
    }

    void closeAppender() {
        if (!appender_)
            return;
        const duckdb_state state = duckdb_appender_close(appender_);
        const QString message = state == DuckDBError ? QString::fromUtf8(duckdb_appender_error(appender_)) : QString();
        duckdb_appender_destroy(&appender_);
        appender_ = nullptr;
        if (state == DuckDBError)
            throw DuckDbException(message);
    }

    // The engine takes only valid UTF-8 without NUL characters; anything else is repaired first.
    static void assignText(duckdb_vector vector, idx_t row, std::string_view text) {
        if (isCleanUtf8(text)) {
            duckdb_vector_assign_string_element_len(vector, row, text.data(), idx_t(text.size()));
            return;
        }
        QString repaired = QString::fromUtf8(text.data(), qsizetype(text.size()));
        repaired.remove(QChar(u'\0'));
        const QByteArray bytes = repaired.toUtf8();
        duckdb_vector_assign_string_element_len(vector, row, bytes.constData(), idx_t(bytes.size()));
    }

    [[noreturn]] void appenderFailed() { throw DuckDbException(QString::fromUtf8(duckdb_appender_error(appender_))); }

    Connection &connection_;
    const std::atomic<bool> &projectCancelled_;
    const OdbcLoadOptions &options_;
    QString tableName_;
    bool direct_ = false;
    QByteArray insert_;
    std::vector<QByteArray> stagedNames_;
    std::vector<duckdb_logical_type> types_;
    QStringList names_;
    QList<OdbcValueKind> kinds_;
    std::vector<bool> counted_;  // by column: whether its conversion can leave a value empty
    std::vector<qint64> filled_; // by column: the values the source gave it that were not blank
    duckdb_appender appender_ = nullptr;
    duckdb_data_chunk chunk_ = nullptr;
    qint64 rows_ = 0;
    qint64 unflushed_ = 0;
};

// Hands what the reading thread receives to the appending one, in order, holding at most a few blocks.
class BlockQueue {
public:
    struct Item {
        enum Kind { columns, block, restart, end, failure } kind;
        QStringList names;
        QList<OdbcValueKind> kinds;
        QList<int> sqlTypes;
        OdbcRowBlock rows;
        std::exception_ptr error;
    };

    // A block handed back by the consumer, whose buffers the next push fills again.
    OdbcRowBlock takeSpare() {
        std::lock_guard lock(mutex_);
        if (spares_.empty())
            return {};
        OdbcRowBlock block = std::move(spares_.back());
        spares_.pop_back();
        return block;
    }
    void giveBack(OdbcRowBlock block) {
        std::lock_guard lock(mutex_);
        if (spares_.size() < kDepth + 1)
            spares_.push_back(std::move(block));
    }

    // Waits while full; after close() it drops the item.
    void push(Item item) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || items_.size() < kDepth; });
        if (closed_)
            return;
        items_.push_back(std::move(item));
        changed_.notify_all();
    }
    // The next item, or none when `within` passes first.
    std::optional<Item> pop(std::chrono::milliseconds within) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, within, [this] { return !items_.empty(); }))
            return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        changed_.notify_all();
        return item;
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    // Enough blocks to keep the reader fetching while the appender writes one step to the table.
    static constexpr size_t kDepth = 8;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::vector<OdbcRowBlock> spares_;
    bool closed_ = false;
};

class ForwardingSink : public OdbcRowSink {
public:
    explicit ForwardingSink(BlockQueue &queue) : queue_(queue) {}
    void columns(const QStringList &names, const QList<OdbcValueKind> &kinds, const QList<int> &sqlTypes) override {
        BlockQueue::Item item{BlockQueue::Item::columns};
        item.names = names;
        item.kinds = kinds;
        item.sqlTypes = sqlTypes;
        queue_.push(std::move(item));
    }
    void block(const OdbcRowBlock &rows) override {
        BlockQueue::Item item{BlockQueue::Item::block};
        // The reader reuses its buffers for the next block; the copy holds only the bytes in use.
        item.rows = queue_.takeSpare();
        item.rows.assignCompact(rows);
        queue_.push(std::move(item));
    }
    void restart() override { queue_.push({BlockQueue::Item::restart}); }

private:
    BlockQueue &queue_;
};

bool tableExists(Connection &connection, const QString &tableName) {
    PreparedStatement statement = connection.prepare(QStringLiteral(
        "SELECT 1 FROM information_schema.tables WHERE table_schema = 'main' AND lower(table_name) = lower(?)"));
    statement.bind(1, tableName);
    return statement.execute().rowCount() > 0;
}

} // namespace

qint64 OdbcImportResult::rowCount() const {
    qint64 total = 0;
    for (const OdbcImportedTable &table : tables)
        total += table.rowCount;
    return total;
}

QString OdbcImportResult::tableName() const { return tables.isEmpty() ? QString() : tables.first().tableName; }

qint64 OdbcImportResult::unreadValues() const {
    qint64 total = 0;
    for (const OdbcImportedTable &table : tables)
        total += importUnreadTotal(table.unreadColumns);
    return total;
}

QString odbcStagedColumnSql(const QString &c, OdbcValueKind kind, const QString &duckType) {
    const QString u = duckType.trimmed().toUpper();
    const bool text = kind == OdbcValueKind::text;
    const bool number = kind == OdbcValueKind::integer || kind == OdbcValueKind::real;
    // A text cell as a number: blanks around and thousands separators dropped, a decimal comma no number.
    const QString cleaned =
        duckDbNumberTextWithoutThousandsSeparatorsExpr(QStringLiteral("trim(%1, ' \t\r\n')").arg(c));
    QString asText = kind == OdbcValueKind::text ? c : QStringLiteral("CAST(%1 AS VARCHAR)").arg(c);
    if (u.startsWith(QLatin1String("DECIMAL")) || u.startsWith(QLatin1String("NUMERIC"))) {
        if (kind == OdbcValueKind::integer)
            return QStringLiteral("CAST(%1 AS %2)").arg(c, u);
        // A number text by its own digits, the double only for the forms the decimal cast refuses: through a double
        // an amount past 15 digits comes back altered, and one just under the column's limit rounded past it. What
        // does not fit is left empty and counted, as any other value the column cannot read.
        if (text)
            return QStringLiteral("COALESCE(TRY_CAST(%1 AS %2), TRY_CAST(TRY_CAST(%1 AS DOUBLE) AS %2))")
                .arg(cleaned, u);
        // A double by its shortest text, the digits it stands for: the engine's own cast of a double to a wide
        // decimal multiplies in doubles and makes up digits (9.22337203685478e18 became 9223372036854779740.16).
        if (number)
            return QStringLiteral("TRY_CAST(CAST(%1 AS VARCHAR) AS %2)").arg(c, u);
        return QStringLiteral("CAST(NULL AS %1)").arg(u);
    }
    if (u == QLatin1String("INTEGER") || u == QLatin1String("BIGINT")) {
        if (kind == OdbcValueKind::integer)
            return QStringLiteral("CAST(%1 AS %2)").arg(c, u);
        if (kind == OdbcValueKind::real)
            return QStringLiteral("CAST(trunc(%1) AS %2)").arg(c, u);
        if (text)
            return QStringLiteral(
                       "CAST(CASE WHEN regexp_full_match(%1, '[+-]?[0-9]+') THEN TRY_CAST(%1 AS BIGINT) END AS %2)")
                .arg(cleaned, u);
        return QStringLiteral("CAST(NULL AS %1)").arg(u);
    }
    if (u == QLatin1String("DOUBLE")) {
        if (number)
            return QStringLiteral("CAST(%1 AS DOUBLE)").arg(c);
        if (text)
            return QStringLiteral("TRY_CAST(%1 AS DOUBLE)").arg(cleaned);
        return QStringLiteral("CAST(NULL AS DOUBLE)");
    }
    if (u == QLatin1String("BOOLEAN")) {
        if (kind == OdbcValueKind::boolean)
            return c;
        return QStringLiteral("CASE WHEN lower(trim(%1, ' \t\r\n')) IN ('1', 'true', 'yes') THEN TRUE "
                              "WHEN lower(trim(%1, ' \t\r\n')) IN ('0', 'false', 'no') THEN FALSE END")
            .arg(asText);
    }
    if (u == QLatin1String("BLOB") && kind == OdbcValueKind::binary)
        return c;
    if (u == QLatin1String("DATE") || u == QLatin1String("TIME") || u == QLatin1String("TIMESTAMP") ||
        u == QLatin1String("BLOB"))
        return QStringLiteral("TRY_CAST(%1 AS %2)").arg(asText, u);
    if (u == QLatin1String("VARCHAR"))
        return asText;
    return QStringLiteral("CAST(%1 AS %2)").arg(c, u);
}

OdbcImportResult importOdbcQueryToDuckDb(DuckDbManager &manager, OdbcConnection &connection, const QString &sql,
                                         const QString &tableName, const OdbcImportConfig &config,
                                         const OdbcLoadOptions &options) {
    if (!manager.isOpen())
        throw std::runtime_error(kNoProject);
    qint64 rows = 0;
    QList<ImportUnreadColumn> unread;
    const QString command = buildImportOdbcSqlCommand(config.copyWith({.tableName = tableName}));
    const ImportCreationRecord creation{tableName, options.createdSource, command, options.flowId};
    const QString connectionLabel =
        SqlLogger::odbcConnectionLabel(config.connectionMode, config.dsnName.value_or(QString()), config.driverName,
                                       config.database.value_or(QString()), config.dbqPath.value_or(QString()));
    bool recorded = false;
    bool logged = false;
    manager.runInTransaction([&](Connection &db, const std::atomic<bool> &cancelled) {
        if (!options.replaceExisting && tableExists(db, tableName))
            throw std::runtime_error((QStringLiteral("A table named \"") + tableName +
                                      QStringLiteral("\" already exists in the project. Turn on \"Replace existing "
                                                     "data\" to overwrite it."))
                                         .toStdString());
        if (options.progress)
            options.progress->begin(QString::fromUtf8(kOdbcReadingStep), 0, 90);
        StagingSink sink(db, cancelled, options, tableName);
        // The source is read on a thread of its own while this one appends, so the driver's fetch and the
        // engine's append overlap; at most a few blocks wait between them.
        BlockQueue queue;
        std::atomic<bool> stop{false};
        OdbcStreamOptions stream;
        stream.maxRows = options.maxRows;
        stream.blockRows = options.blockRows;
        stream.cancelled = &stop;
        std::atomic<bool> readerDone{false};
        std::thread reader([&] {
            ForwardingSink forward(queue);
            try {
                connection.stream(sql, forward, stream);
                queue.push({BlockQueue::Item::end});
            } catch (...) {
                BlockQueue::Item failed{BlockQueue::Item::failure};
                failed.error = std::current_exception();
                queue.push(std::move(failed));
            }
            readerDone = true;
        });
        bool readToEnd = false;
        auto join = qScopeGuard([&] {
            stop = true;
            queue.close();
            // Stopped early, a driver busy on one call for long (the query, a fetch) is asked to stop there, until
            // the reader has given up: a request that comes before the call starts does nothing.
            while (!readToEnd && !readerDone) {
                connection.cancelStream();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            reader.join();
        });
        for (bool more = true; more;) {
            // A cancel is honoured also while the driver has no rows for us yet.
            std::optional<BlockQueue::Item> next = queue.pop(std::chrono::milliseconds(50));
            if (!next) {
                sink.checkCancelled();
                continue;
            }
            BlockQueue::Item &item = *next;
            switch (item.kind) {
            case BlockQueue::Item::columns: sink.columns(item.names, item.kinds, item.sqlTypes); break;
            case BlockQueue::Item::block:
                sink.block(item.rows);
                queue.giveBack(std::move(item.rows));
                break;
            case BlockQueue::Item::restart: sink.restart(); break;
            case BlockQueue::Item::end:
                more = false;
                readToEnd = true;
                break;
            case BlockQueue::Item::failure: try { std::rethrow_exception(item.error);
                } catch (const OdbcError &error) {
                    throw std::runtime_error(redactSecrets(error.message).toStdString());
                }
            }
        }
        rows = sink.finish();
        if (options.progress)
            options.progress->begin(QString::fromUtf8(kOdbcCountingStep), 90, 100);
        unread = sink.unreadColumns();
        recorded = writeImportCreationInLoad(db, creation);
        if (options.writeCommandLog)
            if (SqlLogger *logger = manager.sqlLogger())
                logged = logger->writeImportEntryInLoad(
                    db, SqlLogger::odbcImportEntry(command, tableName, connectionLabel, rows));
    });
    if (!recorded)
        recordImportCreation(manager, creation,
                             QStringLiteral("Warning: Failed to record ODBC import table metadata: "));
    if (options.writeCommandLog && !logged) {
        if (SqlLogger *logger = manager.sqlLogger()) {
            try {
                logger->logOdbcImport(command, tableName, connectionLabel, rows);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Warning: Failed to log ODBC import: ") + QString::fromUtf8(error.what()));
            }
        }
    }
    return {{{tableName, rows, unread}}};
}

OdbcResult previewOdbcQuery(OdbcConnection &connection, int limit, const QString &sql) {
    QString text = sql.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    OdbcResult result = connection.execute(text, std::max(limit, 0));
    if (result.rows.size() > limit) {
        result.rows = result.rows.mid(0, limit);
        result.rowCount = limit;
    }
    return result;
}

QStringList parseCatalogTableNames(const OdbcResult &result) {
    if (result.rows.isEmpty())
        return {};
    int column = -1;
    for (int i = 0; i < result.columns.size(); ++i)
        if (result.columns[i].toUpper() == QLatin1String("TABLE_NAME")) {
            column = i;
            break;
        }
    if (column < 0)
        column = result.columns.size() >= 3 ? 2 : 0;
    QStringList names;
    for (const QList<OdbcCell> &row : result.rows) {
        if (column >= row.size())
            continue;
        const QString name = odbcCellText(row[column]).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace kto
