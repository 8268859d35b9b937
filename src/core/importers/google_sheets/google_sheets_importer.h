#pragma once

#include "importers/importer_registry.h"

namespace kto {

// A link-shared sheet: the configuration is the GoogleSheetsImportConfig text; the request's table name,
// when given, replaces the one it carries.
class GoogleSheetsImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("GOOGLE_SHEETS"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;
};

} // namespace kto
