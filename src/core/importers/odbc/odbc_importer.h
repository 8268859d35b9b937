#pragma once

#include "importers/importer_registry.h"

namespace kto {

// IMPORT ODBC and Import Data tasks of this kind: the configuration is the OdbcImportConfig text; the
// request's table name, when given, replaces the one it carries.
class OdbcImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("ODBC"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;
};

} // namespace kto
