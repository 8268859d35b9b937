/*
 * Turns one Import Data task into ACLScript text. generateImportDataCode picks the source in a
 * fixed order: a ready print report, then an Excel configuration, then a delimited file described
 * by the task's input data. The two script-line builders assemble the actual IMPORT command, and
 * AclLines collects the result. Configuration problems it detects end up in the script as a
 * COMMENT ERROR line rather than as an exception. Those error steps carry no status echo, so only
 * a step that holds an import block reports completion.
 */
#include "acl/acl_generators/acl_task_generators.h"

#include "acl/acl_project_parser.h"
#include "importers/excel/excel_import_config.h"
#include "importers/import_data_output_fields.h"
#include "sqlgen/sql_utils.h"

#include <QFileInfo>
#include <stdexcept>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// Unset, empty and whitespace-only text all count as blank, so a stored "  " does not select an
// import source.
bool notBlank(const std::optional<QString> &text) { return text && !text->trimmed().isEmpty(); }

// The Import Data step writes its echo into the folder of the project path ("/" preferred), and none
// when the path names no folder.
void importEcho(AclLines &lines, const AclTaskContext &context) {
    // Goes through the overload that takes a folder, because the one that takes a project path
    // throws when there is no folder.
    if (const std::optional<AclStatusFolder> folder = aclStatusFolderPreferSlash(context.projectPath))
        lines.add(aclStatusEchoLine(context.task.name, *folder));
}

// Tab and space become the keywords TAB and SPACE, while anything else is written as a quoted
// token, so a semicolon gives SEPARATOR ";".
QString _aclSeparatorClause(const QString &delimiter) {
    if (delimiter == QLatin1String("\t"))
        return QStringLiteral("SEPARATOR TAB");
    if (delimiter == QLatin1String(" "))
        return QStringLiteral("SEPARATOR SPACE");
    return QStringLiteral("SEPARATOR ") + _aclQuotedToken(delimiter);
}

// Import commands are appended as a block, which skips the line-break cleaning of AclLines::add. A
// break inside a value would therefore split the command, so it is refused here by throwing.
void refuseLineBreak(const QString &text, const char *what) {
    if (holdsLineBreak(text))
        throw std::runtime_error(std::string(what) + " holds a line break");
}

} // namespace

// Expects a path and delimiter without line breaks; generateImportDataCode checks both before
// calling, as nothing is refused here.
QString generateAclImportDelimitedScriptLines(const QString &delimiter, const QString &filePath, int ignoreLines,
                                              const QString &tableName) {
    const QString table = AclProjectParser::sanitizeFieldName(tableName);
    // STARTLINE counts from 1: skipping 3 lines gives 4, skipping none gives 1, and a negative
    // count is treated as none.
    const int startLine = ignoreLines < 0 ? 1 : ignoreLines + 1;
    return QStringLiteral("CLOSE SECONDARY\nIMPORT DELIMITED TO ") + table + QLatin1Char(' ') +
           _aclQuotedToken(table + QStringLiteral(".fil")) + QStringLiteral(" FROM ") + _aclQuotedPath(filePath) +
           QStringLiteral(" 0 ") + _aclSeparatorClause(delimiter) +
           QStringLiteral(" QUALIFIER '\"' CONSECUTIVE STARTLINE ") + QString::number(startLine) +
           QStringLiteral(" KEEPTITLE ALLFIELDS OPEN");
}

QString generateAclImportExcelScriptLines(const ExcelImportConfig &config) {
    refuseLineBreak(config.filePath, "The workbook path");
    refuseLineBreak(config.sheetName, "The sheet name");
    const QString table = AclProjectParser::sanitizeFieldName(config.tableName);
    QString sheet = config.sheetName.trimmed();
    // A blank sheet name falls back to Sheet1, and the "$" suffix is added only when absent:
    // "Data" and "Data$" both give "Data$", and a blank name gives "Sheet1$".
    if (sheet.isEmpty())
        sheet = QStringLiteral("Sheet1");
    if (!sheet.endsWith(QLatin1Char('$')))
        sheet += QLatin1Char('$');
    QString line = QStringLiteral("IMPORT EXCEL TO ") + table + QLatin1Char(' ') +
                   _aclQuotedToken(table + QStringLiteral(".fil")) + QStringLiteral(" FROM ") +
                   _aclQuotedPath(config.filePath) + QStringLiteral(" TABLE ") + _aclQuotedToken(sheet);
    // With a header row STARTLINE is always written, so 2 ignored rows make row 3 the title row.
    // Without one, KEEPTITLE is left out, and STARTLINE appears only when rows are skipped.
    if (config.useFirstRowAsHeader)
        line += QStringLiteral(" KEEPTITLE STARTLINE ") + QString::number(config.ignoreFirstRows + 1);
    else if (config.ignoreFirstRows > 0)
        line += QStringLiteral(" STARTLINE ") + QString::number(config.ignoreFirstRows + 1);
    return QStringLiteral("CLOSE SECONDARY\n") + line + QStringLiteral(" ALLFIELDS OPEN\n");
}

QString generateImportDataCode(const AclTaskContext &context) {
    const GenTask &task = context.task;
    AclLines lines;
    lines.detail(context, QStringLiteral("COMMENT Task: ") + task.name + QStringLiteral(" - Import Data"));
    const QString configuration = task.inputData.trimmed();
    // Report code that is already generated wins over every other setting of the task and is
    // copied in as it stands.
    if (notBlank(context.printReportCode)) {
        lines.detail(context, QStringLiteral("COMMENT Importing print report"));
        lines.addBlock(*context.printReportCode);
        importEcho(lines, context);
        return lines.text();
    }
    // Reached only when no report code was supplied, so a task that is set up for a print report
    // stops here instead of falling through to the Excel or delimited branch.
    if (notBlank(task.printReportJson) || configuration == QLatin1String("PRINT_REPORT")) {
        lines.add(QStringLiteral(
            "COMMENT ERROR: Print report ACL was not generated (check report file path and wizard config)"));
        return lines.text();
    }
    // Either the EXCEL marker or a stored configuration selects this branch; the marker alone
    // yields the error line below.
    if (configuration == QLatin1String("EXCEL") || notBlank(task.excelImportJson)) {
        if (!notBlank(task.excelImportJson)) {
            lines.add(QStringLiteral("COMMENT ERROR: Excel import is not configured"));
            return lines.text();
        }
        try {
            ExcelImportConfig config = ExcelImportConfig::fromJsonString(*task.excelImportJson);
            // The task's own output table name overrides the one stored in the Excel
            // configuration, unless it is empty or already the same.
            const QString target = getImportDataOutputTableName(task);
            if (!target.isEmpty() && target != config.tableName)
                config = config.copyWith({.tableName = target});
            // Built before the detail lines are added, so a refused path or sheet name leaves the
            // error line without a preceding "Importing Excel" comment.
            const QString command = generateAclImportExcelScriptLines(config);
            lines.detail(context, QStringLiteral("COMMENT Importing Excel: ") + config.filePath);
            lines.detail(context, QStringLiteral("COMMENT Target table: ") + config.tableName);
            lines.addBlock(command);
            importEcho(lines, context);
        } catch (const std::exception &error) {
            lines.add(QStringLiteral("COMMENT ERROR: Failed to generate Excel import ACL: ") +
                      QString::fromUtf8(error.what()));
        }
        return lines.text();
    }
    const ImportDataInput input = parseImportDataInput(task.inputData);
    if (input.path.isEmpty()) {
        lines.add(QStringLiteral("COMMENT ERROR: No import source configured for Import Data task"));
        return lines.text();
    }
    // Must come before the block is built, since addBlock keeps line breaks and the rest of such a
    // value would start a script line of its own.
    if (holdsLineBreak(input.path) || holdsLineBreak(input.delimiter)) {
        lines.add(QStringLiteral("COMMENT ERROR: The import path or delimiter holds a line break and was not written"));
        return lines.text();
    }
    const QString named = getImportDataOutputTableName(task);
    const QString table = AclProjectParser::sanitizeFieldName(named.isEmpty() ? task.name : named);
    // The check runs on the machine that generates the script, at generation time, so the file
    // must be reachable from there.
    if (!QFileInfo::exists(input.path)) {
        lines.add(QStringLiteral("COMMENT ERROR: CSV file does not exist: ") + input.path);
        return lines.text();
    }
    lines.detail(context, QStringLiteral("COMMENT Importing delimited file: ") + input.path);
    lines.detail(context, QStringLiteral("COMMENT Target table: ") + table);
    // A tab is spelled out because it would be invisible in the comment.
    lines.detail(context, QStringLiteral("COMMENT Delimiter: ") +
                              (input.delimiter == QLatin1String("\t") ? QStringLiteral("tab") : input.delimiter));
    if (input.ignoreRows > 0)
        lines.detail(context, QStringLiteral("COMMENT Ignore first rows: ") + QString::number(input.ignoreRows));
    lines.addBlock(generateAclImportDelimitedScriptLines(input.delimiter, input.path, input.ignoreRows, table));
    importEcho(lines, context);
    return lines.text();
}

} // namespace kto
