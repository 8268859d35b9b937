#include "engine/database.h"

#include "platform/cpu_count.h"
#include "text/sql_text.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <optional>
#include <thread>

namespace kto {

namespace {

QString takeError(char *error) {
    QString message = error ? QString::fromUtf8(error) : QStringLiteral("Unknown DuckDB error");
    if (error)
        duckdb_free(error);
    return message;
}

// The error of a failed result, telling an interrupt apart from other failures.
// The engine takes a statement as a C string, which ends at its first NUL character: the rest would be dropped
// without a word (a file name cut short, a clause lost), so such a text is refused whole.
QByteArray statementText(const QString &sql) {
    if (const qsizetype at = sql.indexOf(QChar(0)); at >= 0)
        throw DuckDbException(
            QStringLiteral("The statement holds a NUL character (at position %1), which would cut it "
                           "short; remove it from the text, the names or the values it is built from.")
                .arg(at + 1));
    return sql.toUtf8();
}

DuckDbException resultError(duckdb_result &raw) {
    DuckDbException error(QString::fromUtf8(duckdb_result_error(&raw)),
                          duckdb_result_error_type(&raw) == DUCKDB_ERROR_INTERRUPT);
    duckdb_destroy_result(&raw);
    return error;
}

void setConfig(duckdb_config config, const char *name, const char *value) {
    if (duckdb_set_config(config, name, value) == DuckDBError)
        throw DuckDbException(QStringLiteral("Cannot set DuckDB option %1").arg(QString::fromUtf8(name)));
}

duckdb_date toDate(const QDate &date) {
    duckdb_date_struct d{date.year(), static_cast<int8_t>(date.month()), static_cast<int8_t>(date.day())};
    return duckdb_to_date(d);
}

duckdb_time toTime(const QTime &time) {
    duckdb_time_struct t{static_cast<int8_t>(time.hour()), static_cast<int8_t>(time.minute()),
                         static_cast<int8_t>(time.second()), time.msec() * 1000};
    return duckdb_to_time(t);
}

duckdb_timestamp toTimestamp(const QDateTime &dateTime) {
    // Wall-clock time as the value shows it; DuckDB's TIMESTAMP has no zone.
    QDateTime asUtc(dateTime.date(), dateTime.time(), QTimeZone::utc());
    return duckdb_timestamp{asUtc.toMSecsSinceEpoch() * 1000};
}

// Routes a QVariant to the matching typed call of a binder or an appender, so both accept the same values.
template <typename Sink>
duckdb_state putValue(const QVariant &value, Sink &&sink) {
    if (value.isNull())
        return sink.null();
    switch (value.typeId()) {
    case QMetaType::Bool: return sink.boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short: return sink.int64(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong: return sink.uint64(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return sink.real(value.toDouble());
    case QMetaType::QDate: return sink.date(toDate(value.toDate()));
    case QMetaType::QTime: return sink.time(toTime(value.toTime()));
    case QMetaType::QDateTime: return sink.timestamp(toTimestamp(value.toDateTime()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sink.blob(bytes.constData(), static_cast<idx_t>(bytes.size()));
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sink.varchar(text.constData(), static_cast<idx_t>(text.size()));
    }
    }
}

struct Binder {
    duckdb_prepared_statement stmt;
    idx_t i;
    duckdb_state null() { return duckdb_bind_null(stmt, i); }
    duckdb_state boolean(bool v) { return duckdb_bind_boolean(stmt, i, v); }
    duckdb_state int64(int64_t v) { return duckdb_bind_int64(stmt, i, v); }
    duckdb_state uint64(uint64_t v) { return duckdb_bind_uint64(stmt, i, v); }
    duckdb_state real(double v) { return duckdb_bind_double(stmt, i, v); }
    duckdb_state date(duckdb_date v) { return duckdb_bind_date(stmt, i, v); }
    duckdb_state time(duckdb_time v) { return duckdb_bind_time(stmt, i, v); }
    duckdb_state timestamp(duckdb_timestamp v) { return duckdb_bind_timestamp(stmt, i, v); }
    duckdb_state blob(const void *d, idx_t n) { return duckdb_bind_blob(stmt, i, d, n); }
    duckdb_state varchar(const char *d, idx_t n) { return duckdb_bind_varchar_length(stmt, i, d, n); }
};

struct RowAppender {
    duckdb_appender app;
    duckdb_state null() { return duckdb_append_null(app); }
    duckdb_state boolean(bool v) { return duckdb_append_bool(app, v); }
    duckdb_state int64(int64_t v) { return duckdb_append_int64(app, v); }
    duckdb_state uint64(uint64_t v) { return duckdb_append_uint64(app, v); }
    duckdb_state real(double v) { return duckdb_append_double(app, v); }
    duckdb_state date(duckdb_date v) { return duckdb_append_date(app, v); }
    duckdb_state time(duckdb_time v) { return duckdb_append_time(app, v); }
    duckdb_state timestamp(duckdb_timestamp v) { return duckdb_append_timestamp(app, v); }
    duckdb_state blob(const void *d, idx_t n) { return duckdb_append_blob(app, d, n); }
    duckdb_state varchar(const char *d, idx_t n) { return duckdb_append_varchar_length(app, d, n); }
};

// The engine sizes its pool from the machine's processors and a container's CPU quota, not from the
// processors this process may run on (taskset, a cpuset): the extra threads would only take turns on
// the same cores, each holding its share of a query's memory.
void fitThreadsToAvailableCpus(Database &db) {
    const int cpus = availableCpuCount();
    if (cpus >= int(std::thread::hardware_concurrency()))
        return;
    Connection conn(db);
    if (conn.query(QStringLiteral("SELECT current_setting('threads')::BIGINT")).value(0, 0).toLongLong() > cpus)
        conn.execute(QStringLiteral("SET threads = %1").arg(cpus));
}

// Opens the file (memory for an empty path) with the application's settings; the engine's message when it
// cannot.
std::optional<QString> openEngine(const QString &path, bool readOnly, duckdb_database *db) {
    duckdb_config config = nullptr;
    if (duckdb_create_config(&config) == DuckDBError)
        throw DuckDbException(QStringLiteral("Cannot create DuckDB configuration"));
    try {
        setConfig(config, "allow_unsigned_extensions", "false");
        setConfig(config, "autoinstall_known_extensions", "false");
        setConfig(config, "autoload_known_extensions", "false");
        // A file is made in the format of 1.4, not the engine's default of 0.10: in that one every write-ahead
        // log names the file and checkpoint it follows, and the engine refuses to replay another file's; and
        // the old one stores the rows of an index key as a list, which the first write after each checkpoint
        // converts as a whole, so a commit into the command log cost time in proportion to the log's length.
        // A file keeps the format it was made in (the project's open rewrites an older one).
        setConfig(config, "storage_compatibility_version", "v1.4.0");
        if (readOnly)
            setConfig(config, "access_mode", "READ_ONLY");
    } catch (...) {
        duckdb_destroy_config(&config);
        throw;
    }
    char *error = nullptr;
    const QByteArray file = path.toUtf8();
    const duckdb_state state = duckdb_open_ext(path.isEmpty() ? nullptr : file.constData(), db, config, &error);
    duckdb_destroy_config(&config);
    if (state == DuckDBError)
        return takeError(error);
    return std::nullopt;
}

// The engine binds a table's column defaults (a created_at's now()) again when its log replays an ALTER TABLE
// of that table, and a file it opens on its own has no default database yet to bind them in: such a log,
// whole as it is, fails "Calling DatabaseManager::GetDefaultDatabase with no default database set". Attached
// to a database in memory the file has one, so there the log replays, and a checkpoint folds it into the file.
bool isUnboundReplayFailure(const QString &error) {
    return error.contains(QLatin1String("replaying WAL")) && error.contains(QLatin1String("GetDefaultDatabase"));
}

void replayLogThroughAttach(const QString &path) {
    Database memory;
    Connection conn(memory);
    conn.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(path) + QStringLiteral(" AS kto_log_replay"));
    conn.execute(QStringLiteral("CHECKPOINT kto_log_replay"));
    conn.execute(QStringLiteral("DETACH kto_log_replay"));
}

} // namespace

Database::Database(const QString &path, bool readOnly) : path_(path) {
    std::optional<QString> error = openEngine(path, readOnly, &db_);
    if (error && !readOnly && !path.isEmpty() && isUnboundReplayFailure(*error)) {
        try {
            replayLogThroughAttach(path);
        } catch (const DuckDbException &) {
            throw DuckDbException(*error); // the log's own failure, for the recovery question
        }
        error = openEngine(path, readOnly, &db_);
    }
    if (error)
        throw DuckDbException(*error);
    try {
        fitThreadsToAvailableCpus(*this);
    } catch (...) {
        duckdb_close(&db_);
        throw;
    }
}

Database::~Database() {
    if (db_)
        duckdb_close(&db_);
}

QString Database::libraryVersion() { return QString::fromUtf8(duckdb_library_version()); }

Connection::Connection(Database &db) {
    if (duckdb_connect(db.handle(), &conn_) == DuckDBError)
        throw DuckDbException(QStringLiteral("Cannot connect to the database"));
}

Connection::~Connection() {
    kept_.clear(); // a prepared statement goes before its connection
    if (conn_)
        duckdb_disconnect(&conn_);
}

Result Connection::query(const QString &sql) {
    duckdb_result raw;
    const QByteArray text = statementText(sql);
    if (duckdb_query(conn_, text.constData(), &raw) == DuckDBError)
        throw resultError(raw);
    return Result(raw);
}

PreparedStatement Connection::prepare(const QString &sql) { return PreparedStatement(*this, sql); }

namespace {

// A text split into statements by the engine's parser; a parse error throws.
struct ExtractedStatements {
    duckdb_extracted_statements handle = nullptr;
    idx_t count = 0;

    ExtractedStatements(duckdb_connection conn, const QString &sql) {
        const QByteArray text = statementText(sql);
        count = duckdb_extract_statements(conn, text.constData(), &handle);
        if (const char *error = duckdb_extract_statements_error(handle); error && *error) {
            const QString message = QString::fromUtf8(error);
            duckdb_destroy_extracted(&handle);
            throw DuckDbException(message);
        }
    }
    ~ExtractedStatements() { duckdb_destroy_extracted(&handle); }
    ExtractedStatements(const ExtractedStatements &) = delete;
    ExtractedStatements &operator=(const ExtractedStatements &) = delete;
};

} // namespace

qsizetype Connection::runStatements(const QString &script) {
    const ExtractedStatements statements(conn_, script);
    const duckdb_extracted_statements extracted = statements.handle;
    const idx_t count = statements.count;
    for (idx_t i = 0; i < count; ++i) {
        duckdb_prepared_statement stmt = nullptr;
        const bool prepared = duckdb_prepare_extracted_statement(conn_, extracted, i, &stmt) == DuckDBSuccess;
        duckdb_result raw;
        const bool ran = prepared && duckdb_execute_prepared(stmt, &raw) == DuckDBSuccess;
        const QString message = !prepared ? QString::fromUtf8(duckdb_prepare_error(stmt))
                                : !ran    ? QString::fromUtf8(duckdb_result_error(&raw))
                                          : QString();
        if (prepared)
            duckdb_destroy_result(&raw);
        duckdb_destroy_prepare(&stmt);
        if (!prepared || !ran)
            throw DuckDbException(message);
    }
    return static_cast<qsizetype>(count);
}

std::optional<QStringList> Connection::tableColumns(const QString &schema, const QString &table) {
    duckdb_table_description description = nullptr;
    const QByteArray schemaName = schema.toUtf8();
    const QByteArray tableName = table.toUtf8();
    const bool found = duckdb_table_description_create(conn_, schemaName.constData(), tableName.constData(),
                                                       &description) == DuckDBSuccess;
    std::optional<QStringList> columns;
    if (found) {
        columns.emplace();
        // The description has no count of its columns: past the last one it gives none.
        for (idx_t i = 0;; ++i) {
            char *name = duckdb_table_description_get_column_name(description, i);
            if (!name)
                break;
            columns->append(QString::fromUtf8(name));
            duckdb_free(name);
        }
    }
    duckdb_table_description_destroy(&description);
    return columns;
}

qsizetype Connection::statementCount(const QString &sql) {
    return static_cast<qsizetype>(ExtractedStatements(conn_, sql).count);
}

Result Connection::querySingleSelect(const QString &sql) {
    const ExtractedStatements statements(conn_, sql);
    const duckdb_extracted_statements extracted = statements.handle;
    const idx_t count = statements.count;
    if (count != 1)
        throw DuckDbException(QStringLiteral("Expected exactly one statement, found %1").arg(count));
    duckdb_prepared_statement stmt = nullptr;
    const std::unique_ptr<duckdb_prepared_statement, void (*)(duckdb_prepared_statement *)> prepared(
        &stmt, duckdb_destroy_prepare);
    if (duckdb_prepare_extracted_statement(conn_, extracted, 0, &stmt) == DuckDBError)
        throw DuckDbException(QString::fromUtf8(duckdb_prepare_error(stmt)));
    if (duckdb_prepared_statement_type(stmt) != DUCKDB_STATEMENT_TYPE_SELECT)
        throw DuckDbException(QStringLiteral("Only a SELECT statement is allowed here"));
    duckdb_result raw;
    if (duckdb_execute_prepared(stmt, &raw) == DuckDBError)
        throw resultError(raw);
    return Result(raw);
}

Result Connection::executeKept(const QString &sql, const QVariantList &params) {
    // A handful of texts in practice; the bound only keeps texts made from varying counts from piling up.
    constexpr size_t kMaxKept = 32;
    auto kept = kept_.find(sql);
    if (kept == kept_.end()) {
        if (kept_.size() >= kMaxKept)
            kept_.clear();
        kept = kept_.emplace(sql, std::make_unique<PreparedStatement>(*this, sql)).first;
    }
    return kept->second->bindAll(params).execute();
}

void Connection::interrupt() { duckdb_interrupt(conn_); }

std::optional<double> Connection::queryProgress() const {
    const duckdb_query_progress_type progress = duckdb_query_progress(conn_);
    if (progress.percentage < 0)
        return std::nullopt;
    return std::min(progress.percentage, 100.0);
}

PreparedStatement::PreparedStatement(Connection &conn, const QString &sql) {
    const QByteArray text = statementText(sql);
    if (duckdb_prepare(conn.handle(), text.constData(), &stmt_) == DuckDBError) {
        const QString message = QString::fromUtf8(duckdb_prepare_error(stmt_));
        duckdb_destroy_prepare(&stmt_);
        throw DuckDbException(message);
    }
}

PreparedStatement::~PreparedStatement() {
    if (stmt_)
        duckdb_destroy_prepare(&stmt_);
}

PreparedStatement::PreparedStatement(PreparedStatement &&other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }

int PreparedStatement::parameterCount() const { return static_cast<int>(duckdb_nparams(stmt_)); }

PreparedStatement &PreparedStatement::bind(int index, const QVariant &value) {
    if (putValue(value, Binder{stmt_, static_cast<idx_t>(index)}) == DuckDBError)
        throw DuckDbException(QStringLiteral("Cannot bind parameter %1").arg(index));
    return *this;
}

PreparedStatement &PreparedStatement::bindAll(const QVariantList &values) {
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values.at(i));
    return *this;
}

Result PreparedStatement::execute() {
    duckdb_result raw;
    if (duckdb_execute_prepared(stmt_, &raw) == DuckDBError)
        throw resultError(raw);
    return Result(raw);
}

Appender::Appender(Connection &conn, const QString &table, const QString &schema) {
    const QByteArray t = table.toUtf8(), s = schema.toUtf8();
    if (duckdb_appender_create(conn.handle(), schema.isEmpty() ? nullptr : s.constData(), t.constData(), &app_) ==
        DuckDBError)
        throwAppenderCreationError(app_);
}

void throwAppenderCreationError(duckdb_appender &app) {
    const QString message = QString::fromUtf8(duckdb_appender_error(app));
    duckdb_appender_destroy(&app);
    throw DuckDbException(message);
}

Appender::~Appender() {
    if (app_)
        duckdb_appender_destroy(&app_); // flushes what is pending; errors here cannot be reported
}

void Appender::check(duckdb_state state, const char *what) {
    if (state == DuckDBError) {
        const char *error = duckdb_appender_error(app_);
        throw DuckDbException(error ? QString::fromUtf8(error)
                                    : QStringLiteral("Appender failed to %1").arg(QString::fromUtf8(what)));
    }
}

Appender &Appender::append(const QVariant &value) {
    check(putValue(value, RowAppender{app_}), "append");
    return *this;
}

Appender &Appender::appendUtf8(QByteArrayView text) {
    check(text.isNull() ? duckdb_append_null(app_)
                        : duckdb_append_varchar_length(app_, text.data(), static_cast<idx_t>(text.size())),
          "append");
    return *this;
}

Appender &Appender::appendDays(qint32 daysSinceEpoch) {
    check(duckdb_append_date(app_, duckdb_date{daysSinceEpoch}), "append");
    return *this;
}

Appender &Appender::appendMicros(qint64 microsSinceEpoch) {
    check(duckdb_append_timestamp(app_, duckdb_timestamp{microsSinceEpoch}), "append");
    return *this;
}

void Appender::setColumns(const QStringList &columns) {
    for (const QString &column : columns)
        check(duckdb_appender_add_column(app_, column.toUtf8().constData()), "add a column");
}

void Appender::endRow() { check(duckdb_appender_end_row(app_), "end row"); }

void Appender::flush() { check(duckdb_appender_flush(app_), "flush"); }

void Appender::close() { check(duckdb_appender_close(app_), "close"); }

} // namespace kto
