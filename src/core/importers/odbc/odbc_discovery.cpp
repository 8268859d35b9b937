#include "importers/odbc/odbc_discovery.h"

#include "importers/odbc/odbc_client.h"

#include <algorithm>

namespace kto {

namespace {

bool lowerLess(const QString &a, const QString &b) { return a.toLower() < b.toLower(); }

} // namespace

bool odbcNameIsAccess(const QString &name) {
    const QString n = name.toLower();
    return n.contains(QLatin1String("access")) || n.contains(QLatin1String("mdbtools"));
}

OdbcDriverKind WindowsOdbcDriver::kind() const {
    const QString n = name.toLower();
    if (n.contains(QLatin1String("sql server")) || n.contains(QLatin1String("sqlserver")))
        return OdbcDriverKind::sqlServer;
    if (n.contains(QLatin1String("postgres")))
        return OdbcDriverKind::postgresql;
    if (n.contains(QLatin1String("mysql")) || n.contains(QLatin1String("mariadb")))
        return OdbcDriverKind::mysql;
    if (n.contains(QLatin1String("oracle")))
        return OdbcDriverKind::oracle;
    if (isExcelDriver())
        return OdbcDriverKind::excel;
    if (isAccessDriver())
        return OdbcDriverKind::access;
    if (n.contains(QLatin1String("sqlite")))
        return OdbcDriverKind::sqlite;
    return OdbcDriverKind::generic;
}

bool WindowsOdbcDsn::isAccessDriver() const {
    return odbcNameIsAccess(driver) || name.toLower().contains(QLatin1String("access"));
}

bool WindowsOdbcDsn::isExcelDriver() const {
    return driver.toLower().contains(QLatin1String("excel")) || name.toLower().contains(QLatin1String("excel"));
}

QList<WindowsOdbcDriver> listWindowsOdbcDrivers() {
    QList<WindowsOdbcDriver> out;
    try {
        for (const OdbcDriverListing &listed : OdbcEnvironment::instance().drivers())
            out.append({listed.name, listed.version});
    } catch (const std::exception &) {
        return {};
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const WindowsOdbcDriver &a, const WindowsOdbcDriver &b) { return lowerLess(a.name, b.name); });
    return out;
}

QList<WindowsOdbcDsn> listWindowsOdbcDsns() {
    QList<WindowsOdbcDsn> out;
    try {
        for (const OdbcDataSourceListing &listed : OdbcEnvironment::instance().dataSources())
            out.append({listed.name, listed.driver});
    } catch (const std::exception &) {
        return {};
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const WindowsOdbcDsn &a, const WindowsOdbcDsn &b) { return lowerLess(a.name, b.name); });
    return out;
}

bool isListedOdbcDriver(const QString &name) {
    const QList<WindowsOdbcDriver> drivers = listWindowsOdbcDrivers();
    return std::any_of(drivers.begin(), drivers.end(), [&name](const WindowsOdbcDriver &d) { return d.name == name; });
}

QList<WindowsOdbcDsn> dsnsMatchingDriver(const QList<WindowsOdbcDsn> &dsns,
                                         const std::optional<WindowsOdbcDriver> &driver) {
    if (!driver)
        return dsns;
    const QString d = driver->name.toLower();
    QList<WindowsOdbcDsn> out;
    for (const WindowsOdbcDsn &dsn : dsns) {
        const QString own = dsn.driver.toLower();
        if (own == d || (!d.isEmpty() && own.contains(d)) || (!own.isEmpty() && d.contains(own)))
            out.append(dsn);
    }
    return out;
}

void ensureOdbcEngineLibrary() {
    try {
        OdbcEnvironment::instance();
    } catch (const std::exception &error) {
        throw std::runtime_error(
            (QStringLiteral("The ODBC driver manager (unixODBC) could not be started: ") +
             QString::fromUtf8(error.what()) +
             QStringLiteral("\n\nInstall the unixODBC driver manager (package unixodbc) and the driver of your "
                            "database, then try again."))
                .toStdString());
    }
}

bool odbcDriverTakesTop(const QString &driverName) {
    const WindowsOdbcDriver driver{driverName, std::nullopt};
    const QString n = driverName.toLower();
    // The Jet/ACE dialect of the Access and Excel drivers; MDBTools reads Access files with its own SQL.
    return driver.kind() == OdbcDriverKind::sqlServer || n.contains(QLatin1String("access")) ||
           n.contains(QLatin1String("excel"));
}

} // namespace kto
