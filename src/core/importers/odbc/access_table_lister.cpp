/*
 * Finds the user tables of an Access database through a command-line reader, the ODBC catalog or a
 * system table, and sorts some Office driver errors by their text. listAccessOdbcTables ties the
 * sources together and returns at the first one that yields names. Each source's list goes through
 * filterAccessUserTables, so system tables are left out whichever source answered.
 */
#include "importers/odbc/access_table_lister.h"

#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_connection_string.h"
#include "importers/odbc/odbc_table_loader.h"

#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <stdexcept>

namespace kto {

QStringList filterAccessUserTables(const QStringList &names) {
    QStringList out;
    for (const QString &name : names) {
        // Upper-cased once so that the prefixes match in any letter case: "MSysObjects" and
        // "f_data" are both left out. INFORMATION_SCHEMA is looked for anywhere in the name, the
        // others only at its start.
        const QString upper = name.toUpper();
        if (name.trimmed().isEmpty() || upper.contains(QLatin1String("INFORMATION_SCHEMA")) ||
            name.startsWith(QLatin1Char('~')) || upper.startsWith(QLatin1String("MSYS")) ||
            upper.startsWith(QLatin1String("USYS")) || upper.startsWith(QLatin1String("F_")))
            continue;
        out.append(name);
    }
    return out;
}

QStringList listAccessTableNamesFromFile(const QString &path, const QString &program) {
    const QString p = odbcAbsoluteFilePath(path);
    if (!QFileInfo(p).isFile())
        throw std::runtime_error((QStringLiteral("Database file not found: ") + p).toStdString());
    QProcess process;
    // The option "-1" prints one name per line, so a table name with spaces stays whole when the
    // output is split at line ends.
    process.start(program, {QStringLiteral("-1"), p});
    if (!process.waitForStarted(10000))
        throw std::runtime_error((QStringLiteral("Could not start ") + program +
                                  QStringLiteral(" to read the Access file (install the mdbtools package)."))
                                     .toStdString());
    process.waitForFinished(60000);
    const QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Error output counts only when the program crashed or returned a non-zero code; its text is
    // then preferred to the generic message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(
            (error.isEmpty()
                 ? QStringLiteral("Could not read table list from Access file (exit %1).").arg(process.exitCode())
                 : error)
                .toStdString());
    QStringList names;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        // Trimming also removes a "\r", and the empty piece after the last line end is skipped. Of
        // names differing only in letter case the first stays.
        if (!line.trimmed().isEmpty() && !names.contains(line.trimmed(), Qt::CaseInsensitive))
            names.append(line.trimmed());
    }
    names = filterAccessUserTables(names);
    // Tested after the filter, so a file with nothing but system tables also ends in this error.
    if (names.isEmpty())
        throw std::runtime_error((QStringLiteral("No user tables found in ") + p).toStdString());
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return names;
}

QStringList listAccessTablesViaMSysObjects(OdbcConnection &connection) {
    const OdbcResult result =
        connection.execute(QStringLiteral("SELECT Name\nFROM MSysObjects\nWHERE Type = 1\n  AND Left([Name], 1) <> "
                                          "'~'\n  AND Left([Name], 4) <> 'MSys'\nORDER BY Name\n"));
    // The heading is searched without regard to letter case; if it is not found, the first column
    // is used, which fits a query that selects a single one.
    int column = 0;
    for (int i = 0; i < result.columns.size(); ++i)
        if (result.columns[i].toUpper() == QLatin1String("NAME")) {
            column = i;
            break;
        }
    QStringList names;
    for (const QList<OdbcCell> &row : result.rows)
        if (column < row.size() && !odbcCellText(row[column]).trimmed().isEmpty())
            names.append(odbcCellText(row[column]).trimmed());
    return names;
}

AccessTableListing listAccessOdbcTables(OdbcConnection &connection, const std::optional<QString> &dbqPath) {
    // Without a file path, or with a blank one, only the MSysObjects query is tried.
    const bool file = dbqPath && !dbqPath->trimmed().isEmpty();
    if (file) {
        const QStringList names = filterAccessUserTables(listAccessTableNamesFromFile(*dbqPath));
        if (!names.isEmpty())
            return {names, QStringLiteral("(tables read from the Access file on disk)")};
        try {
            const QStringList catalog = filterAccessUserTables(
                parseCatalogTableNames(connection.catalogTables(odbcAbsoluteFilePath(*dbqPath))));
            if (!catalog.isEmpty())
                return {catalog, std::nullopt};
        } catch (const std::exception &) {}
    }
    try {
        const QStringList names = filterAccessUserTables(listAccessTablesViaMSysObjects(connection));
        // An empty list or an exception here leads to the note below, which asks the user for a
        // table name or SQL.
        if (!names.isEmpty())
            return {names, std::nullopt};
    } catch (const std::exception &) {}
    return {
        {},
        QStringLiteral("Connected, but no user tables were found automatically. Enter a table name or SQL manually, "
                       "or close the database in Access and reconnect.")};
}

QString toOdbcExcelSheetName(const QString &name) {
    const QString t = name.trimmed();
    // Can be applied twice without harm: "Sheet1" becomes "Sheet1$" and then stays so. A blank
    // name stays empty instead of becoming "$".
    return t.isEmpty() || t.endsWith(QLatin1Char('$')) ? t : t + QLatin1Char('$');
}

bool isOfficeOdbcCatalogBlockedError(const QString &error) {
    // The text is lower-cased, so the pieces searched for must be written in lower case; either
    // one is enough.
    const QString l = error.toLower();
    return l.contains(QLatin1String("-1001")) ||
           l.contains(QLatin1String("operation is not supported for this type of object"));
}

bool isAccessInformationSchemaCatalogError(const QString &error) {
    const QString u = error.toUpper();
    return u.contains(QLatin1String("INFORMATION_SCHEMA")) ||
           (u.contains(QLatin1String("-1811")) && u.contains(QLatin1String("ACCESS DRIVER")));
}

bool isAccessMSysObjectsPermissionError(const QString &error) {
    const QString u = error.toUpper();
    // Both parts are required: a refused read of some other object does not match.
    return u.contains(QLatin1String("MSYSOBJECTS")) &&
           (u.contains(QLatin1String("-1907")) || u.contains(QLatin1String("NO READ PERMISSION")));
}

} // namespace kto
