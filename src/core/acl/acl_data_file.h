#pragma once

// The decoded records of an ACL data file, kept by field: one kind byte and one 8-byte value per record
// for every field, texts in byte arenas. A large file thus decodes into a few long arrays written front
// to back, with no allocation per value; the record view turns a cell into a QVariant on request.

#include "model/task/acl_field.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kto {

// One decoded value as read back from the file. Text is Latin-1 (the data files hold one character per
// byte) and points into the file's storage, so it lives as long as the file and no record is added.
struct AclCell {
    // decimal: a number of more significant digits than a double holds, kept as its decimal text ("-12.50"),
    // in textData like a text.
    enum class Kind : quint8 { null, text, integer, real, dateTime, decimal };
    Kind kind = Kind::null;
    union {
        qint64 integer = 0;
        double real;
        qint64 localMicros; // date-time: microseconds since 1970-01-01 00:00 of the local wall clock
    };
    const char *textData = nullptr;
    qint64 textLength = 0;

    static AclCell makeNull() { return {}; }
    static AclCell makeText(const char *data, qint64 length) {
        AclCell c = of(Kind::text);
        c.textData = data;
        c.textLength = length;
        return c;
    }
    static AclCell makeInteger(qint64 v) { return of(Kind::integer, v); }
    static AclCell makeReal(double v) { return of(Kind::real, std::bit_cast<qint64>(v)); }
    static AclCell makeDateTime(qint64 micros) { return of(Kind::dateTime, micros); }
    static AclCell makeDecimal(const char *data, qint64 length) {
        AclCell c = makeText(data, length);
        c.kind = Kind::decimal;
        return c;
    }
    bool holdsText() const { return kind == Kind::text || kind == Kind::decimal; }

private:
    // The number's bits, the same 8 bytes for every kind.
    static AclCell of(Kind kind, qint64 bits = 0) {
        AclCell c;
        c.kind = kind;
        c.integer = bits;
        return c;
    }
};

// Memory that is neither zeroed nor constructed on allocation, and asks the system for large pages when
// it is large; pages never written are never faulted in.
void *allocateLargeBlock(size_t bytes);
void releaseLargeBlock(void *p, size_t bytes) noexcept;

template <typename T>
struct AclLargeAllocator {
    using value_type = T;
    AclLargeAllocator() = default;
    template <typename U>
    AclLargeAllocator(const AclLargeAllocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(allocateLargeBlock(n * sizeof(T))); }
    void deallocate(T *p, size_t n) noexcept { releaseLargeBlock(p, n * sizeof(T)); }
    template <typename U>
    void construct(U *) noexcept {}
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args) {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const AclLargeAllocator<U> &) const {
        return true;
    }
};

// Text bytes appended one after another; grows by doubling. Each on a cache line of its own, as
// threads side by side append to theirs.
class alignas(64) AclTextArena {
public:
    AclTextArena() = default;
    AclTextArena(const AclTextArena &) = delete;
    AclTextArena &operator=(const AclTextArena &) = delete;
    AclTextArena(AclTextArena &&other) noexcept { swap(other); }
    AclTextArena &operator=(AclTextArena &&other) noexcept {
        swap(other);
        return *this;
    }
    ~AclTextArena();

    void reserve(qint64 bytes);
    // Where the bytes went.
    qint64 append(const char *bytes, qint64 size) {
        if (size == 0)
            return size_;
        if (size_ + size > capacity_)
            reserve(std::max(capacity_ * 2, size_ + size));
        copy(data_ + size_, bytes, size);
        const qint64 at = size_;
        size_ += size;
        return at;
    }
    const char *data() const { return data_; }
    qint64 size() const { return size_; }

private:
    // Most texts are short: two overlapping fixed-size moves copy them without a call.
    static void copy(char *to, const char *from, qint64 n) {
        if (n >= 8 && n <= 16) {
            std::memcpy(to, from, 8);
            std::memcpy(to + n - 8, from + n - 8, 8);
        } else if (n > 16 && n <= 32) {
            std::memcpy(to, from, 16);
            std::memcpy(to + n - 16, from + n - 16, 16);
        } else if (n >= 4 && n < 8) {
            std::memcpy(to, from, 4);
            std::memcpy(to + n - 4, from + n - 4, 4);
        } else if (n < 4) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        } else {
            std::memcpy(to, from, size_t(n));
        }
    }
    void swap(AclTextArena &other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    char *data_ = nullptr;
    qint64 size_ = 0;
    qint64 capacity_ = 0;
};

// The values of every field, filled by the decoder. Records form consecutive parts, so that several
// threads can decode a part each; part p holds records [p * partRows, ...) and keeps its texts in
// arena arenaOfPart[p], the one of the thread that decoded it.
struct AclCellColumns {
    // One block for every field's values and then every field's kinds, `capacity` records each: a
    // large file's columns thus lie on large pages together, rather than each column faulted in 4 KB
    // at a time.
    std::vector<quint64, AclLargeAllocator<quint64>> block;
    qsizetype fieldCount = 0;
    qint64 capacity = 0;
    AclCell::Kind *kinds(qsizetype field) {
        return reinterpret_cast<AclCell::Kind *>(block.data() + fieldCount * capacity) + field * capacity;
    }
    const AclCell::Kind *kinds(qsizetype field) const { return const_cast<AclCellColumns *>(this)->kinds(field); }
    // The number's bits, or a text's place in its part's arena.
    quint64 *values(qsizetype field) { return block.data() + field * capacity; }
    const quint64 *values(qsizetype field) const { return block.data() + field * capacity; }
    std::vector<AclTextArena> arenas;
    std::vector<int> arenaOfPart;
    // For each part and field, the kind all its cells share, so that their kinds are never written;
    // kMixedKinds where they differ and the part's rows of kinds() hold them.
    static constexpr quint8 kNoKindYet = 0xFE;
    static constexpr quint8 kMixedKinds = 0xFF;
    std::vector<quint8> partKinds;
    qint64 rows = 0;
    qint64 partRows = 1;

    // Room for `rows` records of `fields` fields in `parts` parts, with `arenas` arenas; the values are
    // left unwritten and every part given the first arena.
    void allocate(qsizetype fields, qint64 rows, int parts, int arenas);
    // Room for at least `rows` records, keeping those there are.
    void grow(qint64 rows);
    // Writes out every part's shared kinds, so that kinds() holds every cell's.
    void spellOutKinds();

    // A text of up to 8 bytes is kept in its value, with a kind of its own that holds the length.
    static constexpr quint8 kInlineText = 0x10;
    static bool fitsInline(qint64 size) { return size <= 8; }
    static AclCell::Kind inlineKind(qint64 size) { return AclCell::Kind(kInlineText | quint8(size)); }
    // Assembled in a register: overlapping loads whose bytes agree where they overlap, so that OR-ing
    // them is exact (a store and reload through memory would stall).
    static quint64 inlineValue(const char *bytes, qint64 size) {
        if (size >= 4) {
            quint32 low, high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + size - 4, 4);
            return quint64(low) | quint64(high) << (8 * (size - 4));
        }
        if (size == 0)
            return 0;
        const auto at = [bytes](qint64 i) { return quint64(quint8(bytes[i])) << (8 * i); };
        return at(0) | at(size / 2) | at(size - 1);
    }
    // A longer text's place packs its arena offset above a 24-bit length; a longer text keeps its length in the
    // 8 bytes in front of it and the length bits all set.
    static constexpr quint64 kLongText = 0xFFFFFF;
    static quint64 textPlace(AclTextArena &arena, const char *bytes, qint64 size) {
        if (size < qint64(kLongText))
            return quint64(arena.append(bytes, size)) << 24 | quint64(size);
        return longTextPlace(arena, bytes, size);
    }
    static quint64 longTextPlace(AclTextArena &arena, const char *bytes, qint64 size);
    AclCell cell(qint64 row, qsizetype field) const;
};

class AclDataFile;

// One record: its values by field, in field order.
class AclDataRecord {
public:
    AclDataRecord(const AclDataFile &file, qsizetype row) : file_(&file), row_(row) {}
    // Null for a name that is no field; a repeated name gives the later field's value.
    QVariant value(const QString &fieldName) const;
    QVariant value(qsizetype fieldIndex) const;
    // One entry per distinct name, in the place of its first field, holding its last field's value.
    QList<QPair<QString, QVariant>> values() const;
    QString toString() const;

private:
    const AclDataFile *file_;
    qsizetype row_;
};

class AclDataFile {
public:
    QString fileName;
    QList<AclField> fields;
    qint64 totalRecords = 0;
    // Numbers that could not be read and were stored as NULL, with a few examples for the message.
    qint64 unreadableValues = 0;
    qint64 unreadableKeptAsWritten = 0; // of those, the dates kept as their text rather than NULL
    qint64 twoDigitYearDates = 0;       // dates written with two-digit years, given a century
    QStringList warnings;
    // Read as fixed-width records: their length, and the bytes after the last whole one, which no record holds.
    qint64 recordLength = 0;
    qint64 trailingBytes = 0;
    // Why the layout does not fit the file: a field that reaches past the end of its record, so that its bytes
    // would be the next record's. A viewer may show such records; an import refuses them.
    std::optional<QString> layoutMismatch;

    QStringList fieldNames() const;
    qsizetype recordCount() const { return fields.isEmpty() ? 0 : qsizetype(storage.rows); }
    AclDataRecord record(qsizetype row) const { return AclDataRecord(*this, row); }

    AclCell cell(qsizetype row, qsizetype field) const { return storage.cell(row, field); }
    static QString text(const AclCell &cell) { return QString::fromLatin1(cell.textData, cell.textLength); }
    // The Latin-1 bytes of a text cell.
    static QByteArrayView textBytes(const AclCell &cell) { return QByteArrayView(cell.textData, cell.textLength); }
    static QDateTime dateTime(const AclCell &cell);
    static QVariant variant(const AclCell &cell);

    // Adds one record of one cell per field; text is copied.
    void appendRecord(const QList<AclCell> &cells);

    AclCellColumns storage;
};

// What an import of the whole file leaves out and must say: the bytes after its last whole record. None when it
// ends with a whole record.
std::optional<QString> aclTrailingBytesNote(const AclDataFile &data);

// Thrown when a decode or an ACL table import is cancelled; callers that catch errors around either
// throw it on unchanged.
class AclImportCanceledException : public std::runtime_error {
public:
    AclImportCanceledException() : std::runtime_error("Import canceled by user") {}
};

} // namespace kto
