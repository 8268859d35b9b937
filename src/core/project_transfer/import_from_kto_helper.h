#pragma once

#include "project_transfer/project_import_progress.h"

#include <QString>
#include <QStringList>

namespace kto {

class DuckDbManager;

// What one import from another project asks for. The present names of the target grow with every item
// created, so two items of one run never get the same name.
struct ProjectImportRequest {
    QString sourcePath;
    QString targetPath;
    QStringList tables, scripts, flows; // selected in the source, worked through in order
    QStringList presentTables, presentScripts, presentFlows;
    NameConflictResolver resolveName = [](const QString &name, const QStringList &taken) {
        return resolveNameConflict(name, taken);
    };
    // Korvel source only: copy the secrets the selected scripts and flows name (none otherwise).
    bool copySecrets = false;
    const AclImportCancelToken *cancelToken = nullptr;
    AclImportProgressCallback onProgress;
};

struct ProjectImportResult {
    int tables = 0, scripts = 0, flows = 0, secrets = 0;
    // One line per item that was passed over or failed, for the user and the console.
    QStringList problems;
    // One line per imported table whose data file did not let all of it be read: values (now NULL), or a record
    // cut short at the file's end.
    QStringList unreadableNotes;
};

class AclDataFile;
// Notes on `result` what of `data` the import could not read: values, and bytes after its last whole record.
void noteDataFileLosses(ProjectImportResult &result, const QString &table, const AclDataFile &data);

// Copies tables, SQL scripts and flows of another project into the open Korvel project, and lists what
// a Korvel project holds. Every operation works on the given manager; a cancel (token set, or the
// manager's statement interrupted) throws AclImportCanceledException and leaves no half-made item.
class ImportFromKtoHelper {
public:
    // A Korvel source, attached read-only as src_kto: each table copied by one statement inside the
    // engine and logged as an IMPORT KTO command; scripts and flows get new ids and free names.
    static ProjectImportResult importFromKtoToKto(DuckDbManager &manager, ProjectImportRequest &request);
    // An ACL source: each table decoded from its data file and loaded in a transaction of its own.
    static ProjectImportResult importFromAclToKto(DuckDbManager &manager, ProjectImportRequest &request);

    // Names of the project at `path`; an empty list (and a console line) when it cannot be read. A
    // project other than the one open is attached read-only for the look, never opened in its place.
    // Step tables (Task001 to Task999) and kto_meta names are left out; sorted by character codes.
    static QStringList loadTableNames(DuckDbManager &manager, const QString &path);
    static QStringList loadScriptNames(DuckDbManager &manager, const QString &path);
    static QStringList loadFlowNames(DuckDbManager &manager, const QString &path);

    // Whether the table name is the result table of a flow step ("Task" and 001 to 999, any case).
    static bool isStepTableName(const QString &name);
    // The table names an ACL project offers for import: without names starting "task" or "t_temp".
    static QStringList importableAclTableNames(const QString &aclProjectPath);
};

} // namespace kto
