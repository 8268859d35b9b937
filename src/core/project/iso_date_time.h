#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace kto {

// An ISO-8601 date or date-time: year-month-day with or without hyphens, an optional time after "T" or a
// space, an optional zone ("Z" or an offset). Without a zone the time is local.
std::optional<QDateTime> parseIsoDateTime(const QString &text);

// A decimal floating-point number (optional sign, digits with an optional point, optional exponent).
std::optional<double> parseDecimalNumber(const QString &text);

} // namespace kto
