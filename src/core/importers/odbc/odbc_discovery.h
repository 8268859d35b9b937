#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kto {

enum class OdbcDriverKind { sqlServer, postgresql, mysql, oracle, excel, access, sqlite, generic };

// Whether a driver name is an Access driver: it names Access, or it is the MDBTools driver that reads
// Access files on this platform.
bool odbcNameIsAccess(const QString &name);

// An installed driver as the driver manager lists it.
struct WindowsOdbcDriver {
    QString name;
    std::optional<QString> version;

    bool isExcelDriver() const { return name.toLower().contains(QLatin1String("excel")); }
    bool isAccessDriver() const { return odbcNameIsAccess(name); }
    bool requiresDatabaseFile() const { return isExcelDriver() || isAccessDriver(); }
    OdbcDriverKind kind() const;
    bool operator==(const WindowsOdbcDriver &) const = default;
};

// A configured data source and the driver it uses.
struct WindowsOdbcDsn {
    QString name;
    QString driver;

    bool isAccessDriver() const;
    bool isExcelDriver() const;
    bool requiresDatabaseFile() const { return isAccessDriver() || isExcelDriver(); }
    bool operator==(const WindowsOdbcDsn &) const = default;
};

// The drivers the linked driver manager lists, sorted by name without regard to case. Never fails.
QList<WindowsOdbcDriver> listWindowsOdbcDrivers();
// The user and system data sources, sorted likewise; a user DSN wins over a system DSN of the same name
// (the one the driver manager connects to). Never fails.
QList<WindowsOdbcDsn> listWindowsOdbcDsns();
// Whether the driver manager lists a driver of exactly this name.
bool isListedOdbcDriver(const QString &name);

// The DSNs that match a driver: equal names, or one name containing the other (lower case). Without a
// driver, all of them.
QList<WindowsOdbcDsn> dsnsMatchingDriver(const QList<WindowsOdbcDsn> &dsns,
                                         const std::optional<WindowsOdbcDriver> &driver);

// Makes sure the ODBC layer can work: the linked driver manager gives an environment. Nothing is copied
// or downloaded. Throws std::runtime_error with the user's message otherwise.
void ensureOdbcEngineLibrary();

// Whether a driver's SQL takes "SELECT TOP n" (SQL Server, Access and Excel drivers, not MDBTools). Others get their
// row limit on our side only.
bool odbcDriverTakesTop(const QString &driverName);

} // namespace kto
