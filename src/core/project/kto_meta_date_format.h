#pragma once

#include <QVariant>

namespace kto {

// A kto_meta timestamp in local time as year-MM-dd HH:mm; "N/A" when missing or blank. An engine value
// carries its zone; a text without a zone is taken as local already. An unreadable text is shown as it is,
// cut to 16 characters.
QString formatKtoMetaDateTime(const QVariant &value);

} // namespace kto
