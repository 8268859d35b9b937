#include "commands/kto_application_command_runner.h"
#include "text/count_text.h"

#include "acl/import_from_acl_helper.h"
#include "commands/excel_export_service.h"
#include "interpreter/commands/export_excel_kto_command.h"
#include "interpreter/commands/external_script_run_service.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "importers/importer_registry.h"
#include "importers/import_kto_commands.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project_transfer/import_from_kto_table_helper.h"
#include "visualization/export_to_png_service.h"

#include <QDir>

namespace kto {

namespace {

// An import's summary names the command and how many rows it brought in.
ApplicationCommandOutcome imported(const QString &label, qint64 rows) {
    return {rows, label + QStringLiteral(" completed (") + rowsText(rows) + QStringLiteral(")")};
}

ApplicationCommandOutcome exportToExcel(const ApplicationCommandContext &context) {
    const ExportExcelOptions options =
        resolveExportExcelValues(parseExportExcelCommand(context.payload), context.resolveValue);
    options.validate();
    const ExcelExportResult written = ExcelExportService::execute(options, context.manager);
    return {0, QStringLiteral("KTO EXPORT TO EXCEL completed\n  path: ") + written.path};
}

QStringList runReportHead(const ExternalScriptRunResult &result) {
    return {
        QStringLiteral("KTO RUN EXTERNAL SCRIPT completed (exit %1, %2ms)").arg(result.exitCode).arg(result.elapsedMs),
        QStringLiteral("  path: ") + result.scriptPath,
        QStringLiteral("  cwd: ") + result.workingDirectory,
        QStringLiteral("  status var: ") + result.statusVariableName,
    };
}

QString runReport(const ExternalScriptRunResult &result) {
    QStringList lines = runReportHead(result);
    if (!result.stdoutTail.isEmpty())
        lines << QStringLiteral("  --- stdout (tail) ---") << result.stdoutTail;
    if (!result.stderrTail.isEmpty())
        lines << QStringLiteral("  --- stderr (tail) ---") << result.stderrTail;
    QString report = lines.join(QLatin1Char('\n'));
    while (!report.isEmpty() && report.back().isSpace())
        report.chop(1);
    return report;
}

ApplicationCommandOutcome runExternalScript(const ApplicationCommandContext &context,
                                            const std::function<bool()> &shouldStop) {
    ExternalScriptCommandOptions options = parseExternalScriptCommand(context.payload);
    options.path = context.resolveValue(options.path).trimmed();
    options.statusTask = context.resolveValue(options.statusTask).trimmed();
    const ExternalScriptRunResult result = ExternalScriptRunService::execute(context.manager, options, shouldStop);
    const QString report = runReport(result);
    // The output went to the console as it came; the report there says how the script ended.
    printLine(runReportHead(result).join(QLatin1Char('\n')));
    if (result.exitCode == 0)
        return {0, report};
    return {0, report,
            QStringLiteral("External Script \"%1\" ended with exit code %2 (%3).")
                .arg(result.scriptPath)
                .arg(result.exitCode)
                .arg(result.statusVariableName)};
}

// The command is parsed first and each value resolved afterwards, so a value cannot change its shape.
ImportProjectTableOptions resolvedProjectTable(const ImportProjectTableOptions &parsed,
                                               const ApplicationCommandContext &context) {
    return {context.resolveValue(parsed.tableName), context.resolveValue(parsed.projectPath),
            context.resolveValue(parsed.sourceTable)};
}

ApplicationCommandOutcome importAcl(const ApplicationCommandContext &context) {
    const ImportAclOptions options = resolvedProjectTable(parseImportAclCommand(context.payload), context);
    QStringList losses, notes;
    ApplicationCommandOutcome outcome = imported(
        context.label,
        ImportFromAclHelper::importSingleAclTableToKto(context.manager, context.source, options.tableName,
                                                       options.projectPath, options.sourceTable, {}, &losses, &notes));
    for (const QString &note : notes)
        outcome.summary += QStringLiteral("\n  ") + note;
    // The table is there, so the run goes on, but not as though all of the file came in.
    if (!losses.isEmpty())
        outcome.failure = context.label + QStringLiteral(": ") + losses.join(QLatin1Char(' '));
    return outcome;
}

// The same copy the project import dialog makes of a Korvel table, one table at a time.
ApplicationCommandOutcome importKto(const ApplicationCommandContext &context) {
    const ImportKtoOptions options = resolvedProjectTable(parseImportKtoCommand(context.payload), context);
    return imported(context.label, ImportFromKtoTableHelper::importSingleKtoTableToKto(
                                       context.manager, options.tableName, options.sourceTable,
                                       QDir::cleanPath(options.projectPath), context.manager.projectPath()));
}

// The SHEET form: parsed first, then each value resolved, so a value cannot change the command's shape.
ApplicationCommandOutcome importExcelSheet(const ApplicationCommandContext &context) {
    const ImportExcelOptions options = parseImportExcelCommand(context.payload);
    const QString table = context.resolveValue(options.tableName);
    ExcelFormulasWithoutResult formulas;
    ExcelTimesDropped times;
    const qint64 rows =
        importExcelSheetToDuckDb(context.manager, context.resolveValue(options.filePath).trimmed(),
                                 context.resolveValue(options.sheetName), table, options.ignoreRows, options.hasHeader,
                                 context.source, false, context.flowId, context.originScriptId, &formulas, &times);
    ApplicationCommandOutcome outcome = imported(context.label, rows);
    // The table is made; the cells that came in empty or shortened go with the run's warnings.
    if (const QString notes = excelImportNotes(formulas, times); !notes.isEmpty())
        outcome.failure =
            QStringLiteral("IMPORT EXCEL INTO \"") + table + QStringLiteral("\": ") + notes + QLatin1Char('.');
    return outcome;
}

ScriptFailure importerMissing(const QString &kind) {
    return plainFailure(QStringLiteral("IMPORT ") + kind + QStringLiteral(" cannot run: the ") + kind +
                        QStringLiteral(" importer is not available in this build."));
}

// Reads the command as the importer would be given it, so a malformed command reports its own format
// failure, then refuses: there is no importer to hand it to yet.
[[noreturn]] void refuseImport(const ApplicationCommandContext &context) {
    const QString label = context.label.mid(QStringLiteral("KTO IMPORT ").size());
    const QString resolved = context.resolveValue(context.payload);
    if (label == QLatin1String("EXCEL")) {
        if (!tryParseImportConfigCommand(ImportConfigKind::excel, context.payload))
            parseImportExcelCommand(resolved);
    } else if (label == QLatin1String("PRINT REPORT")) {
        parseImportPrintReportCommand(resolved);
    } else {
        for (ImportConfigKind kind : {ImportConfigKind::json, ImportConfigKind::odbc, ImportConfigKind::restApi,
                                      ImportConfigKind::googleSheets})
            if (importConfigKeywords(kind) == label)
                parseImportConfigCommand(kind, resolved);
    }
    throw importerMissing(label);
}

// A CONFIG-form import whose kind has an importer in the registry; none when it has none.
std::optional<ApplicationCommandOutcome> runRegisteredImport(const ApplicationCommandContext &context,
                                                             const ImporterRegistry &importers) {
    const QString label = context.label.mid(QStringLiteral("KTO IMPORT ").size());
    Importer *importer = importers.find(QString(label).replace(QLatin1Char(' '), QLatin1Char('_')));
    if (!importer)
        return std::nullopt;
    for (ImportConfigKind kind :
         {ImportConfigKind::excel, ImportConfigKind::json, ImportConfigKind::odbc, ImportConfigKind::restApi,
          ImportConfigKind::googleSheets, ImportConfigKind::printReport}) {
        if (importConfigKeywords(kind) != label)
            continue;
        std::optional<ImportConfigCommand> command = tryParseImportConfigCommand(kind, context.payload);
        if (!command && kind == ImportConfigKind::printReport)
            command = parseImportPrintReportCommand(context.payload); // its FROM JSON form, or its format failure
        if (!command)
            return std::nullopt;
        ImportRequest request;
        request.kind = importer->kind();
        request.tableName = command->tableName;
        request.configuration = command->configJson; // placeholders are the importer's to resolve, value by value
        request.source = context.source;
        request.flowId = context.flowId;
        request.scriptId = context.originScriptId;
        request.resolveValue = context.resolveValue;
        request.writeCommandLog = false; // the interpreter logs the statement itself
        const ImportOutcome outcome = importer->import(context.manager, request);
        ApplicationCommandOutcome done = imported(context.label, outcome.rowCount);
        // The table is made; the values it left empty go with the run's warnings.
        QStringList lost;
        for (const QString &what : {importUnreadValuesText(outcome), outcome.note})
            if (!what.isEmpty())
                lost.append(what);
        if (!lost.isEmpty())
            done.failure = context.label.mid(QStringLiteral("KTO ").size()) + QStringLiteral(" INTO \"") +
                           command->tableName + QStringLiteral("\": ") + lost.join(QStringLiteral("; ")) +
                           QLatin1Char('.');
        return done;
    }
    return std::nullopt;
}

} // namespace

KtoApplicationCommandRunner::KtoApplicationCommandRunner(std::function<bool()> shouldStop,
                                                         const ImporterRegistry *importers)
    : shouldStop_(std::move(shouldStop)), importers_(importers ? importers : &ImporterRegistry::standard()) {}

ApplicationCommandOutcome KtoApplicationCommandRunner::run(const ApplicationCommandContext &context) {
    if (context.label == QLatin1String("KTO EXPORT TO EXCEL"))
        return exportToExcel(context);
    if (context.label == QLatin1String("KTO EXPORT TO PNG")) {
        printLine(QStringLiteral("KTO EXPORT TO PNG wrote ") +
                  ExportToPngService::execute(context.payload, context.manager, context.resolveValue));
        return {0, QStringLiteral("KTO EXPORT TO PNG completed")};
    }
    if (context.label == QLatin1String("KTO RUN EXTERNAL SCRIPT"))
        return runExternalScript(context, shouldStop_);
    if (context.label == QLatin1String("KTO IMPORT ACL"))
        return importAcl(context);
    if (context.label == QLatin1String("KTO IMPORT KTO"))
        return importKto(context);
    if (context.label.startsWith(QLatin1String("KTO IMPORT "))) {
        if (std::optional<ApplicationCommandOutcome> outcome = runRegisteredImport(context, *importers_))
            return *outcome;
        if (context.label == QLatin1String("KTO IMPORT EXCEL") && importers_->find(QStringLiteral("EXCEL")))
            return importExcelSheet(context);
        refuseImport(context);
    }
    throw plainFailure(context.label + QStringLiteral(" is not available in this build."));
}

} // namespace kto
