#pragma once

#include "importers/odbc/odbc_catalog_helpers.h"
#include "importers/odbc/odbc_discovery.h"
#include "wizards/odbc/odbc_field_errors.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kto {

class DuckDbManager;
class OdbcConnection;

enum class OdbcWizardStep { driver, connection, selectTables, mapping, import };

// One listed source table with its statistics and, once the mapping step loaded them, its columns.
struct OdbcSourceTableInfo {
    QString name;
    std::optional<qint64> rowCount;
    std::optional<qint64> columnCount;
    bool loadingStats = false;
    QList<OdbcSourceColumn> columns;
    bool loadingColumns = false;
    bool expanded = false;
};

// The outcome of the last connection test.
struct OdbcConnectionTest {
    bool ok = false;
    qint64 elapsedMs = 0;
    QString message;
};

// What the steps of the ODBC wizard share: the step shown, the chosen source and its open connection,
// the listed and selected tables with their destination names, and the inline errors.
struct OdbcWizardState {
    OdbcWizardState(DuckDbManager &manager, const QString &projectPath) : manager(manager), projectPath(projectPath) {}

    DuckDbManager &manager;
    const QString projectPath;

    OdbcWizardStep step = OdbcWizardStep::driver;
    OdbcWizardStep furthest = OdbcWizardStep::driver;
    QList<WindowsOdbcDriver> drivers;
    std::optional<WindowsOdbcDriver> selectedDriver;
    QList<WindowsOdbcDsn> dsns;
    std::optional<WindowsOdbcDsn> selectedDsn;
    bool dsnMode = true;
    std::optional<QString> secretName;
    std::optional<QString> databaseFile;
    std::optional<OdbcConnectionTest> test;
    std::shared_ptr<OdbcConnection> connection;
    QStringList sourceTables;
    QHash<QString, OdbcSourceTableInfo> infos;
    QStringList selected;
    QHash<QString, QString> destinationNames;
    OdbcFieldErrors errors;

    // Whether leaving the wizard asks first.
    bool hasProgress() const { return selectedDriver || test || !selected.isEmpty(); }
    void ensureDestinationName(const QString &table);
    // The destination name a table imports as (its "Import as" text made safe, else its own name).
    QString destinationTableName(const QString &sourceTable) const;
    std::optional<QString> duplicateDestinationMessage() const;
};

} // namespace kto
