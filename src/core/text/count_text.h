#pragma once

#include <QString>

namespace kto {

// A count as messages write it, with "," between groups of three digits: 16,384.
QString groupedCount(qint64 count);

} // namespace kto
