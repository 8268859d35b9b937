#include "project/database_contents.h"

#include "engine/database.h"
#include "text/count_text.h"
#include "text/sql_text.h"

#include <QStringList>

namespace kto {

DatabaseContents databaseContents(Connection &conn, const QString &database) {
    DatabaseContents contents;
    const QString literal = duckDbSqlStringLiteral(database);
    const Result tables = conn.query(QStringLiteral("SELECT schema_name, table_name FROM duckdb_tables() WHERE "
                                                    "database_name = ") +
                                     literal);
    for (qint64 row = 0; row < tables.rowCount(); ++row) {
        const QString schema = tables.value(row, 0).toString();
        const QString table = tables.value(row, 1).toString();
        const Result sums =
            conn.query(QStringLiteral("SELECT count(*)::VARCHAR || ' ' || coalesce(sum(hash(t)::HUGEINT), 0)"
                                      "::VARCHAR FROM ") +
                       sqlQuoteIdentifier(database) + QLatin1Char('.') + sqlQuoteIdentifier(schema) + QLatin1Char('.') +
                       sqlQuoteIdentifier(table) + QStringLiteral(" t"));
        contents.insert(QStringLiteral("table ") + schema + QLatin1Char('.') + table, sums.value(0, 0).toString());
    }
    const Result others = conn.query(
        QStringLiteral(
            "SELECT 'view ' || schema_name || '.' || view_name FROM duckdb_views() WHERE database_name = %1 "
            "AND NOT internal UNION ALL SELECT 'index ' || schema_name || '.' || index_name FROM "
            "duckdb_indexes() WHERE database_name = %1 UNION ALL SELECT 'sequence ' || schema_name || '.' || "
            "sequence_name FROM duckdb_sequences() WHERE database_name = %1 UNION ALL SELECT 'macro ' || "
            "schema_name || '.' || function_name FROM duckdb_functions() WHERE database_name = %1 AND NOT "
            "internal UNION ALL SELECT 'type ' || schema_name || '.' || type_name FROM duckdb_types() WHERE "
            "database_name = %1 AND NOT internal")
            .arg(literal));
    for (qint64 row = 0; row < others.rowCount(); ++row)
        contents.insert(others.value(row, 0).toString(), {});
    return contents;
}

QString firstContentsDifference(const DatabaseContents &original, const DatabaseContents &copy) {
    for (auto it = original.cbegin(); it != original.cend(); ++it)
        if (!copy.contains(it.key()) || copy.value(it.key()) != it.value())
            return it.key() + QStringLiteral(" differs in the copy");
    for (auto it = copy.cbegin(); it != copy.cend(); ++it)
        if (!original.contains(it.key()))
            return it.key() + QStringLiteral(" was not in the original");
    return {};
}

namespace {

// "table main.w1" as "the table w1", "view s.v" as "the view s.v".
std::pair<QString, QString> kindAndName(const QString &key) {
    const qsizetype blank = key.indexOf(QLatin1Char(' '));
    QString name = key.mid(blank + 1);
    if (name.startsWith(QLatin1String("main.")))
        name = name.mid(5);
    return {key.left(blank), name};
}

QString rowsOf(const QString &sums) {
    const qint64 rows = sums.section(QLatin1Char(' '), 0, 0).toLongLong();
    return groupedCount(rows) + (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

} // namespace

QString contentsAddedText(const DatabaseContents &before, const DatabaseContents &after) {
    QStringList parts;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto [kind, name] = kindAndName(it.key());
        if (!before.contains(it.key()))
            parts << QStringLiteral("the new %1 %2").arg(kind, name) +
                         (kind == QLatin1String("table") ? QStringLiteral(" (") + rowsOf(it.value()) + ')' : QString());
        else if (before.value(it.key()) != it.value())
            parts << QStringLiteral("changes to the %1 %2 (%3, %4 before)")
                         .arg(kind, name, rowsOf(it.value()), rowsOf(before.value(it.key())));
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key())) {
            const auto [kind, name] = kindAndName(it.key());
            parts << QStringLiteral("the removal of the %1 %2").arg(kind, name);
        }
    // A log of a long session can change hundreds of tables: the first few say what kind of work it was.
    constexpr qsizetype shown = 8;
    if (parts.size() > shown) {
        const qsizetype more = parts.size() - shown;
        parts.resize(shown);
        parts << QStringLiteral("and %1 more").arg(groupedCount(more));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace kto
