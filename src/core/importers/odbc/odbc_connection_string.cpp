#include "importers/odbc/odbc_connection_string.h"

#include "importers/odbc/odbc_discovery.h"

#include <QDir>
#include <QStringList>
#include <stdexcept>

namespace kto {

namespace {

bool has(const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); }

QString joined(const QStringList &parts) { return parts.join(QLatin1Char(';')) + QLatin1Char(';'); }

void addCredentials(QStringList &parts, const std::optional<QString> &pwd, const std::optional<QString> &uid) {
    if (has(uid))
        parts.append(QStringLiteral("UID=") + odbcConnectionValue(uid->trimmed()));
    if (pwd && !pwd->isEmpty())
        parts.append(QStringLiteral("PWD=") + odbcConnectionValue(*pwd));
}

} // namespace

QString odbcConnectionValue(const QString &value) {
    static const QString special = QStringLiteral(";{}=");
    bool quote = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    for (QChar c : value)
        quote = quote || special.contains(c);
    if (!quote)
        return value;
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) + QLatin1Char('}');
}

QString odbcDriverPart(const QString &driverName) {
    return QStringLiteral("Driver={") + QString(driverName).replace(QLatin1Char('}'), QStringLiteral("}}")) +
           QLatin1Char('}');
}

QString odbcAbsoluteFilePath(const QString &path) {
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QDir::current().absoluteFilePath(p));
}

QString buildOdbcConnectionString(const std::optional<QString> &dbqPath, const QString &driver, const QString &dsnName,
                                  const std::optional<QString> &pwd, const std::optional<QString> &uid) {
    const QString d = driver.toLower();
    const bool excel = d.contains(QLatin1String("excel"));
    const bool access = odbcNameIsAccess(driver);
    const bool file = has(dbqPath);
    QStringList parts;
    if (file && (excel || access)) {
        parts.append(odbcDriverPart(driver));
        parts.append(QStringLiteral("DBQ=") + odbcConnectionValue(odbcAbsoluteFilePath(*dbqPath)));
        if (excel)
            parts << QStringLiteral("READONLY=1") << QStringLiteral("HDR=YES") << QStringLiteral("IMEX=1");
        else if (!has(uid))
            parts.append(QStringLiteral("UID=Admin"));
    } else {
        parts.append(QStringLiteral("DSN=") + odbcConnectionValue(dsnName));
        if (file)
            parts.append(QStringLiteral("DBQ=") + odbcConnectionValue(odbcAbsoluteFilePath(*dbqPath)));
    }
    addCredentials(parts, pwd, uid);
    return joined(parts);
}

QString buildManualOdbcConnectionString(const QString &database, const std::optional<QString> &dbqPath,
                                        const QString &driverName, const QString &host, const QString &port,
                                        const std::optional<QString> &pwd, const std::optional<QString> &uid) {
    QStringList parts{odbcDriverPart(driverName)};
    if (has(dbqPath)) {
        parts.append(QStringLiteral("DBQ=") + odbcConnectionValue(dbqPath->trimmed()));
    } else {
        if (!host.trimmed().isEmpty()) {
            QString server = host.trimmed();
            if (!port.trimmed().isEmpty())
                server += QLatin1Char(',') + port.trimmed();
            parts.append(QStringLiteral("Server=") + odbcConnectionValue(server));
        }
        if (!database.trimmed().isEmpty())
            parts.append(QStringLiteral("Database=") + odbcConnectionValue(database.trimmed()));
    }
    addCredentials(parts, pwd, uid);
    return joined(parts);
}

QString buildOdbcConnectionStringFromConfig(const OdbcImportConfig &config, const OdbcConnectionOverrides &overrides,
                                            const std::optional<QString> &pwd) {
    const std::optional<QString> uid = overrides.uid ? overrides.uid : config.uid;
    if (config.connectionMode == QLatin1String("dsn")) {
        const QString dsn = config.dsnName.value_or(QString()).trimmed();
        if (dsn.isEmpty())
            throw std::runtime_error("ODBC CONFIG is missing dsnName.");
        const QString driver = (has(config.dsnDriver) ? *config.dsnDriver : config.driverName).trimmed();
        if (driver.isEmpty())
            throw std::runtime_error("ODBC CONFIG is missing driver name for DSN connection.");
        return buildOdbcConnectionString(config.dbqPath, driver, dsn, pwd, uid);
    }
    const QString driver = config.driverName.trimmed();
    if (driver.isEmpty())
        throw std::runtime_error("ODBC CONFIG is missing driverName.");
    auto pick = [](const std::optional<QString> &given, const std::optional<QString> &own) {
        return given ? *given : own.value_or(QString());
    };
    return buildManualOdbcConnectionString(pick(overrides.database, config.database), config.dbqPath, driver,
                                           pick(overrides.host, config.host), pick(overrides.port, config.port), pwd,
                                           uid);
}

std::optional<QString> odbcConfigDriverInString(const OdbcImportConfig &config) {
    if (config.connectionMode != QLatin1String("dsn"))
        return config.driverName.trimmed();
    const QString driver = (has(config.dsnDriver) ? *config.dsnDriver : config.driverName).trimmed();
    const QString d = driver.toLower();
    if (has(config.dbqPath) && (d.contains(QLatin1String("excel")) || odbcNameIsAccess(driver)))
        return driver;
    return std::nullopt;
}

void requireListedOdbcDriver(const QString &driverName) {
    if (!isListedOdbcDriver(driverName))
        throw std::runtime_error((QStringLiteral("The ODBC driver \"") + driverName +
                                  QStringLiteral("\" is not installed: use a driver the driver manager lists."))
                                     .toStdString());
}

} // namespace kto
