#include "acl/acl_data_file.h"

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

QVariant AclDataFile::variant(const AclCell &cell) const {
    switch (cell.kind) {
    case AclCell::Kind::null:
        return {};
    case AclCell::Kind::text:
        return text(cell);
    case AclCell::Kind::integer:
        return cell.integer;
    case AclCell::Kind::real:
        return cell.real;
    case AclCell::Kind::dateTime:
        return dateTime(cell);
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
