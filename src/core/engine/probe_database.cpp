/*
 * Keeps one in-memory DuckDB connection for the process and makes callers take turns on it with a
 * mutex. The first call builds and locks it. Type lookups try the remembered texts first, and only
 * unknown ones are prepared and run.
 */
#include "engine/probe_database.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"

#include <QHash>

#include <mutex>

namespace kto {

namespace {

struct Probe {
    Database database;
    Connection connection{database};
    std::mutex mutex;
    QHash<QString, QString> columnTypes; // bounded, as the texts are the user's
    static constexpr qsizetype kRememberedTypes = 1024;

    Probe() {
        connection.execute(QStringLiteral("SET enable_external_access = false"));
        // Comes last, since a locked configuration refuses later SET statements.
        connection.execute(QStringLiteral("SET lock_configuration = true"));
    }
};

Probe &probe() {
    static Probe instance;
    return instance;
}

} // namespace

// The lock is held while work runs, so work must not call back into this class: std::mutex is not
// recursive.
void ProbeDatabase::use(const std::function<void(Connection &)> &work) {
    Probe &instance = probe();
    std::lock_guard lock(instance.mutex);
    work(instance.connection);
}

QString ProbeDatabase::firstColumnType(const QString &select) {
    Probe &instance = probe();
    std::lock_guard lock(instance.mutex);
    if (const auto known = instance.columnTypes.constFind(select); known != instance.columnTypes.cend())
        return *known;
    QString type;
    try {
        // prepare() takes exactly one statement, so the text cannot smuggle in a second one.
        type = instance.connection.prepare(select).execute().columns().value(0).typeName;
    } catch (const DuckDbException &) {
        // A failing text is remembered too, as empty, and not prepared again.
        type.clear();
    }
    if (instance.columnTypes.size() >= Probe::kRememberedTypes)
        instance.columnTypes.clear();
    instance.columnTypes.insert(select, type);
    return type;
}

} // namespace kto
