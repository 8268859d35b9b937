#pragma once

#include "importers/importer_registry.h"

namespace kto {

// Parquet: the configuration is the task encoding ("PARQUET|path"); columns, when given, are matched to
// the file's columns by name, as the saved field list of an Import Data task is.
class ParquetImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("PARQUET"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;

    static QString loadStatement(const ImportRequest &request);
};

} // namespace kto
