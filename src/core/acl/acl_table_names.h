#pragma once

#include <QString>

#include <optional>

namespace kto {

// ACL reads a table name as one bare word: letters, digits and underscores. This is the form a typed
// name is written in (blanks and other characters become underscores, as the CSV import writes them).
QString aclTableName(const QString &name);

// The message that refuses an output table name ACL cannot take as typed, or nothing when it can.
std::optional<QString> aclTableNameProblem(const QString &name);

} // namespace kto
