#include "importers/json/json_import_config.h"
#include "text/json.h"

namespace kto {

using namespace import_json;

JsonImportConfig JsonImportConfig::copyWith(const QString &newTableName) const {
    JsonImportConfig copy = *this;
    copy.tableName = newTableName;
    return copy;
}

Json JsonImportConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["filePath"] = toStd(filePath);
    json["recordsPath"] = stringArray(recordsPath);
    json["tableName"] = toStd(tableName);
    json["columnNames"] = stringArray(columns.columnNames);
    json["sourceKeys"] = stringArray(sourceKeys);
    columns.writeTypesAndFormats(json);
    return json;
}

QString JsonImportConfig::toJsonString() const { return dumpJson(toJson()); }

JsonImportConfig JsonImportConfig::fromJson(const Json &object) {
    JsonImportConfig config;
    config.columns = ImportColumnLists::read(object);
    config.version = integerOr(object, "version", 1);
    config.filePath = requiredString(object, "filePath");
    config.recordsPath = optionalStringList(object, "recordsPath").value_or(QStringList());
    config.tableName = requiredString(object, "tableName");
    config.sourceKeys = optionalStringList(object, "sourceKeys").value_or(config.columns.columnNames);
    return config;
}

JsonImportConfig JsonImportConfig::fromJsonString(const QString &text) {
    return fromJson(parseObject(text, "The JSON import configuration"));
}

} // namespace kto
