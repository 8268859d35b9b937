#pragma once

#include "importers/importer_registry.h"

namespace kto {

// Delimited text: the configuration is the task encoding ("CSV|path|delimiter[|ignoreRows=N]"). With
// columns, each is read from the engine's column at its position, typed by its key and named as the
// engine names it; without, the engine detects names and types.
class CsvImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("CSV"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;

    // The statement the import runs. Throws the same failures as the import.
    static QString loadStatement(const ImportRequest &request);
};

} // namespace kto
