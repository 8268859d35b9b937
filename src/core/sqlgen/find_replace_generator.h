#pragma once

#include "model/codecs/find_replace_config.h"
#include "sqlgen/task_sql_context.h"

namespace kto {

// Searches a field of the find table (F) for the search values of the replace table (R) and rewrites the
// field or appends R's fields. Replacement texts are taken literally in every form.
QString generateFindReplaceSql(const TaskSqlContext &context);

// Whether searched text S matches the lookup row's search value (r._kto_search).
QString _matchPredicate(bool caseInsensitive, const QString &searched, bool matchWholeWord, FindReplaceFindMode mode);
// The rewritten text of S from the matched row (m._kto_search, m._kto_replace).
QString _replaceExpression(bool caseInsensitive, const QString &searched, bool matchWholeWord,
                           FindReplaceFindMode mode);

} // namespace kto
