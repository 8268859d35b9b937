#include "project_transfer/attached_project.h"

#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace kto {

QString AttachedProject::attachPath(const QString &path) {
    return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

AttachedProject::AttachedProject(DuckDbManager &manager, const QString &path, const QString &alias,
                                 const QString &missingMessage)
    : manager_(manager), alias_(alias) {
    const QString attach = attachPath(path);
    if (!QFileInfo(attach).isFile())
        throw std::runtime_error((missingMessage + attach).toStdString());
    readLock_ = ProjectFileLock::acquire(attach, ProjectFileLock::Access::read);
    manager_.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(attach) + QStringLiteral(" AS ") +
                     sqlQuoteIdentifier(alias_) + QStringLiteral(" (READ_ONLY)"));
    attached_ = true;
}

AttachedProject::~AttachedProject() {
    if (!attached_)
        return;
    try {
        manager_.execute(QStringLiteral("DETACH ") + sqlQuoteIdentifier(alias_));
    } catch (...) {
        // A detach after a failure is best effort; the caller's error is the one that matters.
    }
}

void AttachedProject::detach() {
    if (!attached_)
        return;
    attached_ = false;
    manager_.execute(QStringLiteral("DETACH ") + sqlQuoteIdentifier(alias_));
}

QString AttachedProject::table(const QString &tableName) const {
    return sqlQuoteIdentifier(alias_) + QStringLiteral(".main.") + sqlQuoteIdentifier(tableName);
}

QString AttachedProject::metaTable(const QString &name) const {
    return sqlQuoteIdentifier(alias_) + QStringLiteral(".kto_meta.") + sqlQuoteIdentifier(name);
}

std::optional<ResultRow> AttachedProject::tableRecord(const QString &tableName) const {
    if (!manager_
             .query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = ? AND schema_name = "
                                   "'kto_meta' AND table_name = 'table_metadata'"),
                    {alias_})
             .isEmpty()) {
        // SELECT *: a project made before the later columns lacks them.
        const ResultRows rows =
            manager_.query(QStringLiteral("SELECT * FROM ") + metaTable(QStringLiteral("table_metadata")) +
                               QStringLiteral(" WHERE table_name = ? LIMIT 1"),
                           {tableName.trimmed()});
        if (!rows.isEmpty())
            return rows.first();
    }
    return std::nullopt;
}

bool AttachedProject::tableFromSettingsFile(const QString &tableName) const {
    const std::optional<ResultRow> record = tableRecord(tableName);
    return record && record->value(QStringLiteral("settings_read")).toBool();
}

} // namespace kto
