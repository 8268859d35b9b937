#pragma once

#include "acl/acl_data_file.h"

#include <QString>

namespace kto {

// The wall-clock text "yyyy-MM-dd HH:mm:ss[.ffffff]" of a decoded date-time.
QString aclLocalTimestampText(qint64 micros);
// One decoded value as an SQL literal: NULL, digits, the shortest exact number text, a TIMESTAMP literal
// or a string literal (NUL removed, quotes doubled). Non-finite numbers are cast from their names.
QString aclCellSqlLiteral(const AclCell &cell);

} // namespace kto
