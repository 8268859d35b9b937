#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class OdbcConnection;

struct AccessTableListing {
    QStringList names;
    std::optional<QString> note;
};

// The table list of an Access connection: the file read directly (mdb-tables), else the ODBC catalog of
// the file, else MSysObjects, else no names with a note. Only the first step raises.
AccessTableListing listAccessOdbcTables(OdbcConnection &connection, const std::optional<QString> &dbqPath);
// User tables of the file, read without ODBC by `mdb-tables` (started with an argument list, no shell).
// Throws std::runtime_error "Database file not found: ..." or the program's error.
QStringList listAccessTableNamesFromFile(const QString &path, const QString &program = QStringLiteral("mdb-tables"));
QStringList listAccessTablesViaMSysObjects(OdbcConnection &connection);
// Without system and hidden objects (MSys*, USys*, f_*, ~*, INFORMATION_SCHEMA), order kept.
QStringList filterAccessUserTables(const QStringList &names);

// The name the Excel driver uses for a sheet: trimmed, "$" appended.
QString toOdbcExcelSheetName(const QString &name);

bool isOfficeOdbcCatalogBlockedError(const QString &error);
bool isAccessInformationSchemaCatalogError(const QString &error);
bool isAccessMSysObjectsPermissionError(const QString &error);

} // namespace kto
