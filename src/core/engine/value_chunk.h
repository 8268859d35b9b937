#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <duckdb.h>
#include <vector>

namespace kto {

class Connection;

// The engine type of one column of a ValueChunk: text, DECIMAL(18, scale) held as its scaled whole number, DATE
// as days from 1970-01-01, TIMESTAMP as microseconds from 1970-01-01 00:00, or BOOLEAN.
struct ChunkColumnType {
    enum class Kind { text, decimal18, date, timestamp, boolean };
    Kind kind = Kind::text;
    int scale = 0;
};

// Rows of values in the engine's column form, up to one vector of rows: handed to an appender whole, they cost a
// copy per value instead of a call per value, and a typed value costs the engine no cast.
class ValueChunk {
public:
    explicit ValueChunk(const QList<ChunkColumnType> &types);
    ~ValueChunk();
    ValueChunk(const ValueChunk &) = delete;
    ValueChunk &operator=(const ValueChunk &) = delete;

    // Sets a text column of the row being filled (UTF-8); a null view is NULL. Columns not set in a row are NULL.
    void set(int column, QByteArrayView text);
    // Sets a DECIMAL or TIMESTAMP column to its whole-number form.
    void setWhole(int column, qint64 value);
    void setDate(int column, qint32 days);
    void setBoolean(int column, bool value);
    // Ends the row; true once the chunk is full and must be appended and cleared before the next row.
    bool endRow();
    qsizetype rows() const { return qsizetype(rows_); }
    const QList<ChunkColumnType> &types() const { return types_; }
    // Whether any row since the last clear holds a value (not NULL) in the column.
    bool holdsValues(int column) const { return valued_[size_t(column)] != 0; }
    void clear();
    duckdb_data_chunk handle();
    // The rows of the first `columns` columns alone, as a chunk of their own that shares their data.
    duckdb_data_chunk leadingHandle(int columns);

private:
    void setNull(size_t column);

    duckdb_data_chunk chunk_ = nullptr;
    duckdb_data_chunk leading_ = nullptr;
    int leadingColumns_ = 0;
    QList<ChunkColumnType> types_;
    std::vector<duckdb_vector> vectors_;
    std::vector<void *> data_;
    std::vector<char> setInRow_; // per column: set in the row being filled
    std::vector<char> valued_;   // per column: a value set since the last clear
    idx_t rows_ = 0;
    idx_t capacity_ = 0;
};

// Appends whole chunks: into a table, or as the table `appended_data` that one INSERT (or other writing) statement
// reads on each flush, its rows having the named columns of the given types.
class ChunkAppender {
public:
    ChunkAppender(Connection &connection, const QString &table);
    ChunkAppender(Connection &connection, const QString &schema, const QString &table);
    ChunkAppender(Connection &connection, const QString &query, const QStringList &columns,
                  const QList<ChunkColumnType> &types);
    ~ChunkAppender();
    ChunkAppender(const ChunkAppender &) = delete;
    ChunkAppender &operator=(const ChunkAppender &) = delete;

    // The chunk's rows, in column order; the chunk can be cleared and reused afterwards.
    void append(ValueChunk &chunk);
    // The rows of the chunk's first `columns` columns, the appender's own.
    void appendLeading(ValueChunk &chunk, int columns);
    void flush();
    void close();

private:
    void check(duckdb_state state);
    duckdb_appender app_ = nullptr;
};

} // namespace kto
