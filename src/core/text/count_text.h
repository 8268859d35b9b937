#pragma once

#include <QString>

namespace kto {

// A count as messages write it, with "," between groups of three digits: 16,384.
QString groupedCount(qint64 count);
// The word a count of things takes: `one` for 1 ("1 row"), `many` for any other count ("0 rows", "2 rows").
QString countedWord(qint64 count, const QString &one, const QString &many);
// "1 row", "2 rows", "0 rows": the count as given and its word.
QString rowsText(qint64 count);
QString rowsText(const QString &countText, qint64 count);

} // namespace kto
