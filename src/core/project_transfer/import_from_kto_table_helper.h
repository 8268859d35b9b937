#pragma once

#include <QString>

namespace kto {

class DuckDbManager;

// IMPORT KTO: one table of another Korvel project copied into the open project.
class ImportFromKtoTableHelper {
public:
    // Replaces main.<targetTable> with every row of <sourceTable> of the project at `sourceProjectPath`
    // (attached read-only as src_kto_import for the copy only) through the command log with the source
    // "import_kto_single_table", and returns its row count. Throws std::runtime_error with "Source Korvel
    // project not found: ", "Source and target Korvel project paths are the same." or "Source table
    // "<name>" not found in source Korvel project.", or the engine's error.
    static qint64 importSingleKtoTableToKto(DuckDbManager &manager, const QString &targetTable,
                                            const QString &sourceTable, const QString &sourceProjectPath,
                                            const QString &targetProjectPath);
};

} // namespace kto
