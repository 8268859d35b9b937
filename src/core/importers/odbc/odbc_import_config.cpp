#include "importers/odbc/odbc_import_config.h"
#include "text/json.h"

namespace kto {

using namespace import_json;

namespace {

bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// The optional texts in their written order, with their keys.
template <typename Config, typename Visit>
void forEachOptionalText(Config &config, Visit visit) {
    visit("driverVersion", config.driverVersion);
    visit("dsnName", config.dsnName);
    visit("dsnDriver", config.dsnDriver);
    visit("host", config.host);
    visit("port", config.port);
    visit("database", config.database);
    visit("uid", config.uid);
    visit("secretName", config.secretName);
    visit("passwordTemplate", config.passwordTemplate);
    visit("dbqPath", config.dbqPath);
    visit("connectionStringDisplay", config.connectionStringDisplay);
}

template <typename Config, typename Visit>
void forEachList(Config &config, Visit visit) {
    visit("sourceColumns", config.sourceColumns);
    visit("destinationColumns", config.destinationColumns);
    visit("sourceColumnTypes", config.sourceColumnTypes);
    visit("columnTypes", config.columnTypes);
}

} // namespace

OdbcImportConfig OdbcImportConfig::copyWith(const Changes &changes) const {
    OdbcImportConfig copy = *this;
    if (changes.database)
        copy.database = changes.database;
    if (changes.host)
        copy.host = changes.host;
    if (changes.port)
        copy.port = changes.port;
    if (changes.uid)
        copy.uid = changes.uid;
    copy.sourceSql = changes.sourceSql.value_or(sourceSql);
    copy.tableName = changes.tableName.value_or(tableName);
    return copy;
}

QHash<QString, QString> OdbcImportConfig::columnDuckTypesByDestination() const {
    QHash<QString, QString> types;
    const qsizetype count = std::min(destinationColumns.size(), columnTypes.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString name = destinationColumns.at(i).trimmed();
        const QString type = columnTypes.at(i).trimmed();
        if (!name.isEmpty() && !type.isEmpty())
            types.insert(name.toLower(), type);
    }
    return types;
}

Json OdbcImportConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["connectionMode"] = toStd(connectionMode);
    json["driverName"] = toStd(driverName);
    forEachOptionalText(*this, [&json](const char *key, const std::optional<QString> &value) {
        // A password typed as plain text has no "{{" and so never reaches the JSON, the command or the log.
        const bool isPassword = QLatin1String(key) == QLatin1String("passwordTemplate");
        if (hasText(value) && (!isPassword || value->contains(QLatin1String("{{"))))
            json[key] = toStd(*value);
    });
    json["sourceTable"] = toStd(sourceTable);
    json["tableName"] = toStd(tableName);
    json["sourceSql"] = toStd(sourceSql);
    if (rowLimit)
        json["rowLimit"] = *rowLimit;
    forEachList(*this, [&json](const char *key, const QStringList &values) {
        if (!values.isEmpty())
            json[key] = stringArray(values);
    });
    return json;
}

QString OdbcImportConfig::toJsonString() const { return dumpJson(toJson()); }

OdbcImportConfig OdbcImportConfig::fromJson(const Json &object) {
    OdbcImportConfig config;
    config.version = integerOr(object, "version", 1);
    config.connectionMode = optionalString(object, "connectionMode").value_or(QStringLiteral("manual"));
    config.driverName = optionalString(object, "driverName").value_or(QString());
    forEachOptionalText(
        config, [&object](const char *key, std::optional<QString> &value) { value = optionalString(object, key); });
    config.sourceTable = optionalString(object, "sourceTable").value_or(QString());
    config.tableName = optionalString(object, "tableName").value_or(QString());
    config.sourceSql = optionalString(object, "sourceSql").value_or(QString());
    config.rowLimit = optionalInteger(object, "rowLimit");
    forEachList(config, [&object](const char *key, QStringList &values) {
        values = optionalStringList(object, key).value_or(QStringList());
    });
    return config;
}

OdbcImportConfig OdbcImportConfig::fromJsonString(const QString &text) {
    return fromJson(parseObject(text, "The ODBC import configuration"));
}

} // namespace kto
