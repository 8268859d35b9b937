#pragma once

// The import commands' text: the CONFIG form (a table and a JSON configuration), the Excel workbook
// form and the project-table forms of IMPORT ACL and IMPORT KTO. The configuration records belong to
// the importers; these functions work on their JSON text.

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

// Format ScriptFailures with the forms' "Expected ..." messages.
ImportExcelOptions parseImportExcelCommand(const QString &text);
ImportPrintReportOptions parseImportPrintReportCommand(const QString &text);
ImportAclOptions parseImportAclCommand(const QString &text);
ImportKtoOptions parseImportKtoCommand(const QString &text);

// The command log's text for a table copied from another ACL (`acl`) or Korvel project.
QString buildImportProjectTableCommand(bool acl, const ImportProjectTableOptions &options);

} // namespace kto
