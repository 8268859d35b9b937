#pragma once

#include <QString>
#include <QVariant>
#include <QStringList>
#include <QVector>
#include <atomic>
#include <vector>
#include <duckdb.h>

namespace kto {

struct ResultColumn {
    QString name;
    duckdb_type type = DUCKDB_TYPE_INVALID;
    QString typeName; // the engine's own spelling, e.g. "DECIMAL(18,2)"
};

// A materialised query result, read from the engine's data chunks. Values come back as QVariant: null for
// SQL NULL, bool, qint64/quint64, double (also DECIMAL and HUGEINT), QString (also an ENUM's label),
// QDate, QTime, QDateTime (UTC, since DuckDB timestamps carry no zone) and QByteArray for BLOB; nested and
// other types come back as the engine's text.
class Result {
public:
    explicit Result(duckdb_result raw);
    ~Result();
    Result(Result &&other) noexcept;
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    int columnCount() const { return columns_.size(); }
    const QVector<ResultColumn> &columns() const { return columns_; }
    const ResultColumn &column(int index) const { return columns_.at(index); }
    qint64 rowCount() const { return rows_; }
    qint64 rowsChanged() const { return rowsChanged_; }
    // True when the statement produced a result set (a query), false for changed-row counts and nothing.
    bool returnsRows() const { return returnsRows_; }
    duckdb_statement_type statementType() const { return statementType_; }

    bool isNull(qint64 row, int column) const;
    QVariant value(qint64 row, int column) const;
    // The engine's own text of a value, as a cast to VARCHAR gives it (exact for DECIMAL; a LIST as
    // [1, 2], a STRUCT as {'a': 1}, an ENUM as its label); empty for NULL.
    QString text(qint64 row, int column) const;
    QVector<QVariant> row(qint64 row) const;

private:
    struct Cell {
        duckdb_vector vector;
        const void *data;
        idx_t index; // the row within its chunk
    };
    Cell cell(qint64 row, int column) const;
    void release();

    std::vector<duckdb_data_chunk> chunks_;
    std::vector<qint64> chunkStarts_; // the first row of each chunk
    std::vector<duckdb_logical_type> types_;
    std::vector<QStringList> enumLabels_; // per column; empty unless an ENUM
    QVector<ResultColumn> columns_;
    qint64 rows_ = 0;
    qint64 rowsChanged_ = 0;
    bool returnsRows_ = false;
    duckdb_statement_type statementType_ = DUCKDB_STATEMENT_TYPE_INVALID;
    mutable std::atomic<size_t> lastChunk_{0}; // reads mostly walk the rows in order
};

} // namespace kto
