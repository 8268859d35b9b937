#pragma once

#include "importers/importer_registry.h"

namespace kto {

// An Excel workbook: the configuration is the ExcelImportConfig text; the request's table name, when
// given, replaces the one it carries. A path with placeholders is resolved first.
class ExcelImporter : public Importer {
public:
    QString kind() const override { return QStringLiteral("EXCEL"); }
    ImportOutcome import(DuckDbManager &manager, const ImportRequest &request) override;
};

} // namespace kto
