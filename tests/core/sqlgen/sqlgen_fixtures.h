#pragma once

#include "core/model/qt_print.h"
#include "core/model/task_fixtures.h"
#include "engine/database.h"
#include "model/task/generator_task.h"
#include "sqlgen/task_sql_context.h"
#include "support/test_paths.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kto::test {

using GenTask = generator::RaruzazizTask;

struct GenTaskSpec {
    QString id;
    TaskType type = TaskType::openTable;
    QString inputData;
    QStringList targets;
    QPointF position;
    QString outputTableName;
    std::optional<QString> filter;
    QString name; // the id when empty
    FieldList fields;
};

inline GenTask genTask(const GenTaskSpec &spec) {
    QList<generator::TaskConnection> connections;
    for (const QString &target : spec.targets)
        connections.append({target});
    return GenTask({.connections = connections,
                    .id = spec.id,
                    .inputData = spec.inputData,
                    .name = spec.name.isEmpty() ? spec.id : spec.name,
                    .outputTableName = spec.outputTableName,
                    .position = spec.position,
                    .type = spec.type,
                    .filter = spec.filter,
                    .availableFields = spec.fields});
}

inline const GenTask *findGenTask(const QList<GenTask> &tasks, const QString &id) {
    for (const GenTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

// The step text of one task of `tasks`, fed by the task with id `upstreamId` (none when empty).
inline QString stepSql(TaskSqlGenerator generator, const QList<GenTask> &tasks, const QString &id,
                       const QString &upstreamId = {}, const QString &level = QStringLiteral("medium")) {
    return generator({*findGenTask(tasks, id), findGenTask(tasks, upstreamId), tasks, level, QString(), false});
}

inline QString readFixture(const QString &relative) {
    QFile file(kto::test::fixturesDir() + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing fixture %1>").arg(relative);
    return QString::fromUtf8(file.readAll());
}

// A project database file with a small fixture table, on which generated scripts run.
class ScriptHarness {
public:
    ScriptHarness() : db(std::make_unique<Database>(dir.filePath("project.duckdb"))), conn(*db) {}

    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    Connection conn;

    void run(const QString &sql) { conn.execute(sql); }
    qsizetype runScript(const QString &script) { return conn.runStatements(script); }

    QStringList tables() {
        Result result = conn.query(
            QStringLiteral("SELECT table_name FROM duckdb_tables() WHERE NOT temporary UNION ALL SELECT view_name FROM "
                           "duckdb_views() WHERE NOT internal AND NOT temporary ORDER BY 1"));
        QStringList names;
        for (qint64 r = 0; r < result.rowCount(); ++r)
            names.append(result.text(r, 0));
        return names;
    }
    // The rows of a query, each row its values as text joined by "|".
    QStringList rows(const QString &sql) {
        Result result = conn.query(sql);
        QStringList out;
        for (qint64 r = 0; r < result.rowCount(); ++r) {
            QStringList values;
            for (int c = 0; c < result.columnCount(); ++c)
                values.append(result.isNull(r, c) ? QStringLiteral("NULL") : result.text(r, c));
            out.append(values.join(QLatin1Char('|')));
        }
        return out;
    }
    QStringList columns(const QString &table) {
        Result result = conn.query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" LIMIT 0"));
        QStringList names;
        for (const ResultColumn &column : result.columns())
            names.append(column.name);
        return names;
    }
};

} // namespace kto::test
