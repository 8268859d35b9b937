#pragma once

#include "importers/odbc/odbc_client.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace kto::testing {

// The SQLite ODBC driver registered in a temporary driver-manager configuration (ODBCSYSINI and
// ODBCINI point into the folder), with a user DSN over one SQLite file.
class OdbcSqliteSetup {
public:
    static QString driverFile() {
        for (const char *path :
             {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
              "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"})
            if (QFile::exists(QString::fromUtf8(path)))
                return QString::fromUtf8(path);
        return {};
    }

    // The MDBTools driver that reads Access files.
    static QString mdbDriverFile() {
        for (const char *path : {"/usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so",
                                 "/usr/lib/aarch64-linux-gnu/odbc/libmdbodbc.so", "/usr/lib/odbc/libmdbodbc.so"})
            if (QFile::exists(QString::fromUtf8(path)))
                return QString::fromUtf8(path);
        return {};
    }

    // One configuration for the process: the driver manager keeps what it read of its files.
    static OdbcSqliteSetup &shared() {
        static QTemporaryDir *dir = new QTemporaryDir;
        static OdbcSqliteSetup *setup = new OdbcSqliteSetup(*dir, "Zeta Test Driver");
        QFile::remove(setup->databasePath);
        return *setup;
    }

    explicit OdbcSqliteSetup(const QTemporaryDir &dir, const QString &systemDsnDriver = {}) {
        // The driver reads its DSN through libodbcinst, loaded with the driver and unloaded with it on
        // disconnect; the library's cache of the ini files then lies in memory nothing points to any more
        // and the leak checker reports it, with no frame to suppress by. Kept loaded, its cache stays
        // reachable. A fault of that library's, not ours: ours are still reported.
        [[maybe_unused]] static const bool odbcinstKept = QLibrary(QStringLiteral("odbcinst"), 2).load();
        databasePath = dir.filePath("source.db");
        write(dir.filePath("odbcinst.ini"), "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + driverFile() +
                                                "\nDriverODBCVer=03.00\n\n[Zeta Test Driver]\nDriver=" + driverFile() +
                                                "\n\n[MDBTools]\nDriver=" + mdbDriverFile() + "\n");
        userIni = dir.filePath("user_odbc.ini");
        write(userIni, "[SourceDsn]\nDriver=SQLite3\nDatabase=" + databasePath +
                           "\n\n[Shared]\nDriver=SQLite3\nDatabase=" + databasePath + "\n");
        // The system data sources live in odbc.ini beside odbcinst.ini; the user's in the ODBCINI file.
        QString system = "[SystemOnly]\nDriver=SQLite3\nDatabase=" + databasePath + "\n";
        if (!systemDsnDriver.isEmpty())
            system += "\n[Shared]\nDriver=" + systemDsnDriver + "\nDatabase=" + databasePath + "\n";
        write(dir.filePath("odbc.ini"), system);
        qputenv("ODBCSYSINI", dir.path().toUtf8());
        qputenv("ODBCINI", userIni.toUtf8());
    }

    // Driver-mode connection straight to the file.
    QString fileConnectionString() const { return "Driver={SQLite3};Database=" + databasePath + ";"; }

    std::unique_ptr<OdbcConnection> connect() const {
        return OdbcEnvironment::instance().connect(fileConnectionString());
    }

    QString databasePath;
    QString userIni;

private:
    static void write(const QString &path, const QString &text) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }
};

} // namespace kto::testing

#define KTO_REQUIRE_SQLITE_ODBC()                                                                                      \
    do {                                                                                                               \
        if (kto::testing::OdbcSqliteSetup::driverFile().isEmpty())                                                     \
            GTEST_SKIP() << "The SQLite ODBC driver (libsqlite3odbc.so, package libsqliteodbc) is not installed; "     \
                            "script/bootstrap installs it.";                                                           \
    } while (false)
