#include "acl/acl_data_file.h"

#include "text/count_text.h"

#include <algorithm>
#include <new>
#include <sys/mman.h>

namespace kto {

namespace {
constexpr size_t kLargePage = size_t(2) << 20;
}

void *allocateLargeBlock(size_t bytes) {
    if (bytes < kLargePage)
        return ::operator new(bytes);
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void releaseLargeBlock(void *p, size_t bytes) noexcept {
    if (bytes < kLargePage)
        ::operator delete(p);
    else
        munmap(p, bytes);
}

AclTextArena::~AclTextArena() {
    if (data_)
        releaseLargeBlock(data_, size_t(capacity_));
}

void AclTextArena::reserve(qint64 bytes) {
    if (bytes <= capacity_)
        return;
    char *grown = static_cast<char *>(allocateLargeBlock(size_t(bytes)));
    if (data_) {
        std::memcpy(grown, data_, size_t(size_));
        releaseLargeBlock(data_, size_t(capacity_));
    }
    data_ = grown;
    capacity_ = bytes;
}

void AclCellColumns::allocate(qsizetype fields, qint64 count, int parts, int arenaCount) {
    fieldCount = fields;
    capacity = count;
    block.clear();
    block.resize(size_t(fields * count + (fields * count + 7) / 8));
    arenas.clear();
    arenas.resize(size_t(std::max(arenaCount, 1)));
    parts = std::max(parts, 1);
    arenaOfPart.assign(size_t(parts), 0);
    partKinds.assign(size_t(parts) * size_t(fields), kNoKindYet);
    rows = count;
    partRows = std::max<qint64>(1, (count + parts - 1) / parts);
}

quint64 AclCellColumns::longTextPlace(AclTextArena &arena, const char *bytes, qint64 size) {
    const qint64 at = arena.append(reinterpret_cast<const char *>(&size), sizeof size);
    arena.append(bytes, size);
    return quint64(at) << 24 | kLongText;
}

void AclCellColumns::grow(qint64 count) {
    if (count <= capacity)
        return;
    AclCellColumns grown;
    grown.fieldCount = fieldCount;
    grown.capacity = std::max(count, 2 * capacity);
    grown.block.resize(size_t(fieldCount * grown.capacity + (fieldCount * grown.capacity + 7) / 8));
    for (qsizetype f = 0; f < fieldCount; ++f) {
        std::copy_n(values(f), rows, grown.values(f));
        std::copy_n(kinds(f), rows, grown.kinds(f));
    }
    block.swap(grown.block);
    capacity = grown.capacity;
}

void AclCellColumns::spellOutKinds() {
    for (size_t part = 0; part < arenaOfPart.size(); ++part)
        for (qsizetype f = 0; f < fieldCount; ++f) {
            quint8 &shared = partKinds[part * size_t(fieldCount) + size_t(f)];
            const qint64 from = std::min<qint64>(rows, qint64(part) * partRows);
            const qint64 to = part + 1 == arenaOfPart.size() ? rows : std::min<qint64>(rows, from + partRows);
            if (shared != kMixedKinds && shared != kNoKindYet)
                std::fill(kinds(f) + from, kinds(f) + to, AclCell::Kind(shared));
            shared = kMixedKinds;
        }
}

AclCell AclCellColumns::cell(qint64 row, qsizetype field) const {
    const quint64 value = values(field)[row];
    const qint64 part = std::min<qint64>(row / partRows, qint64(arenaOfPart.size()) - 1);
    const quint8 shared = partKinds[size_t(part) * size_t(fieldCount) + size_t(field)];
    AclCell c;
    c.kind = shared == kMixedKinds ? kinds(field)[row] : AclCell::Kind(shared);
    if (quint8(c.kind) & kInlineText) {
        c.textLength = quint8(c.kind) & ~kInlineText;
        c.kind = AclCell::Kind::text;
        c.textData = c.textLength == 0 ? "" : reinterpret_cast<const char *>(values(field) + row);
        return c;
    }
    if (!c.holdsText()) {
        std::memcpy(&c.integer, &value, sizeof value);
        return c;
    }
    const AclTextArena &arena = arenas[size_t(arenaOfPart[size_t(part)])];
    const qint64 at = qint64(value >> 24);
    c.textLength = qint64(value & kLongText);
    // An empty text still points at bytes, so it reads back as an empty string rather than a null one.
    c.textData = c.textLength == 0 ? "" : arena.data() + at;
    if (c.textLength == qint64(kLongText)) {
        std::memcpy(&c.textLength, c.textData, sizeof c.textLength);
        c.textData += sizeof c.textLength;
    }
    return c;
}

void AclDataFile::appendRecord(const QList<AclCell> &cells) {
    if (storage.fieldCount == 0)
        storage.allocate(fields.size(), 0, 1, 1);
    if (storage.fieldCount != cells.size())
        throw std::invalid_argument("a record needs one cell per field");
    storage.spellOutKinds();
    storage.grow(storage.rows + 1);
    for (qsizetype f = 0; f < cells.size(); ++f) {
        const AclCell &c = cells.at(f);
        quint64 value = 0;
        AclCell::Kind kind = c.kind;
        if (c.kind == AclCell::Kind::text && AclCellColumns::fitsInline(c.textLength)) {
            kind = AclCellColumns::inlineKind(c.textLength);
            value = AclCellColumns::inlineValue(c.textData, c.textLength);
        } else if (c.holdsText()) {
            value = AclCellColumns::textPlace(storage.arenas.back(), c.textData, c.textLength);
        } else {
            std::memcpy(&value, &c.integer, sizeof value);
        }
        storage.kinds(f)[storage.rows] = kind;
        storage.values(f)[storage.rows] = value;
    }
    ++storage.rows;
}

std::optional<QString> aclTrailingBytesNote(const AclDataFile &data) {
    if (data.trailingBytes <= 0)
        return std::nullopt;
    return QStringLiteral("the data file \"%1\" ends in %2 byte(s) that make no whole record of %3 bytes, which were "
                          "not imported (a record cut short); %4 whole record(s) were")
        .arg(data.fileName, groupedCount(data.trailingBytes), groupedCount(data.recordLength),
             groupedCount(data.totalRecords));
}

QStringList AclDataFile::fieldNames() const {
    QStringList names;
    names.reserve(fields.size());
    for (const AclField &field : fields)
        names.append(field.name());
    return names;
}

QDateTime AclDataFile::dateTime(const AclCell &cell) {
    const qint64 micros = cell.localMicros;
    const qint64 msecs = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const qint64 days = msecs >= 0 ? msecs / 86400000 : -((-msecs + 86399999) / 86400000);
    const qint64 inDay = msecs - days * 86400000;
    return QDateTime(QDate(1970, 1, 1).addDays(days), QTime::fromMSecsSinceStartOfDay(int(inDay)), Qt::LocalTime);
}

QVariant AclDataFile::variant(const AclCell &cell) {
    switch (cell.kind) {
    case AclCell::Kind::null: return {};
    case AclCell::Kind::text:
    case AclCell::Kind::decimal: return text(cell);
    case AclCell::Kind::integer: return cell.integer;
    case AclCell::Kind::real: return cell.real;
    case AclCell::Kind::dateTime: return dateTime(cell);
    }
    return {};
}

QVariant AclDataRecord::value(qsizetype fieldIndex) const {
    if (fieldIndex < 0 || fieldIndex >= file_->fields.size())
        return {};
    return file_->variant(file_->cell(row_, fieldIndex));
}

QVariant AclDataRecord::value(const QString &fieldName) const {
    for (qsizetype i = file_->fields.size() - 1; i >= 0; --i)
        if (file_->fields.at(i).name() == fieldName)
            return value(i);
    return {};
}

QList<QPair<QString, QVariant>> AclDataRecord::values() const {
    QList<QPair<QString, QVariant>> entries;
    for (qsizetype i = 0; i < file_->fields.size(); ++i) {
        const QString &name = file_->fields.at(i).name();
        const QVariant v = value(i);
        bool replaced = false;
        for (auto &entry : entries)
            if (entry.first == name) {
                entry.second = v;
                replaced = true;
                break;
            }
        if (!replaced)
            entries.append({name, v});
    }
    return entries;
}

QString AclDataRecord::toString() const {
    QStringList parts;
    for (const auto &[name, v] : values())
        parts.append(name + QStringLiteral(": ") + (v.isNull() ? QStringLiteral("null") : v.toString()));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace kto
