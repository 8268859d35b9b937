/*
 * Opens the import wizards for two callers and turns their differing results into common ones. The
 * add-table openers take a context, run a wizard that imports, and in most cases pass the new
 * table through finish, which reloads the table list and shows a notice. The Import Data openers
 * take a request with a task's stored settings, run the wizard in its saving mode and return the
 * new settings without a notice. A dropped file enters through the event filter, and
 * openImportWizardForFile picks its add-table opener by the detected kind.
 */
#include "wizards/import_wizard_launcher.h"
#include "text/count_text.h"

#include "editors/import_data_editor.h"
#include "importers/add_table_import_file_kind.h"
#include "importers/csv/csv_unread_values.h"
#include "importers/importer_registry.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "tour/ftx_controller.h"
#include "widgets/notice.h"
#include "wizards/add_table_options_dialog.h"
#include "wizards/csv_import_screen.h"
#include "wizards/excel_import_screen.h"
#include "wizards/json_import_screen.h"
#include "wizards/parquet_import_screen.h"
#include "wizards/print_report/report_reader_screen.h"
#include "importers/import_data_output_fields.h"
#include "wizards/rest_api_import_screen.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace kto {

namespace {

// The common ending of an add-table import. It returns the table unchanged, so callers can return
// its result directly; without a table or a view there is nothing to announce and the reload is
// skipped too.
std::optional<ImportedTable> finish(QWidget *view, const ImportWizardContext &context,
                                    std::optional<ImportedTable> table) {
    if (!table || !view)
        return table;
    // The list is reloaded before the notice appears, so the table it names can already be found
    // there.
    if (context.reloadTables)
        context.reloadTables(table->tableName);
    // A table added to an ACL project lives in that project's files: its row count is ACL's to tell.
    if (!context.aclProjectPath.trimmed().isEmpty()) {
        Notice::show(view,
                     QStringLiteral("Table \"") + table->tableName + QStringLiteral("\" added to the ACL project."),
                     ThemeHelper::getSuccessColor());
        return table;
    }
    // Unread values or a note turn the notice to the warning colour and keep it longer. With 3
    // unread values it gets 6000, with none and an empty note 4000 and the success colour.
    Notice::show(view, importedTableNotice(*table),
                 table->unreadValues > 0 || !table->note.isEmpty() ? ThemeHelper::getWarningColor()
                                                                   : ThemeHelper::getSuccessColor(),
                 table->unreadValues > 0 || !table->note.isEmpty() ? 6000 : 4000);
    return table;
}

void notAvailable(QWidget *view, const QString &kind) {
    Notice::show(view, ImporterRegistry::unavailableMessage(kind), ThemeHelper::getWarningColor());
}

// The Import Data kind an action stands for, for the message of an importer not in this build.
QString kindOfAction(const QString &actionId) {
    // Both report actions share one kind, so they get the same message. Other identifiers are just
    // put in capitals: "parquet" becomes "PARQUET".
    if (actionId == QLatin1String("print_report") || actionId == QLatin1String("pdf_report"))
        return QStringLiteral("PRINT_REPORT");
    return actionId.toUpper();
}

// Watches one widget for dragged files and opens a wizard for the dropped one. It is a child of
// that widget and is deleted with it. It keeps a function for the context, not a context, so that
// a drop uses the project open at that moment and not the one open when the filter was installed.
class DropFilter : public QObject {
public:
    DropFilter(QWidget *target, std::function<ImportWizardContext()> context)
        : QObject(target), target_(target), context_(std::move(context)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != target_)
            return false;
        // One cast serves both events, as QDragEnterEvent derives from QDragMoveEvent. Returning
        // true keeps the event from the widget; a drag without a local file returns false and goes
        // on to the widget's own handling.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!firstPath(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const QString path = firstPath(drop->mimeData());
            if (path.isEmpty())
                return false;
            drop->acceptProposedAction();
            // The wizard waits for the user; the desktop's drag must end first.
            QPointer<QWidget> view(target_);
            // The lambda carries copies of the path and the context function, since the event's
            // data does not outlive the drop. With the target as the timer's context object, the
            // call is dropped if the widget is destroyed first.
            QTimer::singleShot(0, target_, [view, path, context = context_] {
                if (view)
                    openImportWizardForFile(view, context(), path);
            });
            return true;
        }
        return false;
    }

private:
    // The first local file decides and later ones are ignored: a drop of a web link, then a.csv,
    // then b.csv gives a.csv. Without a local file the result is empty, which the callers read as
    // a drag that is not theirs.
    static QString firstPath(const QMimeData *mime) {
        if (!mime || !mime->hasUrls())
            return {};
        for (const QUrl &url : mime->urls()) {
            QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            if (!path.trimmed().isEmpty())
                return path;
        }
        return {};
    }

    QWidget *target_;
    std::function<ImportWizardContext()> context_;
};

} // namespace

// Builds the notice from up to three sentences. For table "sales" with 2 unread values, the detail
// "price" and the note "Check it", the row count is followed by "2 value(s) could not be read as
// their column's type and were left empty: price. Check it."
QString importedTableNotice(const ImportedTable &table) {
    QString notice = QStringLiteral("Table \"") + table.tableName + QStringLiteral("\" imported (") +
                     rowsText(table.rowCount) + QStringLiteral(")");
    if (table.unreadValues > 0)
        notice += QStringLiteral(". %1 value(s) could not be read as their column's type and were left empty")
                      .arg(table.unreadValues) +
                  (table.unreadDetail.isEmpty() ? QString() : QStringLiteral(": ") + table.unreadDetail) +
                  QLatin1Char('.');
    // The sentence on unread values already ends in a full stop, so a space is enough after it;
    // without that sentence the closing bracket still needs one. The note itself should come
    // without a final stop, as one is added here.
    if (!table.note.isEmpty())
        notice += (table.unreadValues > 0 ? QStringLiteral(" ") : QStringLiteral(". ")) + table.note + QLatin1Char('.');
    return notice;
}

// Unlike the Parquet, JSON and REST openers, this one hands the ACL project's path to its wizard,
// so it serves both kinds of project. No result means there was no manager or the wizard closed
// without an import.
std::optional<ImportedTable> openCsvWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                      const std::optional<QString> &filePath,
                                                      const std::optional<QString> &delimiter) {
    if (!context.manager)
        return std::nullopt;
    CsvImportScreenOptions options;
    options.initialPath = filePath.value_or(QString());
    options.initialDelimiter = delimiter.value_or(QString());
    options.duckDbPath = context.projectPath;
    options.aclProjectPath = context.aclProjectPath;
    const std::optional<CsvImportResult> result = openCsvImportWizard(view, *context.manager, options);
    if (!result)
        return std::nullopt;
    // The fields are filled by position: name, row count, unread count, unread detail, note. Count
    // and detail come from the same list of columns, so they agree.
    std::optional<ImportedTable> table =
        finish(view, context,
               ImportedTable{result->tableName, result->rowCount, importUnreadTotal(result->unreadColumns),
                             importUnreadColumnsText(result->unreadColumns), result->note});
    // Told after finish, when the context's reload has already been called with the new table. An
    // import into an ACL project is not reported here.
    if (context.aclProjectPath.isEmpty())
        FtxController::instance().onTableImported(result->tableName);
    return table;
}

// Passes on no ACL path; openImportWizardForFile keeps Parquet files away from this opener in that
// mode. The result brings no count of unread values, so just the name and row count are filled in.
std::optional<ImportedTable> openParquetWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                          const std::optional<QString> &filePath) {
    if (!context.manager)
        return std::nullopt;
    ParquetImportScreenOptions options;
    options.initialPath = filePath.value_or(QString());
    options.duckDbPath = context.projectPath;
    const std::optional<ParquetImportResult> result = openParquetImportWizard(view, *context.manager, options);
    if (!result)
        return std::nullopt;
    return finish(view, context, ImportedTable{result->tableName, result->rowCount});
}

std::optional<ImportedTable> openExcelWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                        const std::optional<QString> &filePath) {
    if (!context.manager)
        return std::nullopt;
    ExcelImportScreenOptions options;
    options.initialFilePath = filePath.value_or(QString());
    options.duckDbPath = context.projectPath;
    // For an ACL project the wizard yields a configuration instead of a table, and the context's
    // callback runs the import from it.
    if (!context.aclProjectPath.trimmed().isEmpty()) {
        const std::optional<ExcelImportConfig> config = openExcelImportWizardForAcl(view, *context.manager, options);
        if (config && context.runAclExcelImport)
            context.runAclExcelImport(*config);
        // None is returned even when the import was handed over, so a caller cannot take an empty
        // result here for a cancel. The reload and notice of finish are skipped as well.
        return std::nullopt;
    }
    const std::optional<ExcelImportResult> result = openExcelImportWizard(view, *context.manager, options);
    if (!result)
        return std::nullopt;
    QStringList notes;
    // Empty notes are left out so that no stray separator appears. Two notes "A" and "B" become
    // "A. B", and the notice adds the last stop.
    for (const QString &note : {result->emptyRowsNote, result->formulasNote})
        if (!note.isEmpty())
            notes.append(note);
    // The empty braces stand for the unread detail: the workbook import gives a count without
    // naming columns.
    return finish(
        view, context,
        ImportedTable{result->tableName, result->rowCount, result->unreadValues, {}, notes.join(QStringLiteral(". "))});
}

// Takes no file path, as the source is chosen in the wizard, and passes no notes on, unlike the
// workbook opener that shares its result type.
std::optional<ImportedTable> openGoogleSheetsWizardForAddTable(QWidget *view, const ImportWizardContext &context) {
    if (!context.manager)
        return std::nullopt;
    ExcelImportScreenOptions options;
    options.duckDbPath = context.projectPath;
    const std::optional<ExcelImportResult> result = openGoogleSheetsImportWizard(view, *context.manager, options);
    if (!result)
        return std::nullopt;
    return finish(view, context, ImportedTable{result->tableName, result->rowCount, result->unreadValues});
}

std::optional<ImportedTable> openJsonWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                       const std::optional<QString> &filePath) {
    if (!context.manager)
        return std::nullopt;
    JsonImportScreenOptions options;
    options.projectPath = context.projectPath;
    options.initialFilePath = filePath.value_or(QString());
    const std::optional<JsonImportResult> result = openJsonImportWizard(view, *context.manager, options);
    if (!result)
        return std::nullopt;
    return finish(view, context, ImportedTable{result->tableName, result->rowCount, result->unreadValues});
}

// The source is no file, so the wizard starts with just the project's path.
std::optional<ImportedTable> openRestApiWizardForAddTable(QWidget *view, const ImportWizardContext &context) {
    if (!context.manager)
        return std::nullopt;
    RestApiImportScreenOptions options;
    options.projectPath = context.projectPath;
    const std::optional<RestApiImportResult> result = openRestApiImportWizard(view, *context.manager, options);
    if (!result)
        return std::nullopt;
    return finish(view, context, ImportedTable{result->tableName, result->rowCount, result->unreadValues});
}

namespace {

// A request without a manager falls back to the shared instance, whereas the add-table openers
// give up when their context has none.
DuckDbManager &managerOf(const ImportWizardRequest &request) {
    return request.manager ? *request.manager : DuckDbManager::instance();
}

// A flow-task wizard opened with the task's stored configuration; its save, as the editor takes it.
template <typename Options, typename Open>
std::optional<ImportWizardResult> openForImportData(QWidget *parent, const ImportWizardRequest &request, Open open) {
    // Works for an options type with `projectPath` and `initialConfigJson`, and for a save with
    // `tableName`, `fields` and `configJson`; the JSON and REST wizards fit. A task without stored
    // settings opens the wizard with an empty configuration.
    Options options;
    options.projectPath = request.projectDatabasePath;
    options.initialConfigJson = request.json.value_or(QString());
    const auto saved = open(parent, managerOf(request), options);
    if (!saved)
        return std::nullopt;
    return ImportWizardResult{.tableName = saved->tableName, .fields = saved->fields, .json = saved->configJson};
}

// The workbook and the shared-sheet wizards are one page; the configuration JSON carries the table name.
template <typename Open>
std::optional<ImportWizardResult> openSheetForImportData(QWidget *parent, const ImportWizardRequest &request,
                                                         Open open) {
    // Kept apart from openForImportData because the member names differ: the path is `duckDbPath`
    // here and the saved columns are `outputFields`.
    ExcelImportScreenOptions options;
    options.duckDbPath = request.projectDatabasePath;
    options.initialConfigJson = request.json.value_or(QString());
    const std::optional<ExcelImportWizardSaveResult> saved = open(parent, managerOf(request), options);
    if (!saved)
        return std::nullopt;
    return ImportWizardResult{.tableName = saved->tableName, .fields = saved->outputFields, .json = saved->configJson};
}

} // namespace

// A CSV task stores its settings as separate values, not as one JSON text. The same five go in and
// come back, so a reopened task starts from what was last saved: path, delimiter, ignored rows,
// table name and fields.
std::optional<ImportWizardResult> openCsvWizardForImportData(QWidget *parent, const ImportWizardRequest &request) {
    CsvImportScreenOptions options;
    options.initialPath = request.path;
    options.initialDelimiter = request.delimiter;
    options.initialIgnoreRows = request.ignoreRows;
    options.initialTableName = request.tableName;
    options.savedOutputFields = request.fields;
    options.duckDbPath = request.projectDatabasePath;
    const std::optional<CsvImportWizardSaveResult> saved =
        openCsvImportWizardForTask(parent, managerOf(request), options);
    if (!saved)
        return std::nullopt;
    return ImportWizardResult{.path = saved->filePath,
                              .delimiter = saved->delimiter,
                              .ignoreRows = saved->ignoreRows,
                              .tableName = saved->tableName,
                              .fields = saved->outputFields};
}

// Path, table name and fields make the round trip; the delimiter and ignored rows of the request
// play no part for this format.
std::optional<ImportWizardResult> openParquetWizardForImportData(QWidget *parent, const ImportWizardRequest &request) {
    ParquetImportScreenOptions options;
    options.initialPath = request.path;
    options.initialTableName = request.tableName;
    options.savedOutputFields = request.fields;
    options.duckDbPath = request.projectDatabasePath;
    const std::optional<ParquetImportWizardSaveResult> saved =
        openParquetImportWizardForTask(parent, managerOf(request), options);
    if (!saved)
        return std::nullopt;
    return ImportWizardResult{.path = saved->filePath, .tableName = saved->tableName, .fields = saved->outputFields};
}

std::optional<ImportWizardResult> openExcelWizardForImportData(QWidget *parent, const ImportWizardRequest &request) {
    return openSheetForImportData(parent, request, &openExcelImportWizardForTask);
}

// Differs from the workbook opener in the wizard function alone; both read and write the same
// configuration members.
std::optional<ImportWizardResult> openGoogleSheetsWizardForImportData(QWidget *parent,
                                                                      const ImportWizardRequest &request) {
    return openSheetForImportData(parent, request, &openGoogleSheetsImportWizardForTask);
}

std::optional<ImportWizardResult> openJsonWizardForImportData(QWidget *parent, const ImportWizardRequest &request) {
    return openForImportData<JsonImportScreenOptions>(parent, request, &openJsonImportWizardForTask);
}

std::optional<ImportWizardResult> openRestApiWizardForImportData(QWidget *parent, const ImportWizardRequest &request) {
    return openForImportData<RestApiImportScreenOptions>(parent, request, &openRestApiImportWizardForTask);
}

// One screen reads both printed reports and PDF files, with `pdf` choosing which it prefers. It is
// also the opener that hands an ACL import to the screen itself, through the context's callback.
std::optional<ImportedTable> openPrintReportReaderForAddTable(QWidget *view, const ImportWizardContext &context,
                                                              const std::optional<QString> &filePath, bool pdf) {
    if (!context.manager)
        return std::nullopt;
    // The warning comes before the screen is built, so declining it leaves nothing to undo.
    if (pdf && !showPdfImportWarningDialog(view))
        return std::nullopt;
    ReportReaderScreenOptions options;
    // A path of blanks counts as no ACL project, the same test openImportWizardForFile uses to
    // choose its route.
    options.mode = context.aclProjectPath.trimmed().isEmpty() ? AppMode::Quindle : AppMode::ACL_Raruzaziz;
    options.pdfPreferred = pdf;
    options.initialFilePath = filePath.value_or(QString());
    options.projectPath = context.projectPath;
    options.aclImport = context.runAclPrintReportImport;
    ReportReaderScreen screen(*context.manager, options, view);
    screen.exec();
    // A reference into the screen, valid while the screen lives; the values returned below are
    // copied out of it before it goes.
    const std::optional<ReportReaderResult> &result = screen.result();
    // In the ACL mode the screen has waited for the run, whose end reloaded the project's tables.
    if (!result || options.mode == AppMode::ACL_Raruzaziz)
        return std::nullopt;
    return finish(view, context, ImportedTable{result->tableName, result->rowCount, result->emptiedValueCount});
}

// In the saving mode the screen gives back a report definition. The task's fields are worked out
// from that JSON, so the two cannot disagree, and the column names travel beside them.
std::optional<ImportWizardResult> openPrintReportReaderForImportData(QWidget *parent,
                                                                     const ImportWizardRequest &request) {
    ReportReaderScreenOptions options;
    options.mode = request.mode;
    options.saveMode = true;
    options.printReportJson = request.json.value_or(QString());
    options.initialTableName = request.tableName;
    options.projectPath = request.projectDatabasePath;
    ReportReaderScreen screen(managerOf(request), options, parent);
    screen.exec();
    const std::optional<ReportReaderResult> &result = screen.result();
    if (!result)
        return std::nullopt;
    return ImportWizardResult{.tableName = result->tableName,
                              .fields = aclFieldsFromPrintReportJson(result->definitionJson),
                              .json = result->definitionJson,
                              .columnNames = result->fieldNames};
}

// Routes a file to its wizard: the project is checked, the kind detected, the user asked if no
// action follows from it, and the opener called. The openers' results are dropped, since finish or
// the ACL callbacks have already told the user and reloaded what they must.
void openImportWizardForFile(QWidget *view, const ImportWizardContext &context, const QString &path) {
    const bool aclMode = !context.aclProjectPath.trimmed().isEmpty();
    // An ACL project is enough by itself, so an empty project path stops the import just outside
    // that mode.
    if (!aclMode && context.projectPath.trimmed().isEmpty()) {
        Notice::show(view, QStringLiteral("No Korvel project is currently open"), ThemeHelper::getWarningColor());
        return;
    }
    const AddTableImportFileDetection detection = detectAddTableImportFileWithSample(path);
    std::optional<QString> action = addTablePrimaryActionForKind(detection.kind);
    std::optional<QString> filePath = path;
    std::optional<QString> delimiter = detection.delimiter;
    // Without an action for the detected kind the user chooses one. The dialog's path and
    // delimiter replace the detected ones along with it, as the user may have settled on others
    // there.
    if (!action && !aclMode) {
        const std::optional<AddTableDialogResult> chosen = showKtoAddTableOptionsDialog(view, path);
        if (!chosen || !view)
            return;
        action = chosen->actionId;
        filePath = chosen->filePath;
        delimiter = chosen->delimiter;
    }
    // An empty optional equals none of these names, so the comparisons hold without an action. In
    // the ACL mode a file of no known kind is tried as CSV, while Parquet, JSON and PDF match no
    // branch there and end in the "not available" message. An action with no branch ends there
    // too.
    if (action == QLatin1String("csv") || (aclMode && !action))
        openCsvWizardForAddTable(view, context, filePath, delimiter);
    else if (action == QLatin1String("parquet") && !aclMode)
        openParquetWizardForAddTable(view, context, filePath);
    else if (action == QLatin1String("excel"))
        openExcelWizardForAddTable(view, context, filePath);
    else if (action == QLatin1String("json") && !aclMode)
        openJsonWizardForAddTable(view, context, filePath);
    else if (action == QLatin1String("print_report") || (action == QLatin1String("pdf_report") && !aclMode))
        openPrintReportReaderForAddTable(view, context, filePath, action == QLatin1String("pdf_report"));
    else if (action)
        notAvailable(view, kindOfAction(*action));
}

// Both steps are needed: Qt sends drag events to widgets that accept drops, and the filter then
// answers them in the widget's place. Each call adds another filter, and Qt asks the latest one
// first.
void installImportFileDrop(QWidget *target, std::function<ImportWizardContext()> context) {
    target->setAcceptDrops(true);
    // The target becomes the filter's parent and owns it, so no pointer to it has to be kept.
    target->installEventFilter(new DropFilter(target, std::move(context)));
}

} // namespace kto
