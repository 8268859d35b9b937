#pragma once

#include "importers/csv/csv_import_task_encoding.h"
#include "importers/importer_registry.h"

namespace kto {

// Delimited text: the configuration is the task encoding ("CSV|path|delimiter[|ignoreRows=N]"). With
// columns, each is read from the engine's column at its position, typed by its key and named as the
// engine names it; without, the engine detects names and types.
class CsvImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("CSV"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;

    // The statement the import runs; the file's column names are read on the manager's connection.
    // Throws the same failures as the import.
    static QString loadStatement(DuckDbManager &manager, const ImportRequest &request);
    // The same for a source given apart from the request's configuration text, which cannot hold a path
    // with "|" (the import wizard's direct import of any file).
    static QString loadStatement(DuckDbManager &manager, const CsvImportTaskInput &input, const ImportRequest &request);
    static ImportOutcome importFile(DuckDbManager &manager, const CsvImportTaskInput &input,
                                    const ImportRequest &request);
};

} // namespace kto
