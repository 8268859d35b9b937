#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <duckdb.h>

namespace kto {

struct ResultColumn {
    QString name;
    duckdb_type type = DUCKDB_TYPE_INVALID;
    QString typeName; // the engine's own spelling, e.g. "DECIMAL(18,2)"
};

// A materialised query result. Values come back as QVariant: null for SQL NULL, bool, qint64/quint64,
// double (also DECIMAL and HUGEINT), QString, QDate, QTime, QDateTime (UTC, since DuckDB timestamps carry
// no zone) and QByteArray for BLOB; nested and other types come back as the engine's text.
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
    qint64 rowCount() const;
    qint64 rowsChanged();
    // True when the statement produced a result set (a query), false for changed-row counts and nothing.
    bool returnsRows() const;
    duckdb_statement_type statementType() const;

    bool isNull(qint64 row, int column) const;
    QVariant value(qint64 row, int column) const;
    // The engine's own text of a value, exact for DECIMAL; empty for NULL.
    QString text(qint64 row, int column) const;
    QVector<QVariant> row(qint64 row) const;

private:
    void release();
    mutable duckdb_result raw_{};
    bool valid_ = false;
    QVector<ResultColumn> columns_;
};

} // namespace kto
