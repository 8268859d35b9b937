/*
 * Turns one import request into a finished Excel load. The configuration text is parsed, the
 * request's table name and the resolved path are put into it, and importExcelConfigToDuckDb does
 * the loading. The row count, the unread count and the notes on formulas and times go back in the
 * outcome.
 */
#include "importers/excel/excel_importer.h"

#include "engine/duckdb_exception.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "importers/import_load.h"

#include <stdexcept>

namespace kto {

ImportOutcome ExcelImporter::import(DuckDbManager &manager, const ImportRequest &request) {
    ExcelImportConfig config = ExcelImportConfig::fromJsonString(request.configuration);
    if (!request.tableName.isEmpty() && request.tableName != config.tableName)
        config = config.copyWith({.tableName = request.tableName});
    config =
        excelConfigWithResolvedPath(config, [&](const QString &path) { return resolvedImportValue(request, path); });
    // Asked once the configuration has parsed and before the load starts, so a run cancelled by
    // then ends here.
    if (request.shouldStop && request.shouldStop())
        throw DuckDbException(QStringLiteral("Query cancelled by user."), true);
    qint64 unread = 0;
    ExcelFormulasWithoutResult formulas;
    ExcelTimesDropped times;
    const qint64 rows =
        importExcelConfigToDuckDb(manager, config, request.source, request.writeCommandLog, request.flowId, false,
                                  &unread, request.scriptId, nullptr, &formulas, &times);
    return {config.tableName, rows, unread, {}, excelImportNotes(formulas, times)};
}

} // namespace kto
