#include "sqlgen/expression_slot.h"

#include "interpreter/engine_statement_reader.h"
#include "sqlgen/sql_utils.h"

namespace kto {

std::optional<QString> refusedExpressionStep(const QString &field, const QString &expression) {
    if (engineReadsOneExpression(expression))
        return std::nullopt;
    if (const std::optional<QString> reason = engineExpressionSyntaxError(expression))
        return failingStepSql(field + QStringLiteral(" is not valid SQL: ") + *reason + QLatin1Char('.'));
    return failingStepSql(field + QStringLiteral(" is not one SQL expression: it must not end the statement, "
                                                 "add another statement or clause, or comment out the rest."));
}

} // namespace kto
