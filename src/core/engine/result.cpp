/*
 * Takes over a finished DuckDB result as column descriptions and data chunks, then reads single
 * cells as text or as QVariants. The constructor fetches everything and destroys the raw result,
 * so later reads use the held chunks and logical types, which release() frees. A read goes through
 * cell(), which turns a row number into a vector and an index, and validAt() must pass before the
 * data is touched. Text for common types is written by hand here; the rest is rebuilt as an engine
 * value and spelled by DuckDB.
 */
#include "engine/result.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kto {

namespace {

// The name of a type that takes no parameters.
QString baseTypeName(duckdb_type type) {
    // Only types whose name says everything belong here; those with parts, such as DECIMAL or
    // LIST, are caught by logicalTypeName() before it falls back on this switch. A type id without
    // a case comes out as UNKNOWN.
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
    case DUCKDB_TYPE_TIME_NS: return QStringLiteral("TIME_NS");
    case DUCKDB_TYPE_TIME_TZ: return QStringLiteral("TIME WITH TIME ZONE");
    case DUCKDB_TYPE_TIMESTAMP: return QStringLiteral("TIMESTAMP");
    case DUCKDB_TYPE_TIMESTAMP_TZ: return QStringLiteral("TIMESTAMP WITH TIME ZONE");
    case DUCKDB_TYPE_TIMESTAMP_S: return QStringLiteral("TIMESTAMP_S");
    case DUCKDB_TYPE_TIMESTAMP_MS: return QStringLiteral("TIMESTAMP_MS");
    case DUCKDB_TYPE_TIMESTAMP_NS: return QStringLiteral("TIMESTAMP_NS");
    case DUCKDB_TYPE_INTERVAL: return QStringLiteral("INTERVAL");
    case DUCKDB_TYPE_UUID: return QStringLiteral("UUID");
    case DUCKDB_TYPE_BIT: return QStringLiteral("BIT");
    case DUCKDB_TYPE_BIGNUM: return QStringLiteral("BIGNUM");
    case DUCKDB_TYPE_SQLNULL: return QStringLiteral("NULL");
    default: return QStringLiteral("UNKNOWN");
    }
}

// Takes ownership of a string the engine allocated: the text is copied into a QString first and
// the original then freed, so the pointer must not be used after the call.
QString takeEngineText(char *text) {
    QString spelled = QString::fromUtf8(text);
    duckdb_free(text);
    return spelled;
}

// A member name as the engine writes it in a type: bare when it is a plain lower-case word, else quoted.
QString memberName(const QString &name) {
    // Upper case forces quotes just as spaces and leading digits do: total stays bare, while Total
    // becomes "Total" and a"b becomes "a""b".
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    if (plain.match(name).hasMatch())
        return name;
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Declared ahead because it and childTypeName() call each other, once per level of nesting.
QString logicalTypeName(duckdb_logical_type type);

// The type of a child the engine hands out, spelled and let go.
QString childTypeName(duckdb_logical_type child) {
    // The name must be spelled before the handle is destroyed. The caller gives the handle up, so
    // it must not pass a type it still needs.
    QString name = logicalTypeName(child);
    duckdb_destroy_logical_type(&child);
    return name;
}

// The members of a STRUCT or UNION: "name TYPE, ...".
template <typename Count, typename Name, typename Type>
QString membersOf(duckdb_logical_type type, Count count, Name name, Type memberType) {
    // Structs and unions differ only in the three engine functions passed in. Each call of name
    // and memberType hands over something to free, which takeEngineText() and childTypeName() do.
    // Members a and Big c could give: a INTEGER, "Big c" VARCHAR.
    QStringList members;
    for (idx_t i = 0, n = count(type); i < n; ++i)
        members.append(memberName(takeEngineText(name(type, i))) + QLatin1Char(' ') +
                       childTypeName(memberType(type, i)));
    return members.join(QStringLiteral(", "));
}

// The type as the engine's typeof() spells it, so that it can stand in a cast or a column definition: the C
// interface offers no spelling of a type, so the parameterised ones are spelled here from their parts.
QString logicalTypeName(duckdb_logical_type type) {
    // The alias comes first because an aliased type still reports the id of the type beneath:
    // JSON, stored as VARCHAR, would otherwise be spelled VARCHAR.
    if (char *alias = duckdb_logical_type_get_alias(type))
        return takeEngineText(alias);
    const duckdb_type id = duckdb_get_type_id(type);
    switch (id) {
    case DUCKDB_TYPE_DECIMAL:
        return QStringLiteral("DECIMAL(%1,%2)").arg(duckdb_decimal_width(type)).arg(duckdb_decimal_scale(type));
    // Nesting is spelled from the inside out: a list of lists of INTEGER gives INTEGER, then
    // INTEGER[], then INTEGER[][].
    case DUCKDB_TYPE_LIST: return childTypeName(duckdb_list_type_child_type(type)) + QStringLiteral("[]");
    case DUCKDB_TYPE_ARRAY:
        return childTypeName(duckdb_array_type_child_type(type)) +
               QStringLiteral("[%1]").arg(duckdb_array_type_array_size(type));
    case DUCKDB_TYPE_MAP:
        return QStringLiteral("MAP(%1, %2)")
            .arg(childTypeName(duckdb_map_type_key_type(type)), childTypeName(duckdb_map_type_value_type(type)));
    case DUCKDB_TYPE_STRUCT:
        return QStringLiteral("STRUCT(%1)")
            .arg(membersOf(type, duckdb_struct_type_child_count, duckdb_struct_type_child_name,
                           duckdb_struct_type_child_type));
    case DUCKDB_TYPE_UNION:
        return QStringLiteral("UNION(%1)")
            .arg(membersOf(type, duckdb_union_type_member_count, duckdb_union_type_member_name,
                           duckdb_union_type_member_type));
    case DUCKDB_TYPE_ENUM: {
        // Labels keep their dictionary order, which also decides how the values sort. A quote
        // inside a label is doubled, so it's becomes 'it''s'.
        QStringList labels;
        for (uint32_t e = 0, size = duckdb_enum_dictionary_size(type); e < size; ++e)
            labels.append(
                QLatin1Char('\'') +
                takeEngineText(duckdb_enum_dictionary_value(type, e)).replace(QLatin1Char('\''), QStringLiteral("''")) +
                QLatin1Char('\''));
        return QStringLiteral("ENUM(%1)").arg(labels.join(QStringLiteral(", ")));
    }
    default: return baseTypeName(id);
    }
}

// QDateTime holds whole milliseconds, so the last three digits of the microseconds are dropped:
// 1500 gives 1 ms. UTC keeps the result independent of the machine's time zone.
QDateTime fromEpochMicros(qint64 micros) { return QDateTime::fromMSecsSinceEpoch(micros / 1000, QTimeZone::utc()); }

// Reads without a check: T must match the vector's physical storage and index must lie inside it.
// A wrong T reads from the wrong place, since the offset is index times sizeof(T).
template <typename T>
T at(const void *data, idx_t index) {
    return static_cast<const T *>(data)[index];
}

// A null vector is what cell() returns for a position outside the result, and it counts as NULL. A
// vector without a validity mask has no NULLs, so a missing mask means valid.
bool validAt(duckdb_vector vector, idx_t index) {
    if (!vector)
        return false;
    uint64_t *validity = duckdb_vector_get_validity(vector);
    return !validity || duckdb_validity_row_is_valid(validity, index);
}

// Strings of up to 12 bytes lie inside the duckdb_string_t itself, so the data pointer may point
// into the local variable. The bytes are therefore copied before it goes out of scope. The length
// is explicit, so NUL bytes survive.
QByteArray bytesAt(const void *data, idx_t index) {
    duckdb_string_t text = at<duckdb_string_t>(data, index);
    return QByteArray(duckdb_string_t_data(&text), static_cast<qsizetype>(duckdb_string_t_length(text)));
}

// A DECIMAL's scaled whole number, whatever width the engine stores it in.
duckdb_hugeint decimalWholeAt(const void *data, idx_t index, duckdb_logical_type type) {
    // Extends the sign by hand: the upper half is all ones for a negative number. -5 becomes lower
    // 2^64 - 5 and upper -1, and upper * 2^64 + lower is -5 again.
    const auto widened = [](int64_t v) { return duckdb_hugeint{static_cast<uint64_t>(v), v < 0 ? -1 : 0}; };
    switch (duckdb_decimal_internal_type(type)) {
    case DUCKDB_TYPE_SMALLINT: return widened(at<int16_t>(data, index));
    case DUCKDB_TYPE_INTEGER: return widened(at<int32_t>(data, index));
    case DUCKDB_TYPE_BIGINT: return widened(at<int64_t>(data, index));
    default: return at<duckdb_hugeint>(data, index);
    }
}

duckdb_decimal decimalAt(const void *data, idx_t index, duckdb_logical_type type) {
    return {duckdb_decimal_width(type), duckdb_decimal_scale(type), decimalWholeAt(data, index, type)};
}

// A DECIMAL as a double, as the engine casts one: the whole number divided by the power of ten of its
// scale (the engine's own conversion for the widest storage).
double decimalDouble(const void *data, idx_t index, duckdb_logical_type type) {
    // Ends at 1e18 because the table serves only 16, 32 and 64 bit storage, which holds at most 18
    // digits, and a scale cannot exceed the width. A stored 1234 of scale 2 gives 1234 / 100 =
    // 12.34.
    static constexpr double kPowers[]{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                      1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const uint8_t scale = duckdb_decimal_scale(type);
    switch (duckdb_decimal_internal_type(type)) {
    case DUCKDB_TYPE_SMALLINT: return double(at<int16_t>(data, index)) / kPowers[scale];
    case DUCKDB_TYPE_INTEGER: return double(at<int32_t>(data, index)) / kPowers[scale];
    case DUCKDB_TYPE_BIGINT: return double(at<int64_t>(data, index)) / kPowers[scale];
    default: return duckdb_decimal_to_double(decimalAt(data, index, type));
    }
}

// The engine picks the index width by the size of the dictionary, so a small enum stores one byte
// per row. Reading it with a fixed wider type would mix neighbouring rows.
uint64_t enumIndexAt(const void *data, idx_t index, duckdb_logical_type type) {
    switch (duckdb_enum_internal_type(type)) {
    case DUCKDB_TYPE_UTINYINT: return at<uint8_t>(data, index);
    case DUCKDB_TYPE_USMALLINT: return at<uint16_t>(data, index);
    default: return at<uint32_t>(data, index);
    }
}

// The engine's BIGNUM storage: three header bytes (the top bit set for a positive number), then the
// magnitude's bytes from the most significant, every byte inverted for a negative number.
duckdb_value bignumValue(const QByteArray &stored) {
    // Too short to hold the header, so there is no number to rebuild.
    if (stored.size() < 3)
        return duckdb_create_null_value();
    // A first byte of 0x80 or more means positive. For a negative number, a magnitude byte stored
    // as 0xFE is turned back into 0x01 below, and the sign travels separately in the struct.
    const bool negative = (static_cast<uint8_t>(stored.at(0)) & 0x80) == 0;
    // The engine's value reader takes the magnitude from the most significant byte too (its header
    // comment says otherwise).
    QByteArray magnitude = stored.mid(3);
    if (negative)
        for (char &byte : magnitude)
            byte = static_cast<char>(~static_cast<uint8_t>(byte));
    duckdb_bignum number{reinterpret_cast<uint8_t *>(magnitude.data()), static_cast<idx_t>(magnitude.size()), negative};
    return duckdb_create_bignum(number);
}

// Owns a logical type for the length of a scope, so the recursive reads below free it on every way
// out. Copying is deleted because two owners would destroy the same handle.
class LogicalType {
public:
    explicit LogicalType(duckdb_logical_type type) : type_(type) {}
    ~LogicalType() { duckdb_destroy_logical_type(&type_); }
    LogicalType(const LogicalType &) = delete;
    LogicalType &operator=(const LogicalType &) = delete;
    duckdb_logical_type get() const { return type_; }

private:
    duckdb_logical_type type_;
};

// The value at `index` of a vector, as the engine's own value, so that the engine spells it. Nested
// values are built from their children.
duckdb_value engineValue(duckdb_vector vector, duckdb_logical_type type, idx_t index) {
    // Checked before any data is read, since the slot of a NULL row holds no meaningful value. The
    // caller owns whatever is returned, a NULL value included, and must destroy it.
    if (!validAt(vector, index))
        return duckdb_create_null_value();
    const void *data = duckdb_vector_get_data(vector);
    switch (duckdb_get_type_id(type)) {
    case DUCKDB_TYPE_BOOLEAN: return duckdb_create_bool(at<bool>(data, index));
    case DUCKDB_TYPE_TINYINT: return duckdb_create_int8(at<int8_t>(data, index));
    case DUCKDB_TYPE_SMALLINT: return duckdb_create_int16(at<int16_t>(data, index));
    case DUCKDB_TYPE_INTEGER: return duckdb_create_int32(at<int32_t>(data, index));
    case DUCKDB_TYPE_BIGINT: return duckdb_create_int64(at<int64_t>(data, index));
    case DUCKDB_TYPE_UTINYINT: return duckdb_create_uint8(at<uint8_t>(data, index));
    case DUCKDB_TYPE_USMALLINT: return duckdb_create_uint16(at<uint16_t>(data, index));
    case DUCKDB_TYPE_UINTEGER: return duckdb_create_uint32(at<uint32_t>(data, index));
    case DUCKDB_TYPE_UBIGINT: return duckdb_create_uint64(at<uint64_t>(data, index));
    case DUCKDB_TYPE_HUGEINT: return duckdb_create_hugeint(at<duckdb_hugeint>(data, index));
    case DUCKDB_TYPE_UHUGEINT: return duckdb_create_uhugeint(at<duckdb_uhugeint>(data, index));
    case DUCKDB_TYPE_FLOAT: return duckdb_create_float(at<float>(data, index));
    case DUCKDB_TYPE_DOUBLE: return duckdb_create_double(at<double>(data, index));
    case DUCKDB_TYPE_DECIMAL: return duckdb_create_decimal(decimalAt(data, index, type));
    case DUCKDB_TYPE_VARCHAR: {
        const QByteArray text = bytesAt(data, index);
        // The length is passed along, so text with a NUL inside reaches the engine whole, unlike
        // in Result::text().
        return duckdb_create_varchar_length(text.constData(), static_cast<idx_t>(text.size()));
    }
    case DUCKDB_TYPE_BLOB: {
        const QByteArray bytes = bytesAt(data, index);
        return duckdb_create_blob(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                  static_cast<idx_t>(bytes.size()));
    }
    case DUCKDB_TYPE_BIT: {
        QByteArray bits = bytesAt(data, index);
        return duckdb_create_bit({reinterpret_cast<uint8_t *>(bits.data()), static_cast<idx_t>(bits.size())});
    }
    case DUCKDB_TYPE_BIGNUM: return bignumValue(bytesAt(data, index));
    case DUCKDB_TYPE_DATE: return duckdb_create_date(at<duckdb_date>(data, index));
    case DUCKDB_TYPE_TIME: return duckdb_create_time(at<duckdb_time>(data, index));
    case DUCKDB_TYPE_TIME_NS: return duckdb_create_time_ns(at<duckdb_time_ns>(data, index));
    case DUCKDB_TYPE_TIME_TZ: return duckdb_create_time_tz_value(at<duckdb_time_tz>(data, index));
    case DUCKDB_TYPE_TIMESTAMP: return duckdb_create_timestamp(at<duckdb_timestamp>(data, index));
    case DUCKDB_TYPE_TIMESTAMP_TZ: return duckdb_create_timestamp_tz(at<duckdb_timestamp>(data, index));
    case DUCKDB_TYPE_TIMESTAMP_S: return duckdb_create_timestamp_s(at<duckdb_timestamp_s>(data, index));
    case DUCKDB_TYPE_TIMESTAMP_MS: return duckdb_create_timestamp_ms(at<duckdb_timestamp_ms>(data, index));
    case DUCKDB_TYPE_TIMESTAMP_NS: return duckdb_create_timestamp_ns(at<duckdb_timestamp_ns>(data, index));
    case DUCKDB_TYPE_INTERVAL: return duckdb_create_interval(at<duckdb_interval>(data, index));
    case DUCKDB_TYPE_UUID: {
        // Stored with the top bit flipped, so that UUIDs sort as their text does.
        const duckdb_hugeint stored = at<duckdb_hugeint>(data, index);
        return duckdb_create_uuid({stored.lower, static_cast<uint64_t>(stored.upper) ^ (uint64_t(1) << 63)});
    }
    case DUCKDB_TYPE_ENUM: return duckdb_create_enum_value(type, enumIndexAt(data, index, type));
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_MAP: {
        // A row stores just where its elements lie in the shared child vector: offset 5 and length
        // 2 mean elements 5 and 6. A map is a list whose child is a struct vector, with the keys
        // as child 0 and the values as child 1.
        const auto entry = at<duckdb_list_entry>(data, index);
        duckdb_vector child = duckdb_list_vector_get_child(vector);
        const bool map = duckdb_get_type_id(type) == DUCKDB_TYPE_MAP;
        const LogicalType childType(map ? duckdb_map_type_key_type(type) : duckdb_list_type_child_type(type));
        std::vector<duckdb_value> keys, values;
        if (map) {
            const LogicalType valueType(duckdb_map_type_value_type(type));
            for (idx_t i = 0; i < entry.length; ++i) {
                keys.push_back(
                    engineValue(duckdb_struct_vector_get_child(child, 0), childType.get(), entry.offset + i));
                values.push_back(
                    engineValue(duckdb_struct_vector_get_child(child, 1), valueType.get(), entry.offset + i));
            }
        } else {
            for (idx_t i = 0; i < entry.length; ++i)
                values.push_back(engineValue(child, childType.get(), entry.offset + i));
        }
        // The parent is made while the element values are still alive. They are raw handles that
        // the vectors do not free by themselves, so they are destroyed one by one afterwards.
        duckdb_value made = map ? duckdb_create_map_value(type, keys.data(), values.data(), entry.length)
                                : duckdb_create_list_value(childType.get(), values.data(), entry.length);
        for (duckdb_value &value : keys)
            duckdb_destroy_value(&value);
        for (duckdb_value &value : values)
            duckdb_destroy_value(&value);
        return made;
    }
    case DUCKDB_TYPE_ARRAY: {
        const idx_t size = duckdb_array_type_array_size(type);
        duckdb_vector child = duckdb_array_vector_get_child(vector);
        const LogicalType childType(duckdb_array_type_child_type(type));
        std::vector<duckdb_value> values;
        // Arrays have a fixed length, so no offsets are stored: with size 3, row 2 starts at
        // element 2 * 3 = 6 and covers 6, 7 and 8.
        for (idx_t i = 0; i < size; ++i)
            values.push_back(engineValue(child, childType.get(), index * size + i));
        duckdb_value made = duckdb_create_array_value(childType.get(), values.data(), size);
        for (duckdb_value &value : values)
            duckdb_destroy_value(&value);
        return made;
    }
    case DUCKDB_TYPE_STRUCT: {
        std::vector<duckdb_value> values;
        const idx_t count = duckdb_struct_type_child_count(type);
        // The fields are parallel vectors, so the same row index applies to each. A NULL field
        // becomes a NULL child value through the check at the start of the recursive call.
        for (idx_t i = 0; i < count; ++i) {
            const LogicalType childType(duckdb_struct_type_child_type(type, i));
            values.push_back(engineValue(duckdb_struct_vector_get_child(vector, i), childType.get(), index));
        }
        duckdb_value made = duckdb_create_struct_value(type, values.data());
        for (duckdb_value &value : values)
            duckdb_destroy_value(&value);
        return made;
    }
    case DUCKDB_TYPE_UNION: {
        // A struct of the member's tag and one child per member.
        const uint8_t tag = at<uint8_t>(duckdb_vector_get_data(duckdb_struct_vector_get_child(vector, 0)), index);
        const LogicalType memberType(duckdb_union_type_member_type(type, tag));
        // Child 0 is the tag, which shifts the members by one: tag 0 is read from child 1. Only
        // the tagged member is converted.
        duckdb_value member = engineValue(duckdb_struct_vector_get_child(vector, tag + 1), memberType.get(), index);
        duckdb_value made = duckdb_create_union_value(type, tag, member);
        duckdb_destroy_value(&member);
        return made;
    }
    // engineText() answers this with a null string; inside a nested value it shows as NULL.
    default: return duckdb_create_null_value();
    }
}

// The engine's spelling of a double, written here for speed: the shortest digits that read back as the
// value, in fixed form with at least one decimal for a decimal exponent from -4 to 15 ("10.0", "0.0001"),
// else as "1e+16", "1e-05", "1.5e-07"; "nan", "inf", "-inf". (A FLOAT in fixed form is written with the
// digits of its exact value, so the engine spells those.)
QString doubleText(double value) {
    // Non-finite values leave first, as the digit handling below expects a mantissa and an
    // exponent.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // One byte is kept back for the terminator, since to_chars() writes none and strchr() and
    // atoi() need it. Without a precision argument, to_chars() gives the fewest digits that read
    // back as the same value.
    char scientific[64];
    const std::to_chars_result written =
        std::to_chars(scientific, scientific + sizeof scientific - 1, value, std::chars_format::scientific);
    *written.ptr = '\0';
    const char *e = std::strchr(scientific, 'e');
    // 1234.5 is written as 1.2345e+03, so the exponent is 3; atoi() accepts the plus sign and the
    // leading zero.
    const int exponent = std::atoi(e + 1);
    if (exponent < -4 || exponent >= 16)
        return QString::fromLatin1(scientific, written.ptr - scientific);
    char digits[32];
    int count = 0;
    // Gathers the mantissa's digits without sign and point: 1.2345 leaves 12345 and a count of 5.
    // The shortest form of a double needs at most 17 digits, so the buffer suffices.
    for (const char *p = scientific; p < e; ++p)
        if (*p >= '0' && *p <= '9')
            digits[count++] = *p;
    char text[64];
    int n = 0;
    if (scientific[0] == '-')
        text[n++] = '-';
    // For 0.00015 the exponent is -4 and the digits are 15: after "0." come 4 - 1 = 3 zeros, then
    // 15.
    if (exponent < 0) {
        text[n++] = '0';
        text[n++] = '.';
        for (int i = 0; i < -exponent - 1; ++i)
            text[n++] = '0';
        for (int i = 0; i < count; ++i)
            text[n++] = digits[i];
    } else {
        // Exponent 3 means four digits before the point, so 12345 splits into 1234 and 5. Where
        // the digits run out, zeros fill the places: the value 10 has the single digit 1 and two
        // places.
        const int whole = exponent + 1;
        for (int i = 0; i < whole; ++i)
            text[n++] = i < count ? digits[i] : '0';
        text[n++] = '.';
        // No digit is left for the decimals, so a zero is added and 10 reads 10.0.
        if (count <= whole)
            text[n++] = '0';
        for (int i = whole; i < count; ++i)
            text[n++] = digits[i];
    }
    return QString::fromLatin1(text, n);
}

// A DECIMAL from its scaled whole number: every decimal of its scale, as the engine writes it.
QString decimalText(duckdb_hugeint whole, uint8_t scale) {
    // The lower half is unsigned, so widening it adds no sign bits that would overwrite the upper
    // half.
    const __int128 value = (static_cast<__int128>(whole.upper) << 64) | static_cast<__int128>(whole.lower);
    // Negated as unsigned, because the most negative 128-bit number has no positive counterpart in
    // the signed type.
    unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : value;
    // Room for the 39 digits of a 128-bit number with a point, a leading zero and a sign.
    char text[48];
    char *out = text + sizeof text; // written from the last digit back
    int written = 0;
    // The body runs at least once, so zero still gives a digit. It goes on past the last real
    // digit until the scale is filled: 5 with scale 2 writes 5, then 0 and the point, and the step
    // below puts a zero in front for 0.05. With scale 0 the count does not match and no point
    // appears.
    do {
        *--out = char('0' + int(magnitude % 10));
        magnitude /= 10;
        if (++written == scale)
            *--out = '.';
    } while (magnitude > 0 || written < scale);
    if (*out == '.')
        *--out = '0';
    if (value < 0)
        *--out = '-';
    return QString::fromLatin1(out, text + sizeof text - out);
}

// Fills the field from its last digit back, padding with zeros: 7 in width 2 gives 07. Higher
// digits that do not fit are dropped, so callers must pass a sufficient width and a value that is
// not negative. The returned pointer is where the next character goes; no terminator is written.
char *writeDigits(char *out, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        out[i] = char('0' + value % 10);
    return out + width;
}

// "HH:MM:SS", with the microseconds that are not zero after a point ("00:00:00.01").
char *writeTime(char *out, const duckdb_time_struct &t) {
    out = writeDigits(out, t.hour, 2);
    *out++ = ':';
    out = writeDigits(out, t.min, 2);
    *out++ = ':';
    out = writeDigits(out, t.sec, 2);
    if (t.micros > 0) {
        *out++ = '.';
        int micros = t.micros, width = 6;
        // Trims trailing zeros and shrinks the width with them, so leading zeros survive: 10000
        // becomes 1 with width 2 and prints as 01. The test for a positive count keeps zero out,
        // for which this loop would not end.
        while (micros % 10 == 0) {
            micros /= 10;
            --width;
        }
        out = writeDigits(out, micros, width);
    }
    return out;
}

// The engine's spelling of a date of the years 1 to 9999 ("2024-02-29"); null for others, which the
// engine spells itself.
char *writeDate(char *out, duckdb_date date) {
    // Infinite dates have no year, month and day, so they are turned away before the conversion.
    // Nothing has been written when null is returned, so the caller can simply take the other
    // route.
    if (!duckdb_is_finite_date(date))
        return nullptr;
    const duckdb_date_struct d = duckdb_from_date(date);
    if (d.year < 1 || d.year > 9999)
        return nullptr;
    out = writeDigits(out, d.year, 4);
    *out++ = '-';
    out = writeDigits(out, d.month, 2);
    *out++ = '-';
    return writeDigits(out, d.day, 2);
}

// The slower way, through a full engine value, for types and values without a hand-written form.
// The value and its text are separate allocations, so each is freed with its own function.
QString engineText(duckdb_vector vector, duckdb_logical_type type, idx_t index) {
    duckdb_value value = engineValue(vector, type, index);
    if (!value || duckdb_is_null_value(value)) { // a type the engine's C interface does not name (TIME_NS)
        duckdb_destroy_value(&value);
        return {};
    }
    char *text = duckdb_get_varchar(value);
    duckdb_destroy_value(&value);
    QString spelled = QString::fromUtf8(text);
    duckdb_free(text);
    return spelled;
}

} // namespace

// Takes ownership of raw. The order matters: names, types and counts are read first, then the
// chunks are fetched, and the result is destroyed last, as the calls before that need it alive.
Result::Result(duckdb_result raw) {
    const idx_t count = duckdb_column_count(&raw);
    columns_.reserve(static_cast<int>(count));
    for (idx_t i = 0; i < count; ++i) {
        ResultColumn column;
        column.name = QString::fromUtf8(duckdb_column_name(&raw, i));
        column.type = duckdb_column_type(&raw, i);
        // Kept in types_ and not freed here, because reading DECIMAL, ENUM and nested cells needs
        // it later; release() destroys it.
        duckdb_logical_type logical = duckdb_column_logical_type(&raw, i);
        column.typeName = logicalTypeName(logical);
        // Labels are fetched once per column, so an enum cell needs a list lookup rather than a
        // new engine string. Other columns get an empty list, which keeps the index into
        // enumLabels_ equal to the column number.
        QStringList labels;
        if (column.type == DUCKDB_TYPE_ENUM)
            for (uint32_t e = 0, size = duckdb_enum_dictionary_size(logical); e < size; ++e)
                labels.append(takeEngineText(duckdb_enum_dictionary_value(logical, e)));
        enumLabels_.push_back(labels);
        types_.push_back(logical);
        columns_.push_back(column);
    }
    rowsChanged_ = static_cast<qint64>(duckdb_rows_changed(&raw));
    // Told by the kind of result, not by the number of rows: a SELECT that finds nothing still
    // counts as returning rows.
    returnsRows_ = duckdb_result_return_type(raw) == DUCKDB_RESULT_TYPE_QUERY_RESULT;
    statementType_ = duckdb_result_statement_type(raw);
    // The chunks hold every value; the result itself is let go at once.
    while (duckdb_data_chunk chunk = duckdb_fetch_chunk(raw)) {
        const auto size = static_cast<qint64>(duckdb_data_chunk_get_size(chunk));
        // An empty chunk is freed and skipped, so the starts rise strictly and each stands for a
        // chunk with rows. Chunks of 2048, 2048 and 10 rows give starts 0, 2048 and 4096, and
        // rows_ ends at 4106.
        if (size == 0) {
            duckdb_destroy_data_chunk(&chunk);
            continue;
        }
        chunkStarts_.push_back(rows_);
        chunks_.push_back(chunk);
        rows_ += size;
    }
    duckdb_destroy_result(&raw);
}

Result::~Result() { release(); }

// The containers are still empty when the assignment runs, so its release() has nothing to free.
Result::Result(Result &&other) noexcept { *this = std::move(other); }

Result &Result::operator=(Result &&other) noexcept {
    // Self-assignment must do nothing, as release() would free the very chunks that are to be
    // kept.
    if (this != &other) {
        release();
        // Exchanging with empty containers leaves other owning nothing, so its destructor does not
        // free handles that now belong here. Its row count becomes 0, so a cell read from it
        // answers NULL.
        chunks_ = std::exchange(other.chunks_, {});
        chunkStarts_ = std::exchange(other.chunkStarts_, {});
        types_ = std::exchange(other.types_, {});
        enumLabels_ = std::exchange(other.enumLabels_, {});
        columns_ = std::exchange(other.columns_, {});
        rows_ = std::exchange(other.rows_, 0);
        rowsChanged_ = other.rowsChanged_;
        returnsRows_ = other.returnsRows_;
        statementType_ = other.statementType_;
        // The remembered chunk referred to the data just released, so the search starts afresh.
        lastChunk_ = 0;
    }
    return *this;
}

// Leaves rows_ and chunkStarts_ as they are although the chunks behind them are gone. A caller
// must therefore replace them, as the assignment does, or be the destructor.
void Result::release() {
    for (duckdb_data_chunk &chunk : chunks_)
        duckdb_destroy_data_chunk(&chunk);
    for (duckdb_logical_type &type : types_)
        duckdb_destroy_logical_type(&type);
    chunks_.clear();
    types_.clear();
}

// The pointers returned lead into a held chunk, so they are good only until this Result is
// destroyed, moved from or assigned to.
Result::Cell Result::cell(qint64 row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_.size())
        return {nullptr, nullptr, 0}; // reads as NULL, as the engine's row functions answered
    // A hint from an earlier read, which spares reads within the same chunk the search. It is
    // checked before use, so a value stored by another thread costs a search at most, and relaxed
    // order is enough.
    size_t chunk = lastChunk_.load(std::memory_order_relaxed);
    chunk = chunk < chunks_.size() ? chunk : 0;
    // The last chunk has no next start to compare with; rows past its end were already turned away
    // by the test against rows_.
    const auto inChunk = [&](size_t i) {
        return row >= chunkStarts_[i] && (i + 1 == chunkStarts_.size() || row < chunkStarts_[i + 1]);
    };
    if (!inChunk(chunk)) {
        // upper_bound() finds the first start after row, and the chunk before it holds the row.
        // With starts 0, 2048 and 4096, row 3000 finds position 2, hence chunk 1, and its index
        // there is 3000 - 2048 = 952.
        chunk = size_t(std::upper_bound(chunkStarts_.begin(), chunkStarts_.end(), row) - chunkStarts_.begin()) - 1;
        lastChunk_.store(chunk, std::memory_order_relaxed);
    }
    duckdb_vector vector = duckdb_data_chunk_get_vector(chunks_[chunk], static_cast<idx_t>(column));
    return {vector, duckdb_vector_get_data(vector), static_cast<idx_t>(row - chunkStarts_[chunk])};
}

bool Result::isNull(qint64 row, int column) const {
    const Cell c = cell(row, column);
    return !validAt(c.vector, c.index);
}

QString Result::text(qint64 row, int column) const {
    const Cell c = cell(row, column);
    // A column out of range ends here too, since its cell has no vector, so columns_.at() below
    // gets a valid column.
    if (!validAt(c.vector, c.index))
        return {};
    switch (columns_.at(column).type) {
    case DUCKDB_TYPE_VARCHAR: {
        // Up to a NUL character, as the engine's row functions gave it: SQL text ends at a NUL, and names
        // read here go into SQL (a CSV header holding one imports under the name before it).
        duckdb_string_t text = at<duckdb_string_t>(c.data, c.index);
        // A short string lies inside the local variable text, so bytes may point into it, and text
        // has to outlive the conversion.
        const char *bytes = duckdb_string_t_data(&text);
        const uint32_t length = duckdb_string_t_length(text);
        const void *nul = std::memchr(bytes, '\0', length);
        return QString::fromUtf8(bytes, nul ? static_cast<const char *>(nul) - bytes : qsizetype(length));
    }
    case DUCKDB_TYPE_ENUM: {
        const QStringList &labels = enumLabels_[size_t(column)];
        const uint64_t index = enumIndexAt(c.data, c.index, types_[size_t(column)]);
        return index < uint64_t(labels.size()) ? labels.at(qsizetype(index)) : QString();
    }
    case DUCKDB_TYPE_BOOLEAN: return at<bool>(c.data, c.index) ? QStringLiteral("true") : QStringLiteral("false");
    case DUCKDB_TYPE_TINYINT: return QString::number(at<int8_t>(c.data, c.index));
    case DUCKDB_TYPE_SMALLINT: return QString::number(at<int16_t>(c.data, c.index));
    case DUCKDB_TYPE_INTEGER: return QString::number(at<int32_t>(c.data, c.index));
    case DUCKDB_TYPE_BIGINT: return QString::number(at<int64_t>(c.data, c.index));
    case DUCKDB_TYPE_UTINYINT: return QString::number(at<uint8_t>(c.data, c.index));
    case DUCKDB_TYPE_USMALLINT: return QString::number(at<uint16_t>(c.data, c.index));
    case DUCKDB_TYPE_UINTEGER: return QString::number(at<uint32_t>(c.data, c.index));
    case DUCKDB_TYPE_UBIGINT: return QString::number(at<uint64_t>(c.data, c.index));
    case DUCKDB_TYPE_DOUBLE: return doubleText(at<double>(c.data, c.index));
    case DUCKDB_TYPE_DECIMAL: {
        const duckdb_decimal decimal = decimalAt(c.data, c.index, types_[size_t(column)]);
        return decimalText(decimal.value, decimal.scale);
    }
    case DUCKDB_TYPE_DATE: {
        char text[16];
        // When writeDate() declines, the switch is left and the engine spells the date.
        if (const char *end = writeDate(text, at<duckdb_date>(c.data, c.index)))
            return QString::fromLatin1(text, end - text);
        break;
    }
    case DUCKDB_TYPE_TIME: {
        char text[24];
        const char *end = writeTime(text, duckdb_from_time(at<duckdb_time>(c.data, c.index)));
        return QString::fromLatin1(text, end - text);
    }
    case DUCKDB_TYPE_TIMESTAMP: {
        const duckdb_timestamp stamp = at<duckdb_timestamp>(c.data, c.index);
        // Infinity has no date and time parts to split into, so it is left to the engine.
        if (!duckdb_is_finite_timestamp(stamp))
            break;
        const duckdb_timestamp_struct parts = duckdb_from_timestamp(stamp);
        // Ten characters of date, a space and at most fifteen of time, as in 2024-02-29
        // 12:30:00.000001, take 26 of these 40.
        char text[40];
        if (char *end = writeDate(text, duckdb_to_date(parts.date))) {
            *end++ = ' ';
            end = writeTime(end, parts.time);
            return QString::fromLatin1(text, end - text);
        }
        break;
    }
    default: break;
    }
    // Reached by FLOAT, 128-bit integers, intervals, UUIDs, zoned times and nested types, among
    // others, and by the dates and timestamps that left the switch above.
    return engineText(c.vector, types_[size_t(column)], c.index);
}

QVariant Result::value(qint64 row, int column) const {
    const Cell c = cell(row, column);
    if (!validAt(c.vector, c.index))
        return {};
    const void *data = c.data;
    const idx_t i = c.index;
    switch (columns_.at(column).type) {
    case DUCKDB_TYPE_BOOLEAN: return at<bool>(data, i);
    // Signed integers, and unsigned ones of up to 32 bits, widen to qint64 without loss, so
    // callers need not tell the column widths apart.
    case DUCKDB_TYPE_TINYINT: return QVariant::fromValue<qint64>(at<int8_t>(data, i));
    case DUCKDB_TYPE_SMALLINT: return QVariant::fromValue<qint64>(at<int16_t>(data, i));
    case DUCKDB_TYPE_INTEGER: return QVariant::fromValue<qint64>(at<int32_t>(data, i));
    case DUCKDB_TYPE_BIGINT: return QVariant::fromValue<qint64>(at<int64_t>(data, i));
    case DUCKDB_TYPE_UTINYINT: return QVariant::fromValue<qint64>(at<uint8_t>(data, i));
    case DUCKDB_TYPE_USMALLINT: return QVariant::fromValue<qint64>(at<uint16_t>(data, i));
    case DUCKDB_TYPE_UINTEGER: return QVariant::fromValue<qint64>(at<uint32_t>(data, i));
    // Kept unsigned, since values above 9223372036854775807 would turn negative in a qint64.
    case DUCKDB_TYPE_UBIGINT: return QVariant::fromValue<quint64>(at<uint64_t>(data, i));
    // A double is exact for whole numbers only up to 2^53, so larger ones may be rounded here;
    // text() keeps every digit.
    case DUCKDB_TYPE_HUGEINT: return duckdb_hugeint_to_double(at<duckdb_hugeint>(data, i));
    case DUCKDB_TYPE_UHUGEINT: return duckdb_uhugeint_to_double(at<duckdb_uhugeint>(data, i));
    case DUCKDB_TYPE_FLOAT: return double(at<float>(data, i));
    case DUCKDB_TYPE_DOUBLE: return at<double>(data, i);
    case DUCKDB_TYPE_DECIMAL: return decimalDouble(data, i, types_[size_t(column)]);
    case DUCKDB_TYPE_VARCHAR:
    // Goes through text(), so a string is cut at a NUL here as well.
    case DUCKDB_TYPE_ENUM: return text(row, column);
    case DUCKDB_TYPE_BLOB: return bytesAt(data, i);
    case DUCKDB_TYPE_DATE: {
        duckdb_date_struct d = duckdb_from_date(at<duckdb_date>(data, i));
        return QDate(d.year, d.month, d.day);
    }
    case DUCKDB_TYPE_TIME: {
        duckdb_time_struct t = duckdb_from_time(at<duckdb_time>(data, i));
        // QTime holds milliseconds, so 1999 microseconds become 1 ms; text() keeps the full
        // fraction.
        return QTime(t.hour, t.min, t.sec, t.micros / 1000);
    }
    case DUCKDB_TYPE_TIMESTAMP:
    case DUCKDB_TYPE_TIMESTAMP_TZ: return fromEpochMicros(at<duckdb_timestamp>(data, i).micros);
    // The remaining types become strings: UUID, INTERVAL and nested values, but also TIMESTAMP_S,
    // TIMESTAMP_MS and TIMESTAMP_NS, which do not come out as a QDateTime.
    default: return text(row, column);
    }
}

// Gives one entry per column, in column order, with an invalid QVariant for a NULL. A row outside
// the result still yields a list of full length, with invalid entries throughout.
QVector<QVariant> Result::row(qint64 row) const {
    QVector<QVariant> values;
    values.reserve(columns_.size());
    for (int c = 0; c < columns_.size(); ++c)
        values.push_back(value(row, c));
    return values;
}

} // namespace kto
