#include "alteryx/alteryx_text_input_loader.h"

#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"

namespace kto {

namespace {

// A typed cell that did not read as its type arrived as NULL: the filled cells the table lost.
void countUnreadCells(DuckDbManager &manager, const AlteryxTextInputStatement &statement, QStringList &warnings) {
    for (const AlteryxTextInputTable::TypedColumn &column : statement.typedColumns) {
        if (column.filledCells == 0)
            continue;
        const ResultRows rows = manager.query(QStringLiteral("SELECT count(") + quoteFieldName(column.name) +
                                              QStringLiteral(") FROM ") + quoteTableName(statement.tableName));
        const int read = rows.isEmpty() ? 0 : rows.first().values().value(0).toInt();
        if (const int lost = column.filledCells - read; lost > 0)
            warnings.append(QStringLiteral("%1: %2 value%3 of %4 did not read as %5 and %6 empty (NULL)")
                                .arg(statement.tableName)
                                .arg(lost)
                                .arg(lost == 1 ? "" : "s", column.name, column.alteryxType, lost == 1 ? "is" : "are"));
    }
}

} // namespace

AlteryxTextInputLoad createAlteryxTextInputTables(DuckDbManager &manager,
                                                  const QList<AlteryxTextInputStatement> &statements) {
    AlteryxTextInputLoad load;
    for (const AlteryxTextInputStatement &statement : statements) {
        try {
            manager.execute(statement.sql);
            ++load.created;
            countUnreadCells(manager, statement, load.warnings);
        } catch (const std::exception &error) {
            load.failures.append(statement.tableName + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    return load;
}

} // namespace kto
