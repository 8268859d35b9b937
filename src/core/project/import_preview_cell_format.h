#pragma once

#include "text/text_date_format.h"

#include <QDateTime>
#include <QVariant>
#include <optional>

namespace kto {

// A cell of an import preview shown as its column will import: kind "numeric" as fixed-point with the
// decimals (2 when none), "date" as YYYY-MM-DD, "datetime" as YYYY-MM-DD HH:MM:SS (the date alone at
// midnight), each by the column's format when it has one, else by the common forms. Any other kind, and a
// text no rule reads, is shown unchanged.
QString formatImportPreviewCell(const QString &raw, std::optional<TextDateFormat> dateFormat,
                                std::optional<TextDateTimeFormat> dateTimeFormat, std::optional<int> decimals,
                                const QString &kind);

// A grid cell of a numeric column: fixed-point with the decimals (clamped to 0 to 8), an exact half rounding
// away from zero; a text that is no number is shown as it is.
QString formatNumericCellDisplay(const QVariant &value, int decimals);
// An Excel serial (1 <= n < 1,000,000; commas ignored) as a date-time: whole days after 1899-12-30, the
// fraction as the time of day to the microsecond.
std::optional<QDateTime> parseExcelSerialToDateTime(const QString &text);
// A number in fixed-point notation as the grids show it.
QString formatFixedPoint(double value, int decimals);

} // namespace kto
