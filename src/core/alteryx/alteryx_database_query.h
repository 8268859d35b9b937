#pragma once

#include <QStringList>
#include <optional>

namespace kto::alteryx_mappings {

// What a database input's query selects from the one table it reads: its fields (none for all of them)
// and the condition its rows meet (empty for all rows), as the engine's SQL.
struct QuerySelection {
    QString table;
    QStringList fields;
    QString condition;
};

// The selection where the engine's parser reads the query as a plain SELECT of fields from one table, with
// at most a WHERE condition that reads no other table; none for any other text, which a step cannot give
// without running what the workflow's database would run.
std::optional<QuerySelection> querySelection(const QString &query);

} // namespace kto::alteryx_mappings
