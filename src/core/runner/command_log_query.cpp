#include "runner/command_log_query.h"

#include "project/duckdb_manager.h"

#include <iostream>

namespace kto {

namespace {

const QString kSelect =
    QStringLiteral("SELECT log_id, ts_utc, user_name, flow_id, step_id, command_text,\n"
                   "       COALESCE(source, engine, 'unknown') as source, status, rows_affected, duration_ms,\n"
                   "       result_summary, error_message, hash_of_result\n");
// Every entry, finished or not: a statement that runs now reads "pending", one the application never
// finished (it was killed) "interrupted", and the views show them so.
const QString kFrom = QStringLiteral("FROM kto_meta.command_log\nWHERE true\n");
const QString kOrder = QStringLiteral("ORDER BY ts_utc ASC, log_id ASC\n");

void printFailure(const char *operation, const std::exception &error) {
    std::cout << "CommandLogQuery." << operation << ": " << error.what() << std::endl;
}

qint64 countValue(const QVariant &value) {
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
        value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UInt)
        return value.toLongLong();
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

// The views read while a run may hold the main connection for a long statement: with the project open
// they read through the watchers' connection, which sees every finished (committed) entry.
ResultRows readLog(DuckDbManager &manager, const QString &projectPath, const QString &sql) {
    if (manager.isOpen() && DuckDbManager::sameProjectPath(manager.projectPath(), projectPath))
        return manager.watchQuery(sql);
    manager.ensureOpen(projectPath);
    return manager.query(sql);
}

QString sqlTextLiteral(const QString &text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

} // namespace

ResultRows CommandLogQuery::readWindow(DuckDbManager &manager, const QString &projectPath, int limit, qint64 offset) {
    if (limit <= 0)
        return {};
    return readLog(manager, projectPath,
                   kSelect + kFrom + kOrder + QStringLiteral("LIMIT ") + QString::number(limit) +
                       QStringLiteral(" OFFSET ") + QString::number(qMax<qint64>(offset, 0)));
}

ResultRows CommandLogQuery::fetchWindow(DuckDbManager &manager, const QString &projectPath, int limit, qint64 offset) {
    try {
        return readWindow(manager, projectPath, limit, offset);
    } catch (const std::exception &error) {
        printFailure("fetchWindow", error);
        return {};
    }
}

qint64 CommandLogQuery::countEntries(DuckDbManager &manager, const QString &projectPath) {
    try {
        const ResultRows rows = readLog(manager, projectPath, QStringLiteral("SELECT COUNT(*) AS c\n") + kFrom);
        if (rows.isEmpty() || rows.first().isEmpty())
            return 0;
        const ResultRow &row = rows.first();
        return countValue(row.contains(QStringLiteral("c")) ? row.value(QStringLiteral("c")) : row.values().first());
    } catch (const std::exception &error) {
        printFailure("countEntries", error);
        return 0;
    }
}

bool CommandLogQuery::tableExists(DuckDbManager &manager, const QString &projectPath) {
    try {
        readLog(manager, projectPath, QStringLiteral("SELECT COUNT(*) FROM kto_meta.command_log LIMIT 1"));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

ResultRows CommandLogQuery::fetchEntriesByLogIds(DuckDbManager &manager, const QString &projectPath,
                                                 const QSet<QString> &logIds) {
    QStringList literals;
    for (const QString &id : logIds)
        if (!id.isEmpty())
            literals.append(sqlTextLiteral(id));
    if (projectPath.isEmpty() || literals.isEmpty())
        return {};
    // Compared as text, so an id that is no number matches nothing instead of failing the whole read.
    literals.sort();
    try {
        return readLog(manager, projectPath,
                       kSelect + kFrom + QStringLiteral("AND CAST(log_id AS VARCHAR) IN (") +
                           literals.join(QLatin1Char(',')) + QStringLiteral(")\n") + kOrder);
    } catch (const std::exception &error) {
        printFailure("fetchEntriesByLogIds", error);
        return {};
    }
}

const QStringList &CommandLogQuery::columnUpgradeStatements() {
    static const QStringList statements = {
        QStringLiteral("ALTER TABLE kto_meta.command_log ADD COLUMN IF NOT EXISTS source TEXT"),
        QStringLiteral("ALTER TABLE kto_meta.command_log ADD COLUMN IF NOT EXISTS result_summary TEXT"),
        QStringLiteral("ALTER TABLE kto_meta.command_log ADD COLUMN IF NOT EXISTS hash_of_result TEXT"),
    };
    return statements;
}

void CommandLogQuery::ensureLogColumns(DuckDbManager &manager, const QString &projectPath) {
    try {
        QStringList present;
        for (const ResultRow &row :
             readLog(manager, projectPath,
                     QStringLiteral("SELECT column_name FROM duckdb_columns() WHERE schema_name = 'kto_meta' "
                                    "AND table_name = 'command_log'")))
            present.append(row.value(QStringLiteral("column_name")).toString().toLower());
        // A current file has them all: nothing is sent on the main connection, which a run may hold.
        if (present.contains(QStringLiteral("source")) && present.contains(QStringLiteral("result_summary")) &&
            present.contains(QStringLiteral("hash_of_result")))
            return;
        for (const QString &statement : columnUpgradeStatements())
            manager.execute(statement);
    } catch (const std::exception &) {
        // The first failure ends the upgrade; the reads show what the file holds.
    }
}

QVariant commandLogEntryValue(const ResultRow &entry, const QStringList &names) {
    for (const QString &name : names) {
        if (entry.contains(name))
            return entry.value(name);
        for (const QString &key : entry.names())
            if (key.toLower() == name.toLower())
                return entry.value(key);
    }
    return {};
}

} // namespace kto
