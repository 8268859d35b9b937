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
#include <vector>

namespace kto {

// One decoded value. Text is Latin-1 (the data files hold one character per byte) and lies in one of
// the file's two byte stores: the bytes read from the data file, or the bytes the decoder produced.
struct AclCell {
    enum class Kind : quint8 { null, text, integer, real, dateTime };
    Kind kind = Kind::null;
    bool produced = false; // text in the produced store rather than the read bytes
    quint32 length = 0;    // text length in bytes
    union {
        qint64 offset = 0; // text
        qint64 integer;
        double real;
        qint64 localMicros; // date-time: microseconds since 1970-01-01 00:00 of the local wall clock
    };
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
        const QByteArray &store = cell.produced ? produced : read;
        return QString::fromLatin1(store.constData() + cell.offset, cell.length);
    }
    // The Latin-1 bytes of a text cell.
    QByteArrayView textBytes(const AclCell &cell) const {
        const QByteArray &store = cell.produced ? produced : read;
        return QByteArrayView(store.constData() + cell.offset, cell.length);
    }
    static QDateTime dateTime(const AclCell &cell);
    QVariant variant(const AclCell &cell) const;

    // Storage, filled by the decoder.
    std::vector<AclCell> cells; // row-major
    QByteArray read;
    QByteArray produced;
};

// Thrown when a decode or an ACL table import is cancelled; callers that catch errors around either
// throw it on unchanged.
class AclImportCanceledException : public std::runtime_error {
public:
    AclImportCanceledException() : std::runtime_error("Import canceled by user") {}
};

} // namespace kto
