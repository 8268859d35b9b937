#pragma once

#include <QString>
#include <QVariant>
#include <optional>

namespace kto {

// A column's decimals as its type text gives them: the scale of DECIMAL(18,2), 2 for a bare DECIMAL, 0 for
// the integer types; none for NUMERIC(p,s)-style ACL texts, INTERVAL, DOUBLE, text and dates.
std::optional<int> inferViewerDecimalsFromType(const QString &typeText);
// Whether the column is numeric for right alignment (never an INTERVAL).
bool isViewerNumericType(const QString &typeText);
// A cell as the grid writes it: empty for NULL, dates as yyyy-MM-dd, date-times without a midnight time
// and without fractions of a second, numbers with the column's decimals, anything else as its text.
QString formatViewerCell(const QVariant &value, std::optional<int> decimals);

} // namespace kto
