#pragma once

#include <QMap>
#include <QString>

namespace kto {

class Connection;

// What an attached database holds, by object: "table <schema>.<name>" with its row count and the sum of its
// rows' hashes ("<count> <sum>"), and "view ...", "index ...", "sequence ...", "macro ...", "type ..." by name.
// Two databases whose maps are equal hold the same rows in the same objects.
using DatabaseContents = QMap<QString, QString>;
DatabaseContents databaseContents(Connection &conn, const QString &database);

// The first object that is not the same in both, for a copy checked against its original; empty when none.
QString firstContentsDifference(const DatabaseContents &original, const DatabaseContents &copy);

// What `after` holds that `before` does not, in words: "the new table w1 (1 row), changes to the table
// kto_meta.command_log, ..."; empty when they hold the same. Tables of the schema main go by their names alone.
QString contentsAddedText(const DatabaseContents &before, const DatabaseContents &after);

} // namespace kto
