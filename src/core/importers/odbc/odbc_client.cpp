/*
 * Runs queries and catalog listings through the ODBC driver manager and hands their rows to a sink
 * in column-wise blocks. The process-wide environment opens connections; a connection's
 * streamStatement executes a statement and gives its handle to a reader, which fills one reused
 * block and passes it on. The reader binds column arrays where the driver supports them and
 * otherwise fetches each value separately; when a bound read cannot be relied on, the statement is
 * executed again and the sink restarted. One mutex is held for a whole read, while a second guards
 * just the running handle so that another thread can cancel it.
 */
#include "importers/odbc/odbc_client.h"

#include "engine/duckdb_exception.h"

#include <sql.h>
#include <sqlext.h>

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

namespace kto {

// The indicator arrays are handed straight to SQLBindCol. On 64-bit Windows a long has four bytes
// and SQLLEN eight, so the driver would write past the arrays; this stops such a build.
static_assert(sizeof(SQLLEN) == sizeof(long), "indicator arrays are held as long");

namespace {

const char *const kClosed = "The ODBC connection is closed.";
constexpr size_t kMaxBoundText = 1024;  // wider texts are read value by value when they come
constexpr size_t kBlockBytes = 4 << 20; // a block's buffers stay near this size
constexpr int kMaxBlockRows = 2048;

// Success with info also covers truncated data, so a caller that passes this test must still
// compare lengths. SQL_NO_DATA does not pass, which is why fetch loops test for it first.
bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// ODBC reports the full length even when the text was cut to fit, so callers cap the length at
// their buffer before calling; a negative length becomes an empty string here.
QString fromSql(const SQLCHAR *text, SQLSMALLINT length) {
    return QString::fromUtf8(reinterpret_cast<const char *>(text), std::max<SQLSMALLINT>(length, 0));
}

// The driver's own message wins over the fallback. The handle must still be allocated and not used
// for another call since the failure, because a new call on it replaces its diagnostics.
[[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle, const QString &fallback) {
    const QString diagnostics = odbcDiagnostics(type, handle);
    throw OdbcError(diagnostics.isEmpty() ? fallback : diagnostics);
}

void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char *what) {
    if (!ok(rc))
        fail(type, handle, QString::fromUtf8(what));
}

// The kind decides which C type is bound and which array of the block is filled. DECIMAL and
// NUMERIC fall to text, so their digits arrive exactly instead of passing through a double; dates
// and times arrive as text too.
OdbcValueKind kindOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return OdbcValueKind::integer;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return OdbcValueKind::real;
    case SQL_BIT: return OdbcValueKind::boolean;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return OdbcValueKind::binary;
    default: return OdbcValueKind::text;
    }
}

// Used for two decisions in the reader: whether the type name needs a second look for binary data,
// and whether a column's size counts characters that may take several bytes.
bool isCharacterType(SQLSMALLINT sqlType) {
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return true;
    default: return false;
    }
}

// A driver may report a binary type of its own as long character data (the MDB driver does so for its
// Binary columns); its type name tells, and reading such bytes as text would lose them.
bool namesBinaryType(SQLHSTMT stmt, SQLUSMALLINT column) {
    SQLCHAR name[128] = {0};
    SQLSMALLINT length = 0;
    SQLLEN numeric = 0;
    // A driver that cannot name the type leaves the column as text, the kind its reported SQL type
    // already gives it.
    if (!ok(SQLColAttribute(stmt, column, SQL_DESC_TYPE_NAME, name, sizeof(name), &length, &numeric)))
        return false;
    const QString type =
        fromSql(name, std::min<SQLSMALLINT>(length, SQLSMALLINT(sizeof(name) - 1))).trimmed().toUpper();
    return type == QLatin1String("BINARY") || type == QLatin1String("VARBINARY") ||
           type == QLatin1String("LONGVARBINARY");
}

// Frees a statement handle however the read ends.
struct Statement {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    explicit Statement(SQLHDBC dbc) {
        if (!ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &handle)))
            fail(SQL_HANDLE_DBC, dbc, QStringLiteral("Could not allocate an ODBC statement."));
    }
    ~Statement() {
        if (handle != SQL_NULL_HSTMT) {
            SQLFreeStmt(handle, SQL_CLOSE);
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
        }
    }
    // A copy would free the same handle a second time.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
};

// Thrown when the bound block read cannot be trusted (a value came truncated, or the driver does not
// fill arrays of rows as it claimed): the whole query is read again value by value.
struct TruncatedValue {};
struct BlockReadRefused {};

} // namespace

// Collects up to 19 diagnostic records, each as "message (SQLSTATE 08001, native 17)", joined by
// spaces. Returns an empty string when the handle has none, which callers use to choose their own
// message.
QString odbcDiagnostics(short handleType, void *handle) {
    QStringList parts;
    for (SQLSMALLINT record = 1; record < 20; ++record) {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[2048] = {0};
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof(message), &length);
        // The first record number beyond the last one gives SQL_NO_DATA, which is the normal way
        // out of the loop.
        if (!ok(rc))
            break;
        const QString text =
            fromSql(message, std::min<SQLSMALLINT>(length, SQLSMALLINT(sizeof(message) - 1))).trimmed();
        parts.append(text + QStringLiteral(" (SQLSTATE ") + QString::fromLatin1(reinterpret_cast<char *>(state)) +
                     QStringLiteral(", native ") + QString::number(native) + QLatin1Char(')'));
    }
    return parts.join(QLatin1Char(' '));
}

// NULL gives a null QString, so only isNull() tells it from an empty text. Seventeen significant
// digits let a double be parsed back to the same value, at the price of 0.1 showing as
// 0.10000000000000001. Bytes become hex: 0A FF gives "0aff".
QString odbcCellText(const OdbcCell &cell) {
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return QString();
            else if constexpr (std::is_same_v<T, qint64>)
                return QString::number(value);
            else if constexpr (std::is_same_v<T, double>)
                return QString::number(value, 'g', 17);
            else if constexpr (std::is_same_v<T, bool>)
                return value ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<T, QString>)
                return value;
            else
                return QString::fromLatin1(value.toHex());
        },
        cell);
}

// Nulls live in the indicators alone. The value arrays still hold a placeholder for a null row so
// that every array keeps the same row numbering.
bool OdbcRowBlock::isNull(int column, qint64 row) const {
    return columns_[size_t(column)].indicators[size_t(row)] == SQL_NULL_DATA;
}

// Returns a view into the block's buffer, valid until the block is refilled. Call it for text and
// binary columns, and after isNull(): in the bound layout the length is the indicator itself, and
// a null's negative indicator would turn into a huge size. With a stride of 401, row 2 starts at
// byte 802; in the gathered layout the offsets give both ends.
std::string_view OdbcRowBlock::bytes(int column, qint64 row) const {
    const Column &c = columns_[size_t(column)];
    if (c.gathered) {
        const size_t begin = c.offsets[size_t(row)];
        return std::string_view(c.data.data() + begin, c.offsets[size_t(row) + 1] - begin);
    }
    return std::string_view(c.data.data() + size_t(row) * c.stride, size_t(c.indicators[size_t(row)]));
}

// Text and bytes are copied out of the buffer, so the returned cell outlives the block.
OdbcCell OdbcRowBlock::cell(int column, qint64 row) const {
    if (isNull(column, row))
        return std::monostate();
    switch (kind(column)) {
    case OdbcValueKind::integer: return integer(column, row);
    case OdbcValueKind::real: return real(column, row);
    case OdbcValueKind::boolean: return boolean(column, row);
    case OdbcValueKind::binary: {
        const std::string_view b = bytes(column, row);
        return QByteArray(b.data(), qsizetype(b.size()));
    }
    case OdbcValueKind::text: {
        const std::string_view b = bytes(column, row);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    }
    return std::monostate();
}

// Copies the block so that it can be kept after the reader reuses its buffers. Fixed-stride slots
// are packed end to end: the texts "ab", NULL, "c" become the data "abc" with offsets 0, 2, 2, 3.
// The vectors are reassigned in place, so a target used repeatedly can keep its capacity.
void OdbcRowBlock::assignCompact(const OdbcRowBlock &from) {
    rows_ = from.rows_;
    columns_.resize(from.columns_.size());
    const size_t rows = size_t(from.rows_);
    for (size_t c = 0; c < from.columns_.size(); ++c) {
        const Column &source = from.columns_[c];
        Column &target = columns_[c];
        target.kind = source.kind;
        // Only the first rows_ entries count: bound arrays are sized for a full block, and the
        // last fetch or the row limit may have left fewer.
        target.indicators.assign(source.indicators.begin(), source.indicators.begin() + rows);
        target.stride = 0;
        switch (source.kind) {
        case OdbcValueKind::integer:
            target.integers.assign(source.integers.begin(), source.integers.begin() + rows);
            break;
        case OdbcValueKind::real: target.reals.assign(source.reals.begin(), source.reals.begin() + rows); break;
        case OdbcValueKind::boolean: target.bits.assign(source.bits.begin(), source.bits.begin() + rows); break;
        case OdbcValueKind::text:
        case OdbcValueKind::binary: {
            target.gathered = true;
            target.data.clear();
            target.offsets.resize(rows + 1);
            target.offsets[0] = 0;
            for (size_t r = 0; r < rows; ++r) {
                if (source.indicators[r] != SQL_NULL_DATA) {
                    const std::string_view b = from.bytes(int(c), qint64(r));
                    target.data.insert(target.data.end(), b.begin(), b.end());
                }
                // Written for null rows as well, giving them an empty range; the next row's start
                // depends on it.
                target.offsets[r + 1] = target.data.size();
            }
            break;
        }
        }
    }
}

// Reads one executed statement block by block, bound to column arrays, or value by value.
class OdbcStatementReader {
public:
    // Sink and options are kept by reference and must outlive the reader. The statement must
    // already be executed, and its handle stays owned by the caller.
    OdbcStatementReader(SQLHSTMT stmt, OdbcRowSink &sink, const OdbcStreamOptions &options, bool rowByRow)
        : stmt_(stmt), sink_(sink), options_(options), rowByRow_(rowByRow) {}

    // Describes the result, chooses a kind and a buffer width for each column, then reads all rows
    // and returns how many were delivered. The caller passes announceColumns only on the first
    // attempt, so a repeated read does not announce the columns again.
    qint64 run(bool announceColumns) {
        SQLSMALLINT count = 0;
        check(SQLNumResultCols(stmt_, &count), SQL_HANDLE_STMT, stmt_, "Could not read the result's columns.");
        QStringList names;
        QList<OdbcValueKind> kinds;
        QList<int> sqlTypes;
        std::vector<size_t> widths;
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
            SQLCHAR name[512] = {0};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            check(SQLDescribeCol(stmt_, i, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable),
                  SQL_HANDLE_STMT, stmt_, "Could not describe a result column.");
            names.append(fromSql(name, std::min<SQLSMALLINT>(nameLength, SQLSMALLINT(sizeof(name) - 1))));
            kinds.append(isCharacterType(type) && namesBinaryType(stmt_, i) ? OdbcValueKind::binary : kindOf(type));
            sqlTypes.append(type);
            // Some drivers report size 0 for an unknown or unlimited length. It is taken as 256,
            // which for a character column reaches the cap of 1024. A VARCHAR(100) gets 400 bytes,
            // a DECIMAL(18) gets 26; the extra byte added below leaves room for the terminator.
            size_t width = size == 0 ? 256 : size_t(size);
            if (isCharacterType(type))
                width = std::min(width * 4, kMaxBoundText); // UTF-8 may take four bytes a character
            else
                width = std::min(width + 8, kMaxBoundText); // signs, points, exponents of numbers as text
            widths.push_back(width + 1);
        }
        if (announceColumns)
            sink_.columns(names, kinds, sqlTypes);
        // A statement without a result set, such as an UPDATE, has no columns and nothing may be
        // fetched from it. The sink has still been told of the empty column list.
        if (count == 0)
            return 0;
        names_ = names;
        sqlTypes_ = sqlTypes;
        // Every integer column starts out being asked for 64-bit values; readValue switches a
        // single column to text when its driver refuses.
        integerCTypes_.assign(size_t(count), SQL_C_SBIGINT);
        block_.columns_.assign(size_t(count), {});
        for (int c = 0; c < count; ++c)
            block_.columns_[size_t(c)].kind = kinds[c];
        return rowByRow_ ? readRows() : readBlocks(widths);
    }

private:
    // A maxRows of zero or less means no limit.
    bool limitReached(qint64 delivered) const { return options_.maxRows > 0 && delivered >= options_.maxRows; }

    // Relaxed order is enough because the flag carries no other data with it. It is looked at
    // between blocks, so a driver call already running is interrupted by cancelStream instead.
    void checkCancelled() const {
        if (options_.cancelled && options_.cancelled->load(std::memory_order_relaxed))
            throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    }

    // Trims the last block to the row limit: with maxRows 10, 8 rows delivered and 4 in the block,
    // only 2 are passed on. The sink sees the reader's own block, whose buffers are overwritten by
    // the next fetch, so it must copy what it keeps. Empty blocks are not passed on.
    void deliver(qint64 &delivered) {
        if (options_.maxRows > 0 && delivered + block_.rows_ > options_.maxRows)
            block_.rows_ = options_.maxRows - delivered;
        if (block_.rows_ > 0)
            sink_.block(block_);
        delivered += block_.rows_;
    }

    // Binds arrays for many rows per fetch. Any refusal before the columns are bound continues on
    // the same statement through valueByValue; once fetching has begun, a bad block is reported by
    // exception and streamStatement executes the query anew.
    qint64 readBlocks(const std::vector<size_t> &widths) {
        size_t rowBytes = 0;
        for (size_t c = 0; c < widths.size(); ++c)
            rowBytes += sizeof(SQLLEN) + (block_.columns_[c].kind == OdbcValueKind::text ||
                                                  block_.columns_[c].kind == OdbcValueKind::binary
                                              ? widths[c]
                                              : sizeof(qint64));
        // Sizes the block by bytes. Ten VARCHAR(300) columns take 10 * (8 + 1025) = 10330 bytes a
        // row, giving 406 rows; a single integer column would allow 262144 rows and is held to
        // 2048. A row wider than the whole budget still gets a block of one.
        SQLULEN rows = options_.blockRows > 0
                           ? SQLULEN(options_.blockRows)
                           : SQLULEN(std::clamp<size_t>(kBlockBytes / std::max<size_t>(rowBytes, 1), 1, kMaxBlockRows));
        if (options_.maxRows > 0)
            rows = std::min<SQLULEN>(rows, SQLULEN(options_.maxRows));
        // A driver without arrays of rows, or one that accepts the attributes without saying what it granted,
        // is read value by value: bound buffers are trusted only where the driver reports how it fills them.
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(SQL_BIND_BY_COLUMN), 0);
        if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(rows), 0)))
            return valueByValue();
        SQLULEN granted = 0;
        if (!ok(SQLGetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)) || granted < 1)
            return valueByValue();
        // A driver may grant fewer rows than asked. The buffers below must match the granted
        // number, since that is how many rows it will write.
        rows = granted;
        SQLULEN fetched = 0;
        // The driver keeps this address and writes the row count through it on every fetch, so the
        // variable has to live as long as the loop below.
        if (!ok(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0)))
            return valueByValue();
        for (size_t c = 0; c < widths.size(); ++c) {
            // Once bound, these vectors must not be resized or moved until reading ends: the
            // driver holds their raw addresses.
            OdbcRowBlock::Column &column = block_.columns_[c];
            column.indicators.assign(rows, 0);
            const SQLUSMALLINT number = SQLUSMALLINT(c + 1);
            SQLRETURN rc = SQL_SUCCESS;
            switch (column.kind) {
            case OdbcValueKind::integer:
                column.integers.assign(rows, 0);
                rc = SQLBindCol(stmt_, number, SQL_C_SBIGINT, column.integers.data(), sizeof(qint64),
                                column.indicators.data());
                break;
            case OdbcValueKind::real:
                column.reals.assign(rows, 0);
                rc = SQLBindCol(stmt_, number, SQL_C_DOUBLE, column.reals.data(), sizeof(double),
                                column.indicators.data());
                break;
            case OdbcValueKind::boolean:
                column.bits.assign(rows, 0);
                rc = SQLBindCol(stmt_, number, SQL_C_BIT, column.bits.data(), 1, column.indicators.data());
                break;
            case OdbcValueKind::text:
            case OdbcValueKind::binary:
                column.stride = widths[c];
                column.data.assign(rows * widths[c], 0);
                rc = SQLBindCol(stmt_, number, column.kind == OdbcValueKind::text ? SQL_C_CHAR : SQL_C_BINARY,
                                column.data.data(), SQLLEN(widths[c]), column.indicators.data());
                break;
            }
            check(rc, SQL_HANDLE_STMT, stmt_, "Could not bind a result column.");
        }
        qint64 delivered = 0;
        while (!limitReached(delivered)) {
            checkCancelled();
            // Reset before each fetch so that a driver which ignores the pointer leaves 0, not the
            // count of the previous block, and is caught below.
            fetched = 0;
            const SQLRETURN rc = SQLFetch(stmt_);
            if (rc == SQL_NO_DATA)
                break;
            // A driver that refuses the bound types on the first fetch may still give every value
            // through SQLGetData; its failure there is the one reported.
            if (!ok(rc) && delivered == 0)
                throw BlockReadRefused{};
            // Reached by a failure after rows were already delivered; it is reported as it stands
            // instead of being tried again value by value.
            check(rc, SQL_HANDLE_STMT, stmt_, "Could not fetch rows.");
            // A fetch that succeeded holds at least one row: none counted means the driver ignored the
            // count it was given, and its buffers cannot be read.
            if (fetched < 1 || fetched > rows)
                throw BlockReadRefused{};
            block_.rows_ = qint64(fetched);
            for (const OdbcRowBlock::Column &column : block_.columns_) {
                if (column.kind != OdbcValueKind::text && column.kind != OdbcValueKind::binary)
                    continue;
                // Text loses one byte of its slot to the terminator, so a stride of 401 holds 400
                // bytes of text. A truncated row still counts as a successful fetch, and the
                // indicator is the only sign of it. SQL_NULL_DATA is negative but differs from
                // SQL_NO_TOTAL, so nulls pass.
                const SQLLEN room = SQLLEN(column.stride) - (column.kind == OdbcValueKind::text ? 1 : 0);
                for (qint64 r = 0; r < block_.rows_; ++r) {
                    const SQLLEN length = column.indicators[size_t(r)];
                    if (length == SQL_NO_TOTAL || length > room)
                        throw TruncatedValue{};
                }
            }
            // Comes after the check of every column, so a block with a cut value never reaches the
            // sink.
            deliver(delivered);
        }
        return delivered;
    }

    // One value with SQLGetData; texts and bytes come in pieces.
    void readValue(SQLUSMALLINT number, OdbcRowBlock::Column &column) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQL_SUCCESS;
        // Each branch appends exactly one entry per row, a placeholder for NULL included;
        // otherwise the column's array would fall out of step with its indicators.
        switch (column.kind) {
        case OdbcValueKind::integer: {
            // A driver that refuses SQL_C_SBIGINT for its narrower integers is asked for their text, which
            // every driver gives: the MDB driver, for one, also reads its 16-bit integers as unsigned when
            // asked for a 32-bit C type, and only its text keeps the sign.
            SQLSMALLINT &cType = integerCTypes_[number - 1];
            qint64 value = 0;
            if (cType == SQL_C_SBIGINT) {
                rc = SQLGetData(stmt_, number, SQL_C_SBIGINT, &value, sizeof(value), &indicator);
                // The switch to text is remembered for the column's later rows. A BIGINT column is
                // not switched, and its failure is reported by checkValue below.
                if (!ok(rc) && sqlTypes_[number - 1] != SQL_BIGINT)
                    cType = SQL_C_CHAR;
            }
            if (cType == SQL_C_CHAR) {
                char text[32] = {0};
                indicator = 0;
                rc = SQLGetData(stmt_, number, SQL_C_CHAR, text, sizeof(text), &indicator);
                if (ok(rc) && indicator != SQL_NULL_DATA) {
                    bool parsed = false;
                    // Padding such as "-5 " is accepted. Text that is no whole number, that
                    // overflows 64 bits or that did not fit the buffer raises an error naming
                    // column and row, so no wrong number is stored.
                    value = QByteArray(text).trimmed().toLongLong(&parsed);
                    if (!parsed || rc == SQL_SUCCESS_WITH_INFO)
                        throw OdbcError(
                            QStringLiteral("The ODBC driver gave \"%1\" for the integer column \"%2\" in row %3.")
                                .arg(QString::fromUtf8(text), names_.value(number - 1))
                                .arg(rowsRead_ + 1));
                    // The driver reported the length of the text; the column holds a 64-bit value,
                    // so its indicator is set to that size.
                    indicator = sizeof(value);
                }
            }
            column.integers.push_back(value);
            break;
        }
        case OdbcValueKind::real: {
            // One driver writes its single-precision values as a float even when asked for a double, and
            // says so by the length it reports.
            alignas(double) unsigned char bytes[sizeof(double)] = {0};
            rc = SQLGetData(stmt_, number, SQL_C_DOUBLE, bytes, sizeof(bytes), &indicator);
            double wide = 0;
            float single = 0;
            // Both readings are taken from the same bytes, and a reported length of 4 selects the
            // float. Copying with memcpy avoids reading the buffer through a pointer of another
            // type.
            std::memcpy(&wide, bytes, sizeof(wide));
            std::memcpy(&single, bytes, sizeof(single));
            column.reals.push_back(indicator == SQLLEN(sizeof(float)) ? double(single) : wide);
            break;
        }
        case OdbcValueKind::boolean: {
            // Room for a driver that writes a whole int where the one byte of SQL_C_BIT belongs.
            SQLINTEGER value = 0;
            rc = SQLGetData(stmt_, number, SQL_C_BIT, &value, sizeof(value), &indicator);
            // The value starts at zero, so whether the driver writes one byte or four, anything
            // nonzero means true.
            column.bits.push_back(value != 0 ? 1 : 0);
            break;
        }
        case OdbcValueKind::text:
        case OdbcValueKind::binary: {
            const bool text = column.kind == OdbcValueKind::text;
            char piece[8192];
            // Each SQLGetData call continues where the previous one stopped. A text of 20000 bytes
            // comes as 8191, 8191 and 3618, because a full piece gives its last byte to the
            // terminator, which is not copied. Pieces are joined as bytes, so a UTF-8 character
            // split between two of them is whole again before decoding.
            for (;;) {
                SQLLEN got = 0;
                rc = SQLGetData(stmt_, number, text ? SQL_C_CHAR : SQL_C_BINARY, piece, sizeof(piece), &got);
                // The previous piece turned out to be the last one, so what has been gathered is
                // the full value.
                if (rc == SQL_NO_DATA)
                    break;
                checkValue(rc, number);
                if (got == SQL_NULL_DATA) {
                    indicator = SQL_NULL_DATA;
                    break;
                }
                const size_t room = sizeof(piece) - (text ? 1 : 0);
                // The reported length is what remained before this call, or SQL_NO_TOTAL when the
                // driver cannot tell. Other success-with-info warnings do not mean that more data
                // follows.
                const bool more = rc == SQL_SUCCESS_WITH_INFO && (got == SQL_NO_TOTAL || size_t(got) > room);
                const size_t take = more ? room : size_t(got);
                column.data.insert(column.data.end(), piece, piece + take);
                indicator += SQLLEN(take);
                if (!more)
                    break;
            }
            // Closes this row's range. A null or empty value repeats the previous offset; the
            // indicator keeps the two apart.
            column.offsets.push_back(column.data.size());
            // The loop may have ended on SQL_NO_DATA, which the shared check below would take for
            // a failure.
            rc = SQL_SUCCESS;
            break;
        }
        }
        checkValue(rc, number);
        column.indicators.push_back(indicator);
    }

    // Reports the failing column by name and SQL type. The row number counts from one: rowsRead_
    // holds the complete rows before the current one.
    void checkValue(SQLRETURN rc, SQLUSMALLINT number) {
        if (!ok(rc))
            fail(SQL_HANDLE_STMT, stmt_,
                 QStringLiteral("The ODBC driver could not give the value of column \"%1\" (SQL type %2) in row %3.")
                     .arg(names_.value(number - 1))
                     .arg(sqlTypes_.value(number - 1))
                     .arg(rowsRead_ + 1));
    }

    // The array size may already have been raised when the driver was found unsuitable. It goes
    // back to 1 so that each SQLFetch moves a single row and SQLGetData reads that row.
    qint64 valueByValue() {
        SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(SQLULEN(1)), 0);
        return readRows();
    }

    // Fetches one row at a time and gathers 1024 rows, or the requested number, before each
    // delivery, so the sink gets the same kind of blocks as from a bound read.
    qint64 readRows() {
        const size_t blockRows = size_t(options_.blockRows > 0 ? options_.blockRows : 1024);
        // Makes bytes() find values through the offsets, since nothing here has a fixed stride.
        for (OdbcRowBlock::Column &column : block_.columns_)
            column.gathered = true;
        auto clear = [this] {
            for (OdbcRowBlock::Column &column : block_.columns_) {
                column.indicators.clear();
                column.integers.clear();
                column.reals.clear();
                column.bits.clear();
                column.data.clear();
                // n rows need n + 1 offsets, so an empty block already holds the start of its
                // first row.
                column.offsets.assign(1, 0);
            }
            block_.rows_ = 0;
        };
        clear();
        qint64 delivered = 0;
        // Rows waiting in the block count towards the limit, so no row is fetched that deliver
        // would only throw away.
        while (!limitReached(delivered + block_.rows_)) {
            if (block_.rows_ == 0)
                checkCancelled();
            const SQLRETURN rc = SQLFetch(stmt_);
            if (rc == SQL_NO_DATA)
                break;
            check(rc, SQL_HANDLE_STMT, stmt_, "Could not fetch rows.");
            // Columns are read in ascending order, because many drivers allow SQLGetData only from
            // left to right within a row.
            for (size_t c = 0; c < block_.columns_.size(); ++c)
                readValue(SQLUSMALLINT(c + 1), block_.columns_[c]);
            ++rowsRead_;
            if (size_t(++block_.rows_) == blockRows) {
                deliver(delivered);
                clear();
            }
        }
        // Passes on the last, partly filled block; it does nothing when the rows ended exactly on
        // a block boundary.
        deliver(delivered);
        return delivered;
    }

    SQLHSTMT stmt_;
    OdbcRowSink &sink_;
    const OdbcStreamOptions &options_;
    bool rowByRow_;
    OdbcRowBlock block_;
    QStringList names_;
    QList<int> sqlTypes_;
    std::vector<SQLSMALLINT> integerCTypes_;
    qint64 rowsRead_ = 0;
};

// ---- connection ----

OdbcConnection::~OdbcConnection() { disconnect(); }

// Waits while a statement is being read, since streamStatement holds this mutex until its rows are
// delivered.
bool OdbcConnection::isOpen() const {
    std::lock_guard lock(mutex_);
    return dbc_ != nullptr;
}

// May be called repeatedly; the destructor calls it too. It waits for a running read to finish, so
// the handle is not freed beneath it.
void OdbcConnection::disconnect() {
    std::lock_guard lock(mutex_);
    if (!dbc_)
        return;
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    dbc_ = nullptr;
}

// Executes a statement through `run` and streams its rows, returning the number delivered. `run`
// is called a second time when the bound read fails, so it must be repeatable. The second attempt
// reads value by value, which cannot fail in that way, so there are at most two.
qint64 OdbcConnection::streamStatement(const std::function<void(void *)> &run, OdbcRowSink &sink,
                                       const OdbcStreamOptions &options) {
    std::lock_guard lock(mutex_);
    if (!dbc_)
        throw OdbcError(QString::fromUtf8(kClosed));
    bool rowByRow = options.forceRowByRow;
    for (int attempt = 0;; ++attempt) {
        Statement statement(dbc_);
        // Known to cancelStream while it runs; forgotten before the handle is freed.
        {
            std::lock_guard streaming(streamMutex_);
            streaming_ = statement.handle;
        }
        // Declared after the statement and therefore run before its destructor: cancelStream can
        // no longer see the handle once it is about to be freed.
        auto forget = qScopeGuard([this] {
            std::lock_guard streaming(streamMutex_);
            streaming_ = nullptr;
        });
        // Lets the driver stop early. The result is ignored because the reader enforces the limit
        // itself.
        if (options.maxRows > 0)
            SQLSetStmtAttr(statement.handle, SQL_ATTR_MAX_ROWS, SQLPOINTER(SQLULEN(options.maxRows)), 0);
        run(statement.handle);
        try {
            OdbcStatementReader reader(statement.handle, sink, options, rowByRow);
            return reader.run(attempt == 0);
        } catch (const TruncatedValue &) {
            if (rowByRow)
                throw OdbcError(QStringLiteral("The driver reported a value longer than it delivered."));
            rowByRow = true;
            // Earlier blocks may already have reached the sink, and the new read starts again at
            // the first row, so the sink must drop them or they would appear twice.
            sink.restart();
        } catch (const BlockReadRefused &) {
            rowByRow = true;
            sink.restart();
        }
    }
}

// Meant for another thread. It takes only streamMutex_, because mutex_ is held until the very read
// it wants to stop has ended. Holding the lock during SQLCancel also keeps the handle from being
// freed meanwhile. Without a running statement it does nothing.
void OdbcConnection::cancelStream() {
    std::lock_guard streaming(streamMutex_);
    if (streaming_)
        SQLCancel(streaming_);
}

qint64 OdbcConnection::stream(const QString &sql, OdbcRowSink &sink, const OdbcStreamOptions &options) {
    const QByteArray text = sql.toUtf8();
    return streamStatement(
        [&text](void *stmt) {
            // The lambda refers to the local bytes, which works because streamStatement returns
            // only after the read. SQL_NO_DATA is accepted since ODBC 3 gives it for an UPDATE or
            // DELETE that touched no row.
            const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)text.constData(), SQLINTEGER(text.size()));
            if (!ok(rc) && rc != SQL_NO_DATA)
                fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The query failed."));
        },
        sink, options);
}

namespace {

// Gathers a streamed result into rows of independent cells, turning the column-wise blocks around.
// Copying each cell is necessary because the reader reuses the block.
class CollectingSink : public OdbcRowSink {
public:
    OdbcResult result;
    void columns(const QStringList &names, const QList<OdbcValueKind> &, const QList<int> &) override {
        result.columns = names;
    }
    void block(const OdbcRowBlock &rows) override {
        for (qint64 r = 0; r < rows.rowCount(); ++r) {
            QList<OdbcCell> row;
            row.reserve(rows.columnCount());
            for (int c = 0; c < rows.columnCount(); ++c)
                row.append(rows.cell(c, r));
            result.rows.append(std::move(row));
        }
        result.rowCount = result.rows.size();
    }
    // The column names stay, since they are announced on the first attempt only.
    void restart() override {
        result.rows.clear();
        result.rowCount = 0;
    }
};

} // namespace

// Shared by execute and the catalog calls: the whole result is held in memory, with maxRows 0
// meaning no limit.
OdbcResult OdbcConnection::collect(const std::function<void(void *)> &run, qint64 maxRows) {
    CollectingSink sink;
    OdbcStreamOptions options;
    options.maxRows = maxRows;
    options.forceRowByRow = true; // small results; catalog drivers often refuse block cursors
    streamStatement(run, sink, options);
    return sink.result;
}

OdbcResult OdbcConnection::execute(const QString &sql, qint64 maxRows) {
    const QByteArray text = sql.toUtf8();
    return collect(
        [&text](void *stmt) {
            const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR *)text.constData(), SQLINTEGER(text.size()));
            if (!ok(rc) && rc != SQL_NO_DATA)
                fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The query failed."));
        },
        maxRows);
}

OdbcResult OdbcConnection::catalogTables(const QString &catalog) {
    const QByteArray name = catalog.toUtf8();
    return collect(
        [&name](void *stmt) {
            // A writable array, as the ODBC call takes a non-const pointer.
            SQLCHAR types[] = "TABLE,VIEW";
            // An empty catalog name is passed as null, which leaves the catalog unrestricted.
            // Schema and table name are left open in the same way.
            const SQLRETURN rc =
                SQLTables(stmt, name.isEmpty() ? nullptr : (SQLCHAR *)name.constData(),
                          name.isEmpty() ? 0 : SQLSMALLINT(name.size()), nullptr, 0, nullptr, 0, types, SQL_NTS);
            if (!ok(rc))
                fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The table listing failed."));
        },
        0);
}

OdbcResult OdbcConnection::catalogColumns(const QString &table) {
    const QByteArray name = table.toUtf8();
    return collect(
        [&name](void *stmt) {
            // Catalog, schema and column name are null, so only the table name narrows the
            // listing.
            const SQLRETURN rc = SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR *)name.constData(),
                                            SQLSMALLINT(name.size()), nullptr, 0);
            if (!ok(rc))
                fail(SQL_HANDLE_STMT, stmt, QStringLiteral("The column listing failed."));
        },
        0);
}

// ---- environment ----

OdbcEnvironment::OdbcEnvironment() {
    SQLHENV env = SQL_NULL_HENV;
    if (!ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw OdbcError(QStringLiteral("The ODBC driver manager could not be started."));
    // ODBC requires the version to be set before any connection handle is allocated from the
    // environment.
    if (!ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQLPOINTER(SQL_OV_ODBC3), 0))) {
        // The diagnostics are read first because they vanish with the handle. The handle is freed
        // here since the destructor does not run for an object whose constructor throws.
        const QString text = odbcDiagnostics(SQL_HANDLE_ENV, env);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw OdbcError(QStringLiteral("The ODBC driver manager refused ODBC 3: ") + text);
    }
    env_ = env;
}

// The first call creates the environment, with the language guarding against two threads doing so
// at once. If the constructor throws, the next call tries again.
OdbcEnvironment &OdbcEnvironment::instance() {
    // Kept for the life of the process: connections may outlive any one screen.
    static OdbcEnvironment *environment = new OdbcEnvironment;
    return *environment;
}

// Opens a connection without any driver dialog. Throws OdbcError on failure, having freed the
// handle; on success the returned object owns it.
std::unique_ptr<OdbcConnection> OdbcEnvironment::connect(const QString &connectionString, int loginTimeoutSeconds) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    {
        // Held for the allocation only, so a slow login does not block other connects or the
        // driver and data source listings.
        std::lock_guard lock(mutex_);
        check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_HANDLE_ENV, env_,
              "Could not allocate an ODBC connection.");
    }
    // The login timeout takes effect only if it is set before connecting. Zero or less leaves the
    // driver's default.
    if (loginTimeoutSeconds > 0)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, SQLPOINTER(SQLULEN(loginTimeoutSeconds)), 0);
    QByteArray text = connectionString.toUtf8();
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text.data(), SQLSMALLINT(text.size()), out,
                                          sizeof(out), &outLength, SQL_DRIVER_NOPROMPT);
    text.fill('\0'); // the text may hold a password
    std::memset(out, 0, sizeof(out));
    if (!ok(rc)) {
        // Copied out before the handle is freed, because the records belong to it.
        const QString diagnostics = odbcDiagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        throw OdbcError(diagnostics.isEmpty() ? QStringLiteral("ODBC connect failed") : diagnostics);
    }
    return std::unique_ptr<OdbcConnection>(new OdbcConnection(dbc));
}

QList<OdbcDriverListing> OdbcEnvironment::drivers() {
    // The position of the FETCH_FIRST and FETCH_NEXT walk is kept in the shared environment
    // handle, so two listings at once would disturb each other.
    std::lock_guard lock(mutex_);
    QList<OdbcDriverListing> out;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR name[512] = {0};
        SQLCHAR attributes[4096] = {0};
        SQLSMALLINT nameLength = 0, attributesLength = 0;
        const SQLRETURN rc = SQLDrivers(env_, direction, name, sizeof(name), &nameLength, attributes,
                                        sizeof(attributes), &attributesLength);
        if (!ok(rc))
            break;
        direction = SQL_FETCH_NEXT;
        OdbcDriverListing driver;
        driver.name = QString::fromUtf8(reinterpret_cast<char *>(name)).trimmed();
        // "key=value\0key=value\0\0"
        const char *at = reinterpret_cast<char *>(attributes);
        // The reported length can exceed the buffer when the attributes were cut, so the end is
        // capped at the buffer's size.
        const char *end = at + std::min<size_t>(size_t(std::max<SQLSMALLINT>(attributesLength, 0)), sizeof(attributes));
        // Steps from one zero-terminated pair to the next and stops at the empty string that
        // closes the list. From "DriverODBCVer=03.51" it takes the version "03.51"; pairs without
        // a key or with an empty version are passed over.
        while (at < end && *at) {
            const QString pair = QString::fromUtf8(at);
            at += std::strlen(at) + 1;
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq > 0 && pair.left(eq).trimmed().compare(QLatin1String("DriverODBCVer"), Qt::CaseInsensitive) == 0 &&
                !pair.mid(eq + 1).trimmed().isEmpty())
                driver.version = pair.mid(eq + 1).trimmed();
        }
        if (!driver.name.isEmpty())
            out.append(driver);
    }
    return out;
}

// Lists the user's data sources first, then the system's. A name already listed is skipped, so a
// user entry hides a system entry of the same name; names are compared with case.
QList<OdbcDataSourceListing> OdbcEnvironment::dataSources() {
    std::lock_guard lock(mutex_);
    QList<OdbcDataSourceListing> out;
    for (SQLUSMALLINT first : {SQLUSMALLINT(SQL_FETCH_FIRST_USER), SQLUSMALLINT(SQL_FETCH_FIRST_SYSTEM)}) {
        SQLUSMALLINT direction = first;
        for (;;) {
            SQLCHAR name[512] = {0};
            SQLCHAR description[512] = {0};
            SQLSMALLINT nameLength = 0, descriptionLength = 0;
            const SQLRETURN rc = SQLDataSources(env_, direction, name, sizeof(name), &nameLength, description,
                                                sizeof(description), &descriptionLength);
            if (!ok(rc))
                break;
            // Set before the skip of empty names below; otherwise the walk would start over at the
            // first entry and never end.
            direction = SQL_FETCH_NEXT;
            const QString dsn = QString::fromUtf8(reinterpret_cast<char *>(name)).trimmed();
            if (dsn.isEmpty())
                continue;
            const bool hidden = std::any_of(out.begin(), out.end(),
                                            [&dsn](const OdbcDataSourceListing &known) { return known.name == dsn; });
            if (!hidden)
                out.append({dsn, QString::fromUtf8(reinterpret_cast<char *>(description)).trimmed()});
        }
    }
    return out;
}

} // namespace kto
