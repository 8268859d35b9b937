#pragma once

#include "model/codecs/join_table_config.h"
#include "sqlgen/task_sql_context.h"

#include <optional>

namespace kto {

// One CREATE OR REPLACE TABLE that joins the tables of the primary (p) and secondary (s) tasks.
QString generateJoinTableSql(const TaskSqlContext &context);

std::optional<QString> buildJoinOnClauseSql(const std::optional<JoinTableConfig> &config,
                                            const QStringList &primaryFields, const QString &primaryKeys,
                                            const QStringList &secondaryFields, const QString &secondaryKeys);
std::optional<QString> joinConditionToSql(const JoinCondition &condition, const QStringList &primaryFields,
                                          const QStringList &secondaryFields);
QString buildFuzzySimilaritySql(const QString &left, const QString &right, const FuzzyMatchConfig &options);
QString _normalizedEditSimilaritySql(const QString &function, const QString &a, const QString &b);
// The expression with its side prefixes (Primary., p., ...) removed and its field names qualified by
// the alias and quoted.
QString qualifyJoinSideExpression(const QString &expression, const QString &alias, const QStringList &fieldNames);

} // namespace kto
