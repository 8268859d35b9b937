#pragma once

#include "importers/importer_registry.h"

namespace kto {

class Connection;

// Runs an importer's one load statement as a logged command and reports the new table's rows. The
// statement creates its table whole or not at all, and the table metadata is written only after it
// succeeded, so a failure or a cancel leaves the project as it was.
// `statementDone` is called once the statement has run, before the engine commits what it made.
ImportOutcome runImportLoad(DuckDbManager &manager, const ImportRequest &request, const QString &statement,
                            const std::function<void()> &statementDone = {});

// Says on the request's progress, when it has one, that the import's step `step` runs, taking the whole import from
// `from` to `to` percent.
void beginImportStep(const ImportRequest &request, const QString &step, double from, double to);

// Makes a Numeric column of the table in the main schema DECIMAL(38, decimals) in place (decimals held to 0..8),
// inside the caller's transaction: the amounts stored so far keep every digit, and those past 18 digits fit from
// here on, so an import meets its first such amount without reading its source again.
void widenImportDecimalColumn(Connection &connection, const QString &tableName, const QString &column, int decimals);

// The request's value with its placeholders resolved (unchanged without a resolver).
QString resolvedImportValue(const ImportRequest &request, const QString &value);

} // namespace kto
