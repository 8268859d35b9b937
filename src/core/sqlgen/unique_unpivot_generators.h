#pragma once

#include "model/task/acl_field.h"
#include "sqlgen/task_sql_context.h"

#include <QList>
#include <QStringList>

namespace kto {

// Every input record tagged 'Unique' (first of its key in row order) or 'Duplicate' in UniqueStatus.
QString generateUniqueSql(const TaskSqlContext &context);
// The chosen columns turned into attribute / value rows.
QString generateUnpivotSql(const TaskSqlContext &context);
// Whether the unpivot fields fall into more than one type category (unknown types count for none).
bool unpivotFieldsHaveMixedTypes(const QStringList &unpivotFields, const QList<AclField> &fields);

} // namespace kto
