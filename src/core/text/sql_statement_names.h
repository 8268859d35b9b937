#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// Where each statement of the text begins, past its leading blanks and comments. Quoted text and
// comments are skipped whole, so a ";" inside them ends no statement.
QList<qsizetype> sqlStatementStarts(const QString &sql);

// The dotted name that stands at `pos` (blanks before it skipped), read as the engine reads it: each part
// bare or quoted, a doubled quote inside standing for one; `pos` ends just past the name. Null when no
// well-formed name stands there.
std::optional<QStringList> readSqlQualifiedName(const QString &sql, qsizetype &pos);

} // namespace kto
