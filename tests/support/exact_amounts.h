#pragma once

#include "project/duckdb_manager.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto::testing {

// Amounts every import must store digit for digit: 16, 18, 19, 20, 30 and 38 digits, each row one amount with 2
// decimals and one with 3. A run of 9s is the worst case for a trip through a double (9999999999999999.99 comes
// back as 10000000000000000.00), and the negative rows are all 9s.
struct ExactAmountRow {
    int id;
    QString two;   // 2 decimals
    QString three; // 3 decimals
};

inline QString exactAmountText(int digits, int decimals, bool negative) {
    QString text = negative ? QString(digits, QLatin1Char('9'))
                            : QStringLiteral("1234567890123456789012345678901234567890").left(digits);
    text.insert(digits - decimals, QLatin1Char('.'));
    return negative ? QStringLiteral("-") + text : text;
}

inline QList<ExactAmountRow> exactAmountRows() {
    QList<ExactAmountRow> rows;
    for (int digits : {16, 18, 19, 20, 30, 38})
        for (bool negative : {false, true})
            rows.append(
                {int(rows.size()) + 1, exactAmountText(digits, 2, negative), exactAmountText(digits, 3, negative)});
    return rows;
}

// The rows as "id|two|three", as exactAmountsStored reads them back.
inline QStringList exactAmountLines() {
    QStringList lines;
    for (const ExactAmountRow &row : exactAmountRows())
        lines.append(QString::number(row.id) + QLatin1Char('|') + row.two + QLatin1Char('|') + row.three);
    return lines;
}

// The same rows as a delimited text file with the header "id,two,three".
inline QString exactAmountsCsv() {
    return QStringLiteral("id,two,three\n") +
           exactAmountLines().join(QLatin1Char('\n')).replace(QLatin1Char('|'), QLatin1Char(',')) + QLatin1Char('\n');
}

// The rows of `table` (columns id, two, three) as "id|two|three", each amount as the engine's own text.
inline QStringList exactAmountsStored(DuckDbManager &manager, const QString &table) {
    QStringList lines;
    for (const ResultRow &row : manager.query(
             QStringLiteral("SELECT CAST(id AS BIGINT)::VARCHAR || '|' || coalesce(two::VARCHAR, 'NULL') || "
                            "'|' || coalesce(three::VARCHAR, 'NULL') FROM main.\"%1\" ORDER BY CAST(id AS BIGINT)")
                 .arg(table)))
        lines.append(row.values().first().toString());
    return lines;
}

} // namespace kto::testing
