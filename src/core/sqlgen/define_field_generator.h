#pragma once

#include "model/codecs/field_definition.h"
#include "sqlgen/task_sql_context.h"

namespace kto {

// Adds one computed column to the table flowing through the task (a copy of it after an Open Table, so the
// user's own table is never altered).
QString generateDefineFieldSql(const TaskSqlContext &context);

// The SQL expression of a formula, for the Define Field editor's check.
QString buildDefineFieldSqlExpression(const QList<FieldCondition> &conditions, const QStringList &fieldNames,
                                      const QString &formula, bool isConditional);

// One text of a basic or conditional field as the generated statement holds it: the default formula
// (condition 0), or the test or the value of condition `condition`, counted from 1.
struct DefineFieldExpressionPart {
    qsizetype condition = 0;
    bool isValue = false;
    QString sql;

    bool operator==(const DefineFieldExpressionPart &other) const = default;
};
// The tests and values of the conditions in their order (a conditional field's only), then the formula;
// none for a field the definition cannot hold.
QList<DefineFieldExpressionPart> defineFieldExpressionParts(const QList<FieldCondition> &conditions,
                                                            const QStringList &fieldNames, const QString &formula,
                                                            bool isConditional);

// DuckDB's type of the expression over columns typed like the fields, probed with one prepared statement on
// a private in-memory database; none when the expression does not prepare there.
std::optional<QString> inferSqlDdlFromExpression(const FieldList &fields, const QString &expression);

} // namespace kto
