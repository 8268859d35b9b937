#pragma once

#include "model/codecs/cleanse_fields_config.h"
#include "sqlgen/task_sql_context.h"

#include <QStringList>

namespace kto {

class DuckDbManager;

// Rewrites the fields of the input table in one CREATE OR REPLACE TABLE ... AS: type conversions, NULL
// replacement, whitespace, character removal, case and renames; optionally drops the rows whose cleansed
// fields are all NULL and (probing the open project) the cleansed columns that hold no value at all.
QString generateCleanseFieldsSql(const TaskSqlContext &context);

// The enabled actions, the first of each type, in the fixed order of application; unknown types follow.
QList<CleanseFieldAction> orderedEnabledCleanseActions(const CleanseFieldConfig &config);

// The expression wrapped by one action for the target type Y. Throws std::invalid_argument when the
// action's values or the type cannot be written into SQL safely.
QString applyCleanseAction(const CleanseFieldAction &action, const QString &expression, const QString &targetType);

// The SQL type a field keeps when it is not converted.
QString _duckTypeSqlForSource(const AclField *sourceField, const QString &type);

// The select-list text of one field. An action that cannot be written is left out and its reason added
// to `problems`.
QString buildCleanseFieldExpression(const CleanseFieldConfig &config, const AclField *sourceField,
                                    QStringList *problems = nullptr);

// The names among `names` whose column of the select holds no non-NULL value, counted with one prepared
// statement on the manager's open project; empty when another file is open or the query fails.
QStringList probeAllNullCleanseColumns(DuckDbManager &manager, const QStringList &names, const QString &selectText,
                                       const QString &projectPath);

} // namespace kto
