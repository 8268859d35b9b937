#pragma once

#include "importers/importer_registry.h"

namespace kto {

// A REST endpoint's JSON answer: the configuration is the RestApiImportConfig text (the command form
// carries no table name; the request's names it).
class RestApiImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("REST_API"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;
};

} // namespace kto
