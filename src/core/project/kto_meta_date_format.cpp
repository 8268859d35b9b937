#include "project/kto_meta_date_format.h"

#include "project/iso_date_time.h"

#include <QDateTime>

namespace kto {

namespace {

QString display(const QDateTime &time) {
    const QDateTime local = time.toLocalTime();
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

} // namespace

QString formatKtoMetaDateTime(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return QStringLiteral("N/A");
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return display(value.toDateTime());
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return QStringLiteral("N/A");
    if (const auto parsed = parseIsoDateTime(text))
        return display(*parsed);
    return text.left(16);
}

} // namespace kto
