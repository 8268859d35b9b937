#include "importers/odbc/odbc_command_replay.h"

#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_connection_string.h"
#include "importers/odbc/odbc_discovery.h"
#include "importers/odbc/odbc_table_loader.h"
#include "project/duckdb_manager.h"
#include "platform/credential_redaction.h"
#include "secrets/secret_resolver.h"

#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

const char *const kNoProject = "No Korvel project is currently open.";

QString resolveText(DuckDbManager &manager, const QString &text,
                    const std::function<QString(const QString &)> &resolveVariable) {
    if (!text.contains(QLatin1String("{{")))
        return text;
    try {
        return resolveVariable ? ImportPlaceholderResolver::resolve(text, manager, resolveVariable)
                               : ImportPlaceholderResolver::resolve(text, manager);
    } catch (const SecretPlaceholderResolutionException &error) {
        throw std::runtime_error(error.message.toStdString());
    }
}

std::optional<QString> resolveOptional(DuckDbManager &manager, const std::optional<QString> &text,
                                       const std::function<QString(const QString &)> &resolveVariable) {
    if (!text)
        return std::nullopt;
    return resolveText(manager, *text, resolveVariable);
}

QString replayDriver(const OdbcImportConfig &config) {
    if (config.connectionMode == QLatin1String("dsn") && config.dsnDriver && !config.dsnDriver->trimmed().isEmpty())
        return config.dsnDriver->trimmed();
    return config.driverName.trimmed();
}

} // namespace

OdbcImportConfig resolveOdbcConfigPlaceholders(DuckDbManager &manager, const OdbcImportConfig &config,
                                               const std::function<QString(const QString &)> &resolveVariable) {
    OdbcImportConfig::Changes changes;
    changes.host = resolveOptional(manager, config.host, resolveVariable);
    changes.port = resolveOptional(manager, config.port, resolveVariable);
    changes.database = resolveOptional(manager, config.database, resolveVariable);
    changes.uid = resolveOptional(manager, config.uid, resolveVariable);
    return config.copyWith(changes);
}

std::optional<QString> resolveOdbcPassword(DuckDbManager &manager, const OdbcImportConfig &config,
                                           const std::function<QString(const QString &)> &resolveVariable) {
    const QString secret = config.secretName.value_or(QString()).trimmed();
    if (!secret.isEmpty()) {
        SecretResolver resolver;
        return resolver.resolvePasswordForConnection(manager, secret);
    }
    const QString templ = config.passwordTemplate.value_or(QString()).trimmed();
    if (!templ.isEmpty() && templ.contains(QLatin1String("{{"))) {
        const QString value = resolveText(manager, templ, resolveVariable);
        SecretValueRegistry::registerValue(value); // a variable's value is as secret as a stored one here
        return value;
    }
    return std::nullopt;
}

QString odbcReplaySql(const OdbcImportConfig &config) {
    QString sql = config.sourceSql.trimmed();
    if (!config.rowLimit || *config.rowLimit <= 0 || !odbcDriverTakesTop(replayDriver(config)))
        return sql;
    static const QRegularExpression hasTop(QStringLiteral("\\bTOP\\s+\\d+\\s"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (hasTop.match(sql).hasMatch())
        return sql;
    static const QRegularExpression leading(QStringLiteral("^SELECT\\s"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = leading.match(sql);
    if (!match.hasMatch())
        return sql;
    return QStringLiteral("SELECT TOP ") + QString::number(*config.rowLimit) + QLatin1Char(' ') +
           sql.mid(match.capturedLength());
}

OdbcImportResult importOdbcConfigToDuckDb(DuckDbManager &manager, const OdbcImportConfig &config,
                                          const OdbcReplayOptions &options) {
    if (!manager.isOpen())
        throw std::runtime_error(kNoProject);
    const QString tableName = config.tableName.trimmed();
    if (tableName.isEmpty())
        throw std::runtime_error("ODBC CONFIG is missing tableName.");
    if (config.sourceSql.trimmed().isEmpty())
        throw std::runtime_error("ODBC CONFIG is missing sourceSql.");
    ensureOdbcEngineLibrary();
    const OdbcImportConfig resolved = resolveOdbcConfigPlaceholders(manager, config, options.resolveVariable);
    const std::optional<QString> password = resolveOdbcPassword(manager, config, options.resolveVariable);
    const QString connectionString = buildOdbcConnectionStringFromConfig(
        resolved, {resolved.database, resolved.host, resolved.port, resolved.uid}, password);
    if (const std::optional<QString> driver = odbcConfigDriverInString(resolved))
        requireListedOdbcDriver(*driver);
    std::unique_ptr<OdbcConnection> connection;
    try {
        connection = OdbcEnvironment::instance().connect(connectionString);
    } catch (const OdbcError &error) {
        throw std::runtime_error(
            redactSecrets(error.message.isEmpty() ? QStringLiteral("ODBC connect failed") : error.message)
                .toStdString());
    }
    const QString sql = odbcReplaySql(config);
    OdbcLoadOptions load;
    load.columnTypes = config.columnDuckTypesByDestination();
    load.maxRows = config.rowLimit && *config.rowLimit > 0 ? *config.rowLimit : 0;
    load.writeCommandLog = options.writeCommandLog;
    load.flowId = options.flowId;
    load.cancelled = options.cancelled;
    // The recorded command keeps the settings as the command gave them: placeholders, never a password.
    const OdbcImportConfig recorded = config.copyWith({.sourceSql = sql, .tableName = tableName});
    OdbcImportResult result = importOdbcQueryToDuckDb(manager, *connection, sql, tableName, recorded, load);
    connection->disconnect();
    return result;
}

} // namespace kto
