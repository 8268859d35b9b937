#pragma once

#include "engine/duckdb_exception.h"
#include "engine/result.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <duckdb.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kto {

class Connection;

// An open DuckDB database (a file, or in memory for an empty path). Opened with unsigned extensions
// refused and extension auto-install and auto-load switched off: the application never pulls code in
// behind the user's back.
class Database {
public:
    explicit Database(const QString &path = {}, bool readOnly = false);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    duckdb_database handle() const { return db_; }
    const QString &path() const { return path_; }

    static QString libraryVersion();

private:
    duckdb_database db_ = nullptr;
    QString path_;
};

class PreparedStatement;

class Connection {
public:
    explicit Connection(Database &db);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    duckdb_connection handle() const { return conn_; }

    // Runs SQL text as given (the engine runs every statement in it and returns the last result).
    // Use prepare() for SQL built from values: it refuses more than one statement.
    Result query(const QString &sql);
    void execute(const QString &sql) { query(sql); }
    PreparedStatement prepare(const QString &sql);
    // Splits a script with the engine's own parser and runs its statements one after the other, each
    // bound only when the ones before it have run. Returns how many statements ran; throws on the first
    // that fails.
    qsizetype runStatements(const QString &script);
    // How many statements the engine's parser finds in the text, without running any; a parse error throws.
    qsizetype statementCount(const QString &sql);
    // Runs the text only when the engine's parser finds exactly one statement in it and that statement
    // prepares as a SELECT; anything else throws before a statement runs. For text that holds user input.
    Result querySingleSelect(const QString &sql);

    // Runs one statement with its values bound, prepared the first time its text runs on this connection
    // and kept for the next time: the bookkeeping writes of every logged command repeat a few texts, and
    // preparing one costs about as much as running it. The engine binds a kept statement afresh when the
    // catalog has changed since; one that no longer binds fails here as its prepare would.
    Result executeKept(const QString &sql, const QVariantList &params);

    // The names of the columns of the table `schema`.`table` of the default database, looked up by name as the
    // engine binds it (case does not matter); none when there is no such table (a view is none). A lookup: a
    // query of the catalog's listings costs the first one on a database about 10 ms.
    std::optional<QStringList> tableColumns(const QString &schema, const QString &table);

    // Interrupts the statement running on this connection. Safe to call from any thread.
    void interrupt();
    // How far the statement running on this connection is, 0 to 100, as the engine estimates it; none
    // when no statement runs or the engine has no estimate yet. Safe to call from any thread.
    std::optional<double> queryProgress() const;

private:
    duckdb_connection conn_ = nullptr;
    std::map<QString, std::unique_ptr<PreparedStatement>> kept_;
};

class PreparedStatement {
public:
    PreparedStatement(Connection &conn, const QString &sql);
    ~PreparedStatement();
    PreparedStatement(PreparedStatement &&other) noexcept;
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;

    int parameterCount() const;
    // Binds the 1-based parameter from a QVariant (null, bool, integers, double, text, QDate, QTime,
    // QDateTime, QByteArray).
    PreparedStatement &bind(int index, const QVariant &value);
    PreparedStatement &bindAll(const QVariantList &values);
    Result execute();

private:
    duckdb_prepared_statement stmt_ = nullptr;
};

// Bulk row insert into an existing table.
// Throws the error of an appender whose creation failed, after destroying it.
[[noreturn]] void throwAppenderCreationError(duckdb_appender &app);

class Appender {
public:
    Appender(Connection &conn, const QString &table, const QString &schema = {});
    // Rows then hold these columns, in this order; the table's others take their defaults.
    void setColumns(const QStringList &columns);
    ~Appender();
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    Appender &append(const QVariant &value);
    // Text already in UTF-8 (no QString on the way); a null view appends NULL.
    Appender &appendUtf8(QByteArrayView text);
    // A DATE given by its days since 1970-01-01 (no calendar on the way).
    Appender &appendDays(qint32 daysSinceEpoch);
    // A TIMESTAMP given by its microseconds since 1970-01-01 00:00 (no calendar or time zone on the way).
    Appender &appendMicros(qint64 microsSinceEpoch);
    void endRow();
    void flush();
    void close();

private:
    void check(duckdb_state state, const char *what);
    duckdb_appender app_ = nullptr;
};

} // namespace kto
