#pragma once

// The import commands' text: the CONFIG form (a table and a JSON configuration), the Excel workbook
// form and the project-table forms of IMPORT ACL and IMPORT KTO. The configuration records belong to
// the importers; these functions work on their JSON text.

#include "importers/excel/excel_import_config.h"
#include "importers/google_sheets/google_sheets_import_config.h"
#include "importers/odbc/odbc_import_config.h"
#include "importers/rest_api/rest_api_import_config.h"

#include <QString>
#include <optional>

namespace kto {

enum class ImportConfigKind { excel, googleSheets, json, restApi, odbc, printReport };

// The kind's keywords as written after IMPORT ("GOOGLE SHEETS").
QString importConfigKeywords(ImportConfigKind kind);

struct ImportConfigCommand {
    QString tableName;  // the INTO table, unquoted
    QString configJson; // the JSON text, unquoted
    bool operator==(const ImportConfigCommand &) const = default;
};
using ImportPrintReportOptions = ImportConfigCommand;

struct ImportExcelOptions {
    QString tableName;
    QString filePath;
    QString sheetName;
    bool hasHeader = true;
    int ignoreRows = 0;
    bool operator==(const ImportExcelOptions &) const = default;
};

struct ImportProjectTableOptions {
    QString tableName;
    QString projectPath;
    QString sourceTable;
    bool operator==(const ImportProjectTableOptions &) const = default;
};
using ImportAclOptions = ImportProjectTableOptions;
using ImportKtoOptions = ImportProjectTableOptions;

// The comment line and the command line; the table always in double quotes.
QString buildImportConfigSqlCommand(ImportConfigKind kind, const QString &tableName, const QString &configJson);
// None when the text is not that kind's CONFIG form; a format ScriptFailure for a malformed value.
std::optional<ImportConfigCommand> tryParseImportConfigCommand(ImportConfigKind kind, const QString &text);
// The CONFIG form, which is the only form of that kind: a format ScriptFailure "Expected IMPORT <kind> INTO
// "table" FROM CONFIG '{...}';" for any other text.
ImportConfigCommand parseImportConfigCommand(ImportConfigKind kind, const QString &text);

// The CONFIG form of each configuration record, with the JSON text that kind carries: Excel and REST API
// leave "tableName" out of it (the INTO clause names the table), the others write their whole record.
QString buildImportExcelSqlCommand(const ExcelImportConfig &config);
QString buildImportGoogleSheetsSqlCommand(const GoogleSheetsImportConfig &config);
QString buildImportJsonSqlCommand(const JsonImportConfig &config);
QString buildImportRestApiSqlCommand(const RestApiImportConfig &config);
QString buildImportOdbcSqlCommand(const OdbcImportConfig &config);
QString buildImportPrintReportSqlCommand(const QString &definitionJson, const QString &tableName);

// The record of a CONFIG-form command, its table the INTO name; none when the text is not that command.
// A configuration that cannot be decoded throws the record's std::runtime_error.
std::optional<ExcelImportConfig> tryParseExcelImportConfigFromCommand(const QString &text);
std::optional<GoogleSheetsImportConfig> tryParseGoogleSheetsImportConfigFromCommand(const QString &text);
std::optional<JsonImportConfig> tryParseJsonImportConfigFromCommand(const QString &text);
std::optional<RestApiImportConfig> tryParseRestApiImportConfigFromCommand(const QString &text);
std::optional<OdbcImportConfig> tryParseOdbcImportConfigFromCommand(const QString &text);

// Format ScriptFailures with the forms' "Expected ..." messages.
ImportExcelOptions parseImportExcelCommand(const QString &text);
ImportPrintReportOptions parseImportPrintReportCommand(const QString &text);
ImportAclOptions parseImportAclCommand(const QString &text);
ImportKtoOptions parseImportKtoCommand(const QString &text);

// The command log's text for a table copied from another ACL (`acl`) or Korvel project.
QString buildImportProjectTableCommand(bool acl, const ImportProjectTableOptions &options);

} // namespace kto
