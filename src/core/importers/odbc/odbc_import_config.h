#pragma once

#include "importers/import_config_json.h"

#include <QHash>

namespace kto {

// The saved description of one table copied from an ODBC source: how to connect, what to read and how
// the columns land. A password is only ever a placeholder template or a secret's name, never its value.
struct OdbcImportConfig {
    qint64 version = 1;
    QString connectionMode = QStringLiteral("manual"); // "dsn" or "manual"
    QString driverName;
    std::optional<QString> driverVersion;
    std::optional<QString> dsnName;
    std::optional<QString> dsnDriver;
    std::optional<QString> host;
    std::optional<QString> port;
    std::optional<QString> database;
    std::optional<QString> uid;
    std::optional<QString> secretName;
    std::optional<QString> passwordTemplate; // written only when it holds "{{"
    std::optional<QString> dbqPath;
    std::optional<QString> connectionStringDisplay;
    QString sourceTable;
    QString tableName;
    QString sourceSql;
    std::optional<qint64> rowLimit;
    QStringList sourceColumns;
    QStringList destinationColumns;
    QStringList sourceColumnTypes;
    QStringList columnTypes;

    struct Changes {
        std::optional<QString> database;
        std::optional<QString> host;
        std::optional<QString> port;
        std::optional<QString> sourceSql;
        std::optional<QString> tableName;
        std::optional<QString> uid;
    };
    // Replaces only the fields given; none can be cleared this way.
    OdbcImportConfig copyWith(const Changes &changes) const;

    // Lower-cased trimmed destination name to trimmed DuckDB type; blank entries left out.
    QHash<QString, QString> columnDuckTypesByDestination() const;

    Json toJson() const;
    QString toJsonString() const;
    // Throw std::runtime_error on a value of the wrong JSON kind.
    static OdbcImportConfig fromJson(const Json &object);
    static OdbcImportConfig fromJsonString(const QString &text);

    bool operator==(const OdbcImportConfig &) const = default;
};

} // namespace kto
