#include "engine/result.h"

#include <QDateTime>
#include <QTimeZone>

namespace kto {

namespace {

QString logicalTypeName(duckdb_logical_type type) {
    char *text = duckdb_logical_type_get_alias(type);
    if (!text) {
        // No alias: ask the engine for the type's SQL spelling through a throwaway value is not offered by
        // the C API, so spell the common parameterised types here and fall back to the base name.
        switch (duckdb_get_type_id(type)) {
        case DUCKDB_TYPE_DECIMAL:
            return QStringLiteral("DECIMAL(%1,%2)").arg(duckdb_decimal_width(type)).arg(duckdb_decimal_scale(type));
        default: break;
        }
        return {};
    }
    QString name = QString::fromUtf8(text);
    duckdb_free(text);
    return name;
}

QString baseTypeName(duckdb_type type) {
    switch (type) {
    case DUCKDB_TYPE_BOOLEAN: return QStringLiteral("BOOLEAN");
    case DUCKDB_TYPE_TINYINT: return QStringLiteral("TINYINT");
    case DUCKDB_TYPE_SMALLINT: return QStringLiteral("SMALLINT");
    case DUCKDB_TYPE_INTEGER: return QStringLiteral("INTEGER");
    case DUCKDB_TYPE_BIGINT: return QStringLiteral("BIGINT");
    case DUCKDB_TYPE_UTINYINT: return QStringLiteral("UTINYINT");
    case DUCKDB_TYPE_USMALLINT: return QStringLiteral("USMALLINT");
    case DUCKDB_TYPE_UINTEGER: return QStringLiteral("UINTEGER");
    case DUCKDB_TYPE_UBIGINT: return QStringLiteral("UBIGINT");
    case DUCKDB_TYPE_HUGEINT: return QStringLiteral("HUGEINT");
    case DUCKDB_TYPE_UHUGEINT: return QStringLiteral("UHUGEINT");
    case DUCKDB_TYPE_FLOAT: return QStringLiteral("FLOAT");
    case DUCKDB_TYPE_DOUBLE: return QStringLiteral("DOUBLE");
    case DUCKDB_TYPE_VARCHAR: return QStringLiteral("VARCHAR");
    case DUCKDB_TYPE_BLOB: return QStringLiteral("BLOB");
    case DUCKDB_TYPE_DATE: return QStringLiteral("DATE");
    case DUCKDB_TYPE_TIME: return QStringLiteral("TIME");
    case DUCKDB_TYPE_TIMESTAMP: return QStringLiteral("TIMESTAMP");
    case DUCKDB_TYPE_TIMESTAMP_TZ: return QStringLiteral("TIMESTAMP WITH TIME ZONE");
    case DUCKDB_TYPE_TIMESTAMP_S: return QStringLiteral("TIMESTAMP_S");
    case DUCKDB_TYPE_TIMESTAMP_MS: return QStringLiteral("TIMESTAMP_MS");
    case DUCKDB_TYPE_TIMESTAMP_NS: return QStringLiteral("TIMESTAMP_NS");
    case DUCKDB_TYPE_INTERVAL: return QStringLiteral("INTERVAL");
    case DUCKDB_TYPE_UUID: return QStringLiteral("UUID");
    case DUCKDB_TYPE_ENUM: return QStringLiteral("ENUM");
    case DUCKDB_TYPE_LIST: return QStringLiteral("LIST");
    case DUCKDB_TYPE_STRUCT: return QStringLiteral("STRUCT");
    case DUCKDB_TYPE_MAP: return QStringLiteral("MAP");
    case DUCKDB_TYPE_SQLNULL: return QStringLiteral("NULL");
    default: return QStringLiteral("UNKNOWN");
    }
}

QDateTime fromEpochMicros(qint64 micros) { return QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc()); }

} // namespace

Result::Result(duckdb_result raw) : raw_(raw), valid_(true) {
    const idx_t count = duckdb_column_count(&raw_);
    columns_.reserve(static_cast<int>(count));
    for (idx_t i = 0; i < count; ++i) {
        ResultColumn column;
        column.name = QString::fromUtf8(duckdb_column_name(&raw_, i));
        column.type = duckdb_column_type(&raw_, i);
        duckdb_logical_type logical = duckdb_column_logical_type(&raw_, i);
        column.typeName = logicalTypeName(logical);
        duckdb_destroy_logical_type(&logical);
        if (column.typeName.isEmpty())
            column.typeName = baseTypeName(column.type);
        columns_.push_back(column);
    }
}

Result::~Result() { release(); }

Result::Result(Result &&other) noexcept : raw_(other.raw_), valid_(other.valid_), columns_(std::move(other.columns_)) {
    other.valid_ = false;
}

Result &Result::operator=(Result &&other) noexcept {
    if (this != &other) {
        release();
        raw_ = other.raw_;
        valid_ = other.valid_;
        columns_ = std::move(other.columns_);
        other.valid_ = false;
    }
    return *this;
}

void Result::release() {
    if (valid_) {
        duckdb_destroy_result(&raw_);
        valid_ = false;
    }
}

qint64 Result::rowCount() const { return static_cast<qint64>(duckdb_row_count(&raw_)); }

qint64 Result::rowsChanged() { return static_cast<qint64>(duckdb_rows_changed(&raw_)); }

bool Result::returnsRows() const { return duckdb_result_return_type(raw_) == DUCKDB_RESULT_TYPE_QUERY_RESULT; }

duckdb_statement_type Result::statementType() const { return duckdb_result_statement_type(raw_); }

bool Result::isNull(qint64 row, int column) const { return duckdb_value_is_null(&raw_, column, row); }

QString Result::text(qint64 row, int column) const {
    if (isNull(row, column))
        return {};
    char *text = duckdb_value_varchar(&raw_, column, row);
    QString value = QString::fromUtf8(text);
    duckdb_free(text);
    return value;
}

QVariant Result::value(qint64 row, int column) const {
    if (isNull(row, column))
        return {};
    const idx_t c = column, r = row;
    switch (columns_.at(column).type) {
    case DUCKDB_TYPE_BOOLEAN: return duckdb_value_boolean(&raw_, c, r);
    case DUCKDB_TYPE_TINYINT:
    case DUCKDB_TYPE_SMALLINT:
    case DUCKDB_TYPE_INTEGER:
    case DUCKDB_TYPE_BIGINT:
    case DUCKDB_TYPE_UTINYINT:
    case DUCKDB_TYPE_USMALLINT:
    case DUCKDB_TYPE_UINTEGER: return QVariant::fromValue<qint64>(duckdb_value_int64(&raw_, c, r));
    case DUCKDB_TYPE_UBIGINT: return QVariant::fromValue<quint64>(duckdb_value_uint64(&raw_, c, r));
    case DUCKDB_TYPE_HUGEINT:
    case DUCKDB_TYPE_UHUGEINT:
    case DUCKDB_TYPE_FLOAT:
    case DUCKDB_TYPE_DOUBLE:
    case DUCKDB_TYPE_DECIMAL: return duckdb_value_double(&raw_, c, r);
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_ENUM: return text(row, column);
    case DUCKDB_TYPE_BLOB: {
        duckdb_blob blob = duckdb_value_blob(&raw_, c, r);
        QByteArray bytes(static_cast<const char *>(blob.data), static_cast<qsizetype>(blob.size));
        duckdb_free(blob.data);
        return bytes;
    }
    case DUCKDB_TYPE_DATE: {
        duckdb_date_struct d = duckdb_from_date(duckdb_value_date(&raw_, c, r));
        return QDate(d.year, d.month, d.day);
    }
    case DUCKDB_TYPE_TIME: {
        duckdb_time_struct t = duckdb_from_time(duckdb_value_time(&raw_, c, r));
        return QTime(t.hour, t.min, t.sec, t.micros / 1000);
    }
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ: return fromEpochMicros(duckdb_value_timestamp(&raw_, c, r).micros);
    default: return text(row, column);
    }
}

QVector<QVariant> Result::row(qint64 row) const {
    QVector<QVariant> values;
    values.reserve(columns_.size());
    for (int c = 0; c < columns_.size(); ++c)
        values.push_back(value(row, c));
    return values;
}

} // namespace kto
