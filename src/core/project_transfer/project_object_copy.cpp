#include "project_transfer/project_object_copy.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project_transfer/attached_project.h"

#include <QDateTime>

namespace kto {

namespace {

QVariant orDefault(const ResultRow &row, const char *column, const QVariant &fallback) {
    const QVariant value = row.value(QLatin1String(column));
    return value.isNull() ? fallback : value;
}

} // namespace

QHash<QString, ResultRow> ProjectObjectCopy::rowsByName(DuckDbManager &manager, const AttachedProject &source,
                                                        Kind kind) {
    const QString sql =
        kind == Kind::script
            ? QStringLiteral("SELECT script_id, name, description, engine, body, is_favorite, tags FROM ") +
                  source.metaTable(QStringLiteral("sql_scripts"))
            : QStringLiteral("SELECT flow_id, name, description, flow_json, version, is_active FROM ") +
                  source.metaTable(QStringLiteral("flows"));
    QHash<QString, ResultRow> rows;
    for (const ResultRow &row : manager.query(sql)) {
        const QString name = row.value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            rows.insert(name, row);
    }
    return rows;
}

int ProjectObjectCopy::copy(DuckDbManager &manager, const QHash<QString, ResultRow> &rows,
                            const QStringList &selected) const {
    int copied = 0;
    for (const QString &name : selected) {
        const auto found = rows.constFind(name);
        if (found == rows.constEnd())
            continue;
        const ResultRow &row = *found;
        const QString newName = nameFor(name);
        const QString id = idPrefix + QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') +
                           QString::number(firstNumber + copied);
        try {
            if (kind == Kind::script)
                manager.execute(
                    QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, description, engine, "
                                   "body, created_at, updated_at, is_favorite, tags) VALUES "
                                   "(?, ?, ?, ?, ?, now(), now(), ?, ?)"),
                    {id, newName, row.value(QStringLiteral("description")),
                     orDefault(row, "engine", QStringLiteral("duckdb")),
                     orDefault(row, "body", QString(QLatin1String(""))), orDefault(row, "is_favorite", false),
                     row.value(QStringLiteral("tags"))});
            else
                manager.execute(QStringLiteral("INSERT INTO kto_meta.flows (flow_id, name, description, version, "
                                               "is_active, flow_json, created_at, updated_at) VALUES "
                                               "(?, ?, ?, ?, ?, ?, now(), now())"),
                                {id, newName, row.value(QStringLiteral("description")), orDefault(row, "version", 1),
                                 orDefault(row, "is_active", true), orDefault(row, "flow_json", QStringLiteral("{}"))});
        } catch (const std::exception &error) {
            if (stopOnFailure)
                throw;
            const QString line =
                (kind == Kind::script ? QStringLiteral("Import script ") : QStringLiteral("Import flow ")) + name +
                QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
            printLine(line);
            if (problems)
                problems->append(line);
            continue;
        }
        ++copied;
        if (onCopied)
            onCopied(newName);
    }
    return copied;
}

} // namespace kto
