/*
 * Collects rows in DuckDB's column buffers and hands them to an appender as whole chunks. The
 * setters write at the index of the row being filled, endRow turns columns left unset into NULL
 * and moves the index on, and append passes the finished rows to the engine. Once endRow returns
 * true the chunk must be appended and cleared, because the buffers hold one vector of rows. The
 * setters write through cached vector and data pointers, which clear fetches anew. Engine errors
 * become exceptions, except in the appender's destructor.
 */
#include "engine/value_chunk.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"

#include <algorithm>

namespace kto {

namespace {

// The kind fixes the width of the buffer the setters write to: DECIMAL of width 18 and TIMESTAMP
// are both stored as int64, so setWhole serves both, while DATE is int32. The caller owns the
// returned handle and must destroy it.
duckdb_logical_type createLogicalType(const ChunkColumnType &type) {
    switch (type.kind) {
    case ChunkColumnType::Kind::decimal18: return duckdb_create_decimal_type(18, uint8_t(type.scale));
    case ChunkColumnType::Kind::date: return duckdb_create_logical_type(DUCKDB_TYPE_DATE);
    case ChunkColumnType::Kind::timestamp: return duckdb_create_logical_type(DUCKDB_TYPE_TIMESTAMP);
    case ChunkColumnType::Kind::boolean: return duckdb_create_logical_type(DUCKDB_TYPE_BOOLEAN);
    case ChunkColumnType::Kind::text: break;
    }
    return duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
}

// The engine's types of chunk columns, destroyed with the list.
class LogicalTypes {
public:
    // Used as a local while a chunk or appender is created; the handles die at the end of that
    // scope, while the chunk or appender lives on.
    explicit LogicalTypes(const QList<ChunkColumnType> &types) {
        for (const ChunkColumnType &type : types)
            types_.push_back(createLogicalType(type));
    }
    ~LogicalTypes() {
        for (duckdb_logical_type &type : types_)
            duckdb_destroy_logical_type(&type);
    }
    // A copy would hold the same handles and destroy them a second time.
    LogicalTypes(const LogicalTypes &) = delete;
    LogicalTypes &operator=(const LogicalTypes &) = delete;
    duckdb_logical_type *data() { return types_.data(); }
    idx_t size() const { return idx_t(types_.size()); }

private:
    std::vector<duckdb_logical_type> types_;
};

} // namespace

ValueChunk::ValueChunk(const QList<ChunkColumnType> &types)
    : types_(types), vectors_(size_t(types.size())), data_(size_t(types.size())),
      setInRow_(size_t(types.size()), false), valued_(size_t(types.size()), false), capacity_(duckdb_vector_size()) {
    LogicalTypes logical(types);
    chunk_ = duckdb_create_data_chunk(logical.data(), logical.size());
    // Fetches the first vector and data pointers; until then both lists hold nulls and no setter
    // may run.
    clear();
}

ValueChunk::~ValueChunk() {
    if (leading_)
        duckdb_destroy_data_chunk(&leading_);
    duckdb_destroy_data_chunk(&chunk_);
}

// Builds a narrower chunk whose vectors refer to those of chunk_, so no values are copied: with
// five columns and columns = 3, it shows the first three. It is kept and reused while the column
// count stays the same. The size is taken from rows_ at the call, so call it again after more rows
// end.
duckdb_data_chunk ValueChunk::leadingHandle(int columns) {
    // Destroying also sets the handle to null, which makes the next test build a new chunk.
    if (leading_ && leadingColumns_ != columns)
        duckdb_destroy_data_chunk(&leading_);
    if (!leading_) {
        LogicalTypes logical(types_.first(columns));
        leading_ = duckdb_create_data_chunk(logical.data(), logical.size());
        leadingColumns_ = columns;
    }
    // The references are renewed on each call, since clear may have changed the vectors they point
    // to.
    duckdb_data_chunk_reset(leading_);
    for (int column = 0; column < columns; ++column)
        duckdb_vector_reference_vector(duckdb_data_chunk_get_vector(leading_, idx_t(column)), vectors_[size_t(column)]);
    duckdb_data_chunk_set_size(leading_, rows_);
    return leading_;
}

void ValueChunk::setNull(size_t column) {
    const duckdb_vector vector = vectors_[column];
    // A vector without NULLs may have no validity mask, so one must exist before a bit in it is
    // switched off.
    duckdb_vector_ensure_validity_writable(vector);
    duckdb_validity_set_row_invalid(duckdb_vector_get_validity(vector), rows_);
}

void ValueChunk::set(int column, QByteArrayView text) {
    // Only a null view means NULL; an empty but non-null view is stored as an empty string and
    // counts as a value for holdsValues.
    if (text.isNull()) {
        setNull(size_t(column));
    } else {
        duckdb_vector_assign_string_element_len(vectors_[size_t(column)], rows_, text.data(), idx_t(text.size()));
        valued_[size_t(column)] = true;
    }
    setInRow_[size_t(column)] = true;
}

// The value must already be scaled: 12.34 in a column of scale 2 is passed as 1234. The column's
// kind is not checked here, and the cast is right only for an int64 buffer.
void ValueChunk::setWhole(int column, qint64 value) {
    static_cast<int64_t *>(data_[size_t(column)])[rows_] = value;
    setInRow_[size_t(column)] = true;
    valued_[size_t(column)] = true;
}

void ValueChunk::setDate(int column, qint32 days) {
    static_cast<int32_t *>(data_[size_t(column)])[rows_] = days;
    setInRow_[size_t(column)] = true;
    valued_[size_t(column)] = true;
}

void ValueChunk::setBoolean(int column, bool value) {
    static_cast<bool *>(data_[size_t(column)])[rows_] = value;
    setInRow_[size_t(column)] = true;
    valued_[size_t(column)] = true;
}

// Resets the flags for the next row while filling the gaps. With a capacity of 2048, ending the
// row at index 2047 raises rows_ to 2048 and returns true.
bool ValueChunk::endRow() {
    for (size_t column = 0; column < setInRow_.size(); ++column) {
        if (!setInRow_[column])
            setNull(column);
        setInRow_[column] = false;
    }
    return ++rows_ == capacity_;
}

void ValueChunk::clear() {
    duckdb_data_chunk_reset(chunk_);
    // A reset chunk may hand out new validity masks, so the vectors are fetched again.
    for (size_t column = 0; column < vectors_.size(); ++column) {
        vectors_[column] = duckdb_data_chunk_get_vector(chunk_, idx_t(column));
        data_[column] = duckdb_vector_get_data(vectors_[column]);
    }
    rows_ = 0;
    std::fill(valued_.begin(), valued_.end(), false);
}

duckdb_data_chunk ValueChunk::handle() {
    // The engine learns the row count only here; a row not yet closed by endRow is not counted.
    duckdb_data_chunk_set_size(chunk_, rows_);
    return chunk_;
}

ChunkAppender::ChunkAppender(Connection &connection, const QString &table) {
    if (duckdb_appender_create(connection.handle(), nullptr, table.toUtf8().constData(), &app_) == DuckDBError)
        throwAppenderCreationError(app_);
}

ChunkAppender::ChunkAppender(Connection &connection, const QString &schema, const QString &table) {
    if (duckdb_appender_create(connection.handle(), schema.toUtf8().constData(), table.toUtf8().constData(), &app_) ==
        DuckDBError)
        throwAppenderCreationError(app_);
}

ChunkAppender::ChunkAppender(Connection &connection, const QString &query, const QStringList &columns,
                             const QList<ChunkColumnType> &types) {
    // The byte arrays own the text that the pointers refer to, so they must outlive the create
    // call. The engine gets one count, taken from types, so columns must have as many names.
    std::vector<QByteArray> names;
    std::vector<const char *> namePointers;
    names.reserve(size_t(columns.size()));
    namePointers.reserve(size_t(columns.size()));
    for (const QString &column : columns)
        names.push_back(column.toUtf8());
    for (const QByteArray &name : names)
        namePointers.push_back(name.constData());
    LogicalTypes logical(types);
    if (duckdb_appender_create_query(connection.handle(), query.toUtf8().constData(), logical.size(), logical.data(),
                                     nullptr, namePointers.data(), &app_) == DuckDBError)
        throwAppenderCreationError(app_);
}

// Call close first where a failure of the last flush must be noticed, as that path goes through
// check and throws.
ChunkAppender::~ChunkAppender() {
    if (app_)
        duckdb_appender_destroy(&app_); // flushes what is pending; errors here cannot be reported
}

void ChunkAppender::check(duckdb_state state) {
    if (state == DuckDBError) {
        const char *error = duckdb_appender_error(app_);
        // The error text is copied into the exception, so it does not depend on the appender,
        // which may be destroyed while the exception travels.
        throw DuckDbException(error ? QString::fromUtf8(error) : QStringLiteral("The appender failed"));
    }
}

void ChunkAppender::append(ValueChunk &chunk) { check(duckdb_append_data_chunk(app_, chunk.handle())); }

void ChunkAppender::appendLeading(ValueChunk &chunk, int columns) {
    check(duckdb_append_data_chunk(app_, chunk.leadingHandle(columns)));
}

void ChunkAppender::flush() { check(duckdb_appender_flush(app_)); }

void ChunkAppender::close() { check(duckdb_appender_close(app_)); }

} // namespace kto
