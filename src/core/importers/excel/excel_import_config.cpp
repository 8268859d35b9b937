#include "importers/excel/excel_import_config.h"
#include "text/json.h"

namespace kto {

using namespace import_json;

ExcelImportConfig ExcelImportConfig::copyWith(const Changes &changes) const {
    ExcelImportConfig copy = *this;
    copy.filePath = changes.filePath.value_or(filePath);
    copy.ignoreFirstRows = changes.ignoreFirstRows.value_or(ignoreFirstRows);
    copy.tableName = changes.tableName.value_or(tableName);
    copy.useFirstRowAsHeader = changes.useFirstRowAsHeader.value_or(useFirstRowAsHeader);
    return copy;
}

Json ExcelImportConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["filePath"] = toStd(filePath);
    json["sheetName"] = toStd(sheetName);
    json["tableName"] = toStd(tableName);
    json["useFirstRowAsHeader"] = useFirstRowAsHeader;
    json["ignoreFirstRows"] = ignoreFirstRows;
    json["columnNames"] = stringArray(columns.columnNames);
    columns.writeTypesAndFormats(json);
    return json;
}

QString ExcelImportConfig::toJsonString() const { return dumpJson(toJson()); }

Json ExcelImportConfig::toCommandLogJson() const {
    Json json = toJson();
    json.erase("tableName");
    return json;
}

QString ExcelImportConfig::toCommandLogJsonString() const { return dumpJson(toCommandLogJson()); }

ExcelImportConfig ExcelImportConfig::fromJson(const Json &object) {
    ExcelImportConfig config;
    config.columns = ImportColumnLists::read(object);
    config.filePath = requiredString(object, "filePath");
    config.sheetName = requiredString(object, "sheetName");
    config.tableName = optionalString(object, "tableName").value_or(QString());
    config.useFirstRowAsHeader = boolOr(object, "useFirstRowAsHeader", false);
    config.ignoreFirstRows = static_cast<int>(integerOr(object, "ignoreFirstRows", 0));
    config.version = static_cast<int>(integerOr(object, "version", 1));
    return config;
}

ExcelImportConfig ExcelImportConfig::fromJsonString(const QString &text) {
    return fromJson(parseObject(text, "The Excel import configuration"));
}

} // namespace kto
