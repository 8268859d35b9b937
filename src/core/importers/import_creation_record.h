#pragma once

#include <QString>
#include <optional>

namespace kto {

class Connection;
class DuckDbManager;

// The creation record of a table an import makes: what made it, from which command, in which flow or
// saved script (each kept only for the sources that name one).
struct ImportCreationRecord {
    QString tableName;
    QString source;
    QString command;
    std::optional<QString> flowId;
    std::optional<QString> scriptId = std::nullopt;
};

// Writes the record on the load's own connection, inside its transaction, so the table and its record
// commit together (one commit instead of one per statement) and a failed or cancelled load leaves neither.
// False, writing nothing, when the metadata table lacks a column the record writes (its statements do not
// prepare, which leaves the transaction usable), so the caller records it afterwards through
// recordImportCreation.
bool writeImportCreationInLoad(Connection &connection, const ImportCreationRecord &record);

// After a successful load whose transaction did not hold the record: writes it through the registry, which
// brings the metadata table up to date first. A failure is printed as a warning starting with `warning`; the
// loaded table stands.
void recordImportCreation(DuckDbManager &manager, const ImportCreationRecord &record, const QString &warning);

} // namespace kto
