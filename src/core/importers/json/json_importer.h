#pragma once

#include "importers/importer_registry.h"

namespace kto {

// A JSON file: the configuration is the JsonImportConfig text; the request's table name, when given,
// replaces the one it carries.
class JsonImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("JSON"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;
};

} // namespace kto
