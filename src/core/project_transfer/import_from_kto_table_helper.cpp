#include "project_transfer/import_from_kto_table_helper.h"

#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"
#include "project_transfer/attached_project.h"
#include "text/sql_text.h"

#include <QFileInfo>
#include <stdexcept>

namespace kto {

namespace {

std::runtime_error failure(const QString &message) { return std::runtime_error(message.toStdString()); }

// Paths compared as the project stores them: "\" and "/" alike, without regard to letter case.
QString comparable(const QString &path) { return AttachedProject::attachPath(path).toLower(); }

} // namespace

qint64 ImportFromKtoTableHelper::importSingleKtoTableToKto(DuckDbManager &manager, const QString &targetTable,
                                                           const QString &sourceTable, const QString &sourceProjectPath,
                                                           const QString &targetProjectPath) {
    const QString source = AttachedProject::attachPath(sourceProjectPath);
    const QString target = targetProjectPath.isEmpty() ? manager.projectPath() : targetProjectPath;
    if (!QFileInfo(source).isFile())
        throw failure(QStringLiteral("Source Korvel project not found: ") + source);
    if (comparable(source) == comparable(target) ||
        QFileInfo(source).canonicalFilePath() == QFileInfo(AttachedProject::attachPath(target)).canonicalFilePath())
        throw failure(QStringLiteral("Source and target Korvel project paths are the same."));
    manager.ensureOpen(target);
    AttachedProject attached(manager, source, QStringLiteral("src_kto_import"));
    try {
        manager.query(QStringLiteral("SELECT 1 AS x FROM ") + attached.table(sourceTable) + QStringLiteral(" LIMIT 1"));
    } catch (const std::exception &) {
        throw failure(QStringLiteral("Source table \"") + sourceTable +
                      QStringLiteral("\" not found in source Korvel project."));
    }
    const QString targetName = QStringLiteral("main.") + sqlQuoteIdentifier(targetTable);
    // A copy of a table from a settings file is one too, in this project as in its own.
    const CreationScope creation({{}, false, attached.tableFromSettingsFile(sourceTable)});
    manager.runLoggedCommand(QStringLiteral("import_kto_single_table"),
                             QStringLiteral("CREATE OR REPLACE TABLE ") + targetName +
                                 QStringLiteral(" AS SELECT * FROM ") + attached.table(sourceTable));
    const ResultRows rows = manager.query(QStringLiteral("SELECT COUNT(*) AS c FROM ") + targetName);
    attached.detach();
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("c")).toLongLong();
}

} // namespace kto
