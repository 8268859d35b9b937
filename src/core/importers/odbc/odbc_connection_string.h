#pragma once

#include "importers/odbc/odbc_import_config.h"

#include <QString>
#include <optional>

namespace kto {

// A connection-string value as written: brace-quoted ("{...}", "}" doubled) when it holds ; { } = or
// starts or ends with a blank, so a value can never end its part or add one of its own.
QString odbcConnectionValue(const QString &value);
// "Driver={...}": the driver's name is always braced.
QString odbcDriverPart(const QString &driverName);

// The path trimmed, "\" read as "/", made absolute against the working folder and normalised.
QString odbcAbsoluteFilePath(const QString &path);

// Through a data source name; with a file and an Excel or Access driver the driver opens the file
// directly instead.
QString buildOdbcConnectionString(const std::optional<QString> &dbqPath, const QString &driver, const QString &dsnName,
                                  const std::optional<QString> &pwd, const std::optional<QString> &uid);
// With a driver name and a server (host, port, database) or a database file.
QString buildManualOdbcConnectionString(const QString &database, const std::optional<QString> &dbqPath,
                                        const QString &driverName, const QString &host, const QString &port,
                                        const std::optional<QString> &pwd, const std::optional<QString> &uid);

// Values that replace the configuration's own when given (the resolved ones of a replay).
struct OdbcConnectionOverrides {
    std::optional<QString> database;
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> uid;
};

// The string of a saved configuration. Throws std::runtime_error "ODBC CONFIG is missing ...".
QString buildOdbcConnectionStringFromConfig(const OdbcImportConfig &config, const OdbcConnectionOverrides &overrides,
                                            const std::optional<QString> &pwd);
// The driver the configuration's string names with "Driver=", none when it goes through a DSN alone.
std::optional<QString> odbcConfigDriverInString(const OdbcImportConfig &config);

// Refuses a driver the driver manager does not list (a path or a made-up name): std::runtime_error.
void requireListedOdbcDriver(const QString &driverName);

} // namespace kto
