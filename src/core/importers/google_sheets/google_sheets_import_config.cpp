/*
 * Converts the settings of a Google Sheets import to JSON text and back. toJson and fromJson must
 * agree on the key names, since a saved configuration returns through fromJsonString, which parses
 * the text and passes the object on. The column lists read and write their own types and formats.
 */
#include "importers/google_sheets/google_sheets_import_config.h"
#include "text/json.h"

namespace kto {

using namespace import_json;

GoogleSheetsImportConfig GoogleSheetsImportConfig::copyWith(const QString &newTableName) const {
    GoogleSheetsImportConfig copy = *this;
    copy.tableName = newTableName;
    return copy;
}

Json GoogleSheetsImportConfig::toJson() const {
    Json json = Json::object();
    json["version"] = version;
    json["spreadsheetUrl"] = toStd(spreadsheetUrl);
    json["spreadsheetId"] = toStd(spreadsheetId);
    json["sheetGid"] = toStd(sheetGid);
    json["sheetName"] = toStd(sheetName);
    json["tableName"] = toStd(tableName);
    json["useFirstRowAsHeader"] = useFirstRowAsHeader;
    json["ignoreFirstRows"] = ignoreFirstRows;
    json["columnNames"] = stringArray(columns.columnNames);
    // Adds its keys to the same object, next to the column names written above.
    columns.writeTypesAndFormats(json);
    return json;
}

QString GoogleSheetsImportConfig::toJsonString() const { return dumpJson(toJson()); }

GoogleSheetsImportConfig GoogleSheetsImportConfig::fromJson(const Json &object) {
    GoogleSheetsImportConfig config;
    // Takes the whole object, because the column keys lie beside the others and not in an object
    // of their own.
    config.columns = ImportColumnLists::read(object);
    config.spreadsheetUrl = requiredString(object, "spreadsheetUrl");
    config.spreadsheetId = requiredString(object, "spreadsheetId");
    config.sheetGid = requiredString(object, "sheetGid");
    config.sheetName = requiredString(object, "sheetName");
    config.tableName = requiredString(object, "tableName");
    // These keys may be absent: the version then counts as 1, no header row is assumed and no rows
    // are skipped. The required strings above throw instead.
    config.version = static_cast<int>(integerOr(object, "version", 1));
    config.useFirstRowAsHeader = boolOr(object, "useFirstRowAsHeader", false);
    config.ignoreFirstRows = static_cast<int>(integerOr(object, "ignoreFirstRows", 0));
    return config;
}

GoogleSheetsImportConfig GoogleSheetsImportConfig::fromJsonString(const QString &text) {
    return fromJson(parseObject(text, "The Google Sheets import configuration"));
}

} // namespace kto
