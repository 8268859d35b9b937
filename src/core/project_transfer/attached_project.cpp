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

} // namespace kto
