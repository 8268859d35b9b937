#pragma once

#include "project_transfer/arbutus_project_parser.h"
#include "project_transfer/import_from_kto_helper.h"

namespace kto {

class DuckDbManager;

struct ArbutusImportRequest {
    QList<ArbutusTableDescriptor> tables; // worked through in order
    QString folderPath;                   // recorded in the command log
    QString targetPath;
    QStringList presentTables; // grows with each table imported
    NameConflictResolver resolveName = [](const QString &name, const QStringList &taken) {
        return resolveNameConflict(name, taken, 1);
    };
    const AclImportCancelToken *cancelToken = nullptr;
    AclImportProgressCallback onProgress;
};

// Loads tables of an Arbutus folder into the open Korvel project, one transaction per table. A table
// whose format cannot be read, whose data file is missing or empty, or whose data file is not a whole
// number of records is passed over with a line in `problems`.
class ImportFromArbutusHelper {
public:
    static ProjectImportResult importFromArbutusToKto(DuckDbManager &manager, ArbutusImportRequest &request);
    // Why the data file cannot hold records of that length, or none.
    static std::optional<QString> recordLengthProblem(const QString &tableName, qint64 fileSize, qint64 recordLength);
};

} // namespace kto
