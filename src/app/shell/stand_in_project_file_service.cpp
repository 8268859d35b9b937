#include "shell/stand_in_project_file_service.h"

#include "platform/console.h"
#include "shell/startup_logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

QString normalise(const QString &path) { return QDir::cleanPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))); }

const char *const kSchema[] = {
    "CREATE SCHEMA IF NOT EXISTS kto_meta",
    "CREATE TABLE IF NOT EXISTS kto_meta.sql_scripts (script_id TEXT PRIMARY KEY, name TEXT NOT NULL, description "
    "TEXT, engine TEXT NOT NULL DEFAULT 'duckdb', body TEXT NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT now(), "
    "updated_at TIMESTAMP NOT NULL DEFAULT now(), is_favorite BOOLEAN NOT NULL DEFAULT FALSE, tags TEXT)",
    "CREATE TABLE IF NOT EXISTS kto_meta.flows (flow_id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, "
    "version INTEGER NOT NULL DEFAULT 1, is_active BOOLEAN NOT NULL DEFAULT TRUE, flow_json TEXT NOT NULL, "
    "created_at TIMESTAMP NOT NULL DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS kto_meta.command_log (log_id BIGINT PRIMARY KEY, ts_utc TIMESTAMP NOT NULL DEFAULT "
    "now(), user_name TEXT, project_id TEXT, flow_id TEXT, step_id TEXT, engine TEXT NOT NULL DEFAULT 'duckdb', "
    "command_text TEXT NOT NULL, source TEXT NOT NULL, status TEXT NOT NULL, rows_affected BIGINT, duration_ms "
    "BIGINT, result_summary TEXT, error_message TEXT, hash_of_result TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_command_log_ts_utc ON kto_meta.command_log (ts_utc)",
    "CREATE INDEX IF NOT EXISTS idx_command_log_status ON kto_meta.command_log (status)",
    "CREATE INDEX IF NOT EXISTS idx_command_log_source ON kto_meta.command_log (source)",
    // The engine refuses partial indexes ("WHERE flow_id IS NOT NULL"), which would end the schema here.
    "CREATE INDEX IF NOT EXISTS idx_command_log_flow_id ON kto_meta.command_log (flow_id)",
    "CREATE TABLE IF NOT EXISTS kto_meta.visualizations (visualization_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "chart_type TEXT NOT NULL DEFAULT 'pie', viz_json TEXT NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT now(), "
    "updated_at TIMESTAMP NOT NULL DEFAULT now())",
    "CREATE TABLE IF NOT EXISTS kto_meta.pack_mapping_profiles (profile_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "pack_id TEXT NOT NULL, pack_version TEXT NOT NULL, profile_json TEXT NOT NULL, created_at TIMESTAMP NOT NULL "
    "DEFAULT now(), updated_at TIMESTAMP NOT NULL DEFAULT now())",
    "CREATE INDEX IF NOT EXISTS idx_pack_mapping_profiles_pack ON kto_meta.pack_mapping_profiles (pack_id, "
    "pack_version)",
};

} // namespace

void StandInProjectFileService::initializeSchema(Connection &connection) {
    try {
        for (const char *sql : kSchema)
            connection.execute(QString::fromLatin1(sql));
        printLine(QStringLiteral("Quindle schema initialized successfully"));
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error initializing Quindle schema: ") + QString::fromUtf8(e.what()));
    }
}

bool StandInProjectFileService::isOpen() const {
    std::lock_guard lock(mutex_);
    return db_ != nullptr;
}

QString StandInProjectFileService::projectPath() const {
    std::lock_guard lock(mutex_);
    return db_ ? db_->path() : QString();
}

bool StandInProjectFileService::ensureOpen(const QString &path) {
    const QString wanted = normalise(path);
    if (isOpen() && normalise(projectPath()) == wanted)
        return false;
    closeProject();
    auto db = std::make_unique<Database>(wanted);
    auto connection = std::make_unique<Connection>(*db);
    std::lock_guard lock(mutex_);
    db_ = std::move(db);
    connection_ = std::move(connection);
    return true;
}

void StandInProjectFileService::createProject(const QString &path) {
    const bool opened = ensureOpen(path);
    initializeSchema(*connection_);
    if (opened)
        closeProject();
}

void StandInProjectFileService::verifyProjectOpenable(const QString &path) {
    collectDiagnostics(path, QStringLiteral("before_open"));
    try {
        const bool opened = ensureOpen(path);
        collectDiagnostics(path, QStringLiteral("open_ok"));
        if (opened)
            closeProject();
    } catch (const std::exception &e) {
        collectDiagnostics(path, QStringLiteral("open_failed"), QString::fromUtf8(e.what()));
        throw;
    }
}

void StandInProjectFileService::openProject(const QString &path) { ensureOpen(path); }

void StandInProjectFileService::closeProject(bool skipCheckpoint) {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Database> db;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
        db = std::move(db_);
    }
    if (!db)
        return;
    try {
        if (!skipCheckpoint && connection)
            connection->execute(QStringLiteral("CHECKPOINT"));
    } catch (const std::exception &e) {
        printLine(QStringLiteral("DuckDB closeProject warning: ") + QString::fromUtf8(e.what()));
    }
}

std::optional<QString> StandInProjectFileService::backupAndRemoveWal(const QString &path) {
    const QString wal = walPathFor(normalise(path));
    if (!QFileInfo::exists(wal)) {
        collectDiagnostics(path, QStringLiteral("wal_missing"));
        return std::nullopt;
    }
    const QString stamp = QDateTime::currentDateTime().toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString backup = wal + QStringLiteral(".recovery_") + stamp + QStringLiteral(".bak");
    if (!QFile::copy(wal, backup))
        throw std::runtime_error(("cannot copy " + wal + " to " + backup).toStdString());
    if (!QFile::remove(wal))
        throw std::runtime_error(("cannot delete " + wal).toStdString());
    collectDiagnostics(path, QStringLiteral("wal_removed"));
    return backup;
}

void StandInProjectFileService::retryOpenAfterWalRemoval(const QString &path) {
    closeProject();
    if (ensureOpen(path))
        closeProject();
    collectDiagnostics(path, QStringLiteral("recovery_open_ok"));
}

void StandInProjectFileService::collectDiagnostics(const QString &path, const QString &phase,
                                                   const std::optional<QString> &error) {
    const QString db = normalise(path);
    const auto describe = [](const QString &file) {
        const QFileInfo info(file);
        return QStringLiteral("%1 (%2 bytes, modified: %3)")
            .arg(info.exists() ? QStringLiteral("true") : QStringLiteral("false"))
            .arg(info.exists() ? info.size() : 0)
            .arg(info.exists() ? info.lastModified().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz'Z'"))
                               : QStringLiteral("null"));
    };
    QStringList lines = {QStringLiteral("phase: ") + phase, QStringLiteral("dbPath: ") + db,
                         QStringLiteral("db exists: ") + describe(db), QStringLiteral("wal exists: ") + describe(walPathFor(db)),
                         QStringLiteral("DuckDbManager open: %1 (current: %2)")
                             .arg(isOpen() ? QStringLiteral("true") : QStringLiteral("false"),
                                  isOpen() ? projectPath() : QStringLiteral("null"))};
    if (error)
        lines.append(QStringLiteral("error: ") + *error);
    StartupLogger &logger = StartupLogger::instance();
    logger.log(QStringLiteral("=== KTO PROJECT OPEN (%1) ===").arg(phase));
    for (const QString &line : lines) {
        printLine(QStringLiteral("KTO_OPEN: ") + line);
        logger.log(line);
    }
    if (error)
        logger.logError(QStringLiteral("KTO open failure"), *error);
}

int StandInProjectFileService::cleanupTemporaryTaskTables(const std::function<bool()> &shouldStop) {
    if (!isOpen())
        return 0;
    try {
        if (shouldStop())
            return 0;
        static const QRegularExpression temporary(QStringLiteral(R"(^(?:Task\d+|M_.+_Task\d+)(?:_Task\d+)*$)"),
                                                  QRegularExpression::CaseInsensitiveOption);
        QStringList names;
        {
            Result tables = connection_->query(QStringLiteral("SHOW TABLES"));
            for (qint64 r = 0; r < tables.rowCount(); ++r)
                if (temporary.match(tables.text(r, 0).trimmed()).hasMatch())
                    names.append(tables.text(r, 0));
        }
        int dropped = 0;
        for (const QString &name : std::as_const(names)) {
            if (shouldStop()) {
                printLine(QStringLiteral("DuckDB cleanup: aborted after dropping %1 of %2 temporary Task tables.")
                              .arg(dropped)
                              .arg(names.size()));
                return dropped;
            }
            connection_->execute(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(QString(name).replace('"', "\"\"")));
            ++dropped;
        }
        if (dropped > 0)
            printLine(QStringLiteral("DuckDB cleanup: dropped %1 temporary Task tables.").arg(dropped));
        return dropped;
    } catch (const std::exception &e) {
        printLine(QStringLiteral("DuckDB cleanupTemporaryTaskTables warning: ") + QString::fromUtf8(e.what()));
        return 0;
    }
}

void StandInProjectFileService::cancelActiveOperation() {
    std::lock_guard lock(mutex_);
    if (connection_)
        connection_->interrupt();
}

void StandInProjectFileService::execute(const QString &sql) {
    if (!connection_)
        throw std::runtime_error("No database open");
    connection_->execute(sql);
}

} // namespace kto
