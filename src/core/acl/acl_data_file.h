#pragma once

// The decoded records of an ACL data file. Values are kept as compact cells over the file's own bytes,
// so decoding a large file costs one pass and no allocation per value; the record view turns a cell
// into a QVariant when a caller asks for one.

#include "model/acl_field.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>
#include <stdexcept>
#include <memory>
#include <vector>

namespace kto {

// One decoded value. Text is Latin-1 (the data files hold one character per byte) and lies in one of
// the file's byte stores: store 0 holds the bytes read from the data file, the others the bytes the
// decoder produced. Left uninitialised by default so a large result is allocated without being written
// twice; the factories below set every member that matters.
struct AclCell {
    enum class Kind : quint8 { null, text, integer, real, dateTime };
    Kind kind;
    quint16 store;  // text: 0 the read bytes, n the produced store n - 1
    quint32 length; // text length in bytes
    union {
        qint64 offset; // text
        qint64 integer;
        double real;
        qint64 localMicros; // date-time: microseconds since 1970-01-01 00:00 of the local wall clock
    };

    static AclCell makeNull() { return AclCell{Kind::null, 0, 0, {0}}; }
    static AclCell makeText(quint16 store, qint64 offset, quint32 length) {
        return AclCell{Kind::text, store, length, {offset}};
    }
    static AclCell makeInteger(qint64 v) { return AclCell{Kind::integer, 0, 0, {v}}; }
    static AclCell makeReal(double v) {
        AclCell c{Kind::real, 0, 0, {0}};
        c.real = v;
        return c;
    }
    static AclCell makeDateTime(qint64 micros) { return AclCell{Kind::dateTime, 0, 0, {micros}}; }
};

// Memory for many cells that is neither zeroed nor constructed on allocation, and asks the system for
// large pages when it is large.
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
    QStringList warnings;

    QStringList fieldNames() const;
    qsizetype recordCount() const { return fields.isEmpty() ? 0 : qsizetype(cells.size()) / fields.size(); }
    AclDataRecord record(qsizetype row) const { return AclDataRecord(*this, row); }

    const AclCell &cell(qsizetype row, qsizetype field) const { return cells[size_t(row * fields.size() + field)]; }
    QString text(const AclCell &cell) const {
        return QString::fromLatin1(storeOf(cell).constData() + cell.offset, cell.length);
    }
    // The Latin-1 bytes of a text cell.
    QByteArrayView textBytes(const AclCell &cell) const {
        return QByteArrayView(storeOf(cell).constData() + cell.offset, cell.length);
    }
    static QDateTime dateTime(const AclCell &cell);
    QVariant variant(const AclCell &cell) const;

    // Storage, filled by the decoder.
    std::vector<AclCell, AclLargeAllocator<AclCell>> cells; // row-major
    // The bytes read from the data file; for a large file raw memory that `readOwner` keeps, so copy
    // text out of it (text()) rather than holding on to the array itself.
    QByteArray read;
    std::shared_ptr<const void> readOwner;
    QList<QByteArray> produced;

private:
    const QByteArray &storeOf(const AclCell &cell) const {
        return cell.store == 0 ? read : produced.at(cell.store - 1);
    }
};

// Thrown when a decode or an ACL table import is cancelled; callers that catch errors around either
// throw it on unchanged.
class AclImportCanceledException : public std::runtime_error {
public:
    AclImportCanceledException() : std::runtime_error("Import canceled by user") {}
};

} // namespace kto
