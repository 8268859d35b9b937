#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kto {

class DuckDbManager;
struct ExcelImportConfig;
struct ImportWizardRequest;
struct ImportWizardResult;

// A table a wizard loaded.
struct ImportedTable {
    QString tableName;
    qint64 rowCount = 0;
    qint64 unreadValues = 0; // non-blank values that did not read in their column's type, left empty
    QString unreadDetail;    // where the importer tells: how many of which column ("3 values of column amount ...")
    QString note;            // what else the import made of the source, such as empty rows kept as records
};

// Where a wizard opened from the builder puts its table, and what the builder does afterwards.
struct ImportWizardContext {
    DuckDbManager *manager = nullptr;
    QString projectPath;    // the open Korvel project's database file
    QString aclProjectPath; // in the ACL mode: the ACL project the CSV wizard adds its table to
    // Reloads the builder's table list with the new table preferred.
    std::function<void(const QString &preferredTable)> reloadTables;
    // In the ACL mode: runs a workbook import the Excel wizard configured in ACL Zivavador.
    std::function<void(const ExcelImportConfig &)> runAclExcelImport = {};
    // In the ACL mode: starts the run of the IMPORT PRINT command of a print report definition (its full
    // JSON form); false when it did not start, with the reason for the reader screen in *failure.
    std::function<bool(const QString &printReportJson, QString *failure,
                       std::function<void(const std::optional<QString> &failure)> finished)>
        runAclPrintReportImport = {};
};

// "Table \"Sales\" imported (1250 rows)", and the values left empty when there are any.
QString importedTableNotice(const ImportedTable &table);

// The chooser's wizards, for its dispatch: each opens its page over `view` (the file and delimiter the
// chooser detected, when there are any), and after a loaded table reloads the builder's tables with it
// preferred and shows the green notice. None when the page was left without an import.
std::optional<ImportedTable> openCsvWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                      const std::optional<QString> &filePath = std::nullopt,
                                                      const std::optional<QString> &delimiter = std::nullopt);
std::optional<ImportedTable> openParquetWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                          const std::optional<QString> &filePath = std::nullopt);
// In the ACL mode (an ACL project in the context) the wizard only configures the import, which the
// context's runAclExcelImport hands to ACL Zivavador; none is returned then.
std::optional<ImportedTable> openExcelWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                        const std::optional<QString> &filePath = std::nullopt);
std::optional<ImportedTable> openGoogleSheetsWizardForAddTable(QWidget *view, const ImportWizardContext &context);
std::optional<ImportedTable> openJsonWizardForAddTable(QWidget *view, const ImportWizardContext &context,
                                                       const std::optional<QString> &filePath = std::nullopt);
std::optional<ImportedTable> openRestApiWizardForAddTable(QWidget *view, const ImportWizardContext &context);
// The print report reader (a PDF report after its warning); in the ACL mode its Import hands the definition
// to the context's runAclPrintReportImport, the reader staying open until the import is done (and after,
// with the user's definition, when it failed), and none is returned.
std::optional<ImportedTable> openPrintReportReaderForAddTable(QWidget *view, const ImportWizardContext &context,
                                                              const std::optional<QString> &filePath = std::nullopt,
                                                              bool pdf = false);

// The Import Data editor's wizards in their flow-task mode: the task's stored settings in (the file,
// delimiter, skipped lines, table name and fields of a delimited or Parquet file; the configuration JSON
// of the others), the saved settings out; none when left unsaved.
std::optional<ImportWizardResult> openCsvWizardForImportData(QWidget *parent, const ImportWizardRequest &request);
std::optional<ImportWizardResult> openParquetWizardForImportData(QWidget *parent, const ImportWizardRequest &request);
std::optional<ImportWizardResult> openExcelWizardForImportData(QWidget *parent, const ImportWizardRequest &request);
std::optional<ImportWizardResult> openGoogleSheetsWizardForImportData(QWidget *parent,
                                                                      const ImportWizardRequest &request);
std::optional<ImportWizardResult> openJsonWizardForImportData(QWidget *parent, const ImportWizardRequest &request);
std::optional<ImportWizardResult> openRestApiWizardForImportData(QWidget *parent, const ImportWizardRequest &request);
std::optional<ImportWizardResult> openPrintReportReaderForImportData(QWidget *parent,
                                                                     const ImportWizardRequest &request);

// A file dropped on the window: delimited text, Parquet and JSON open their wizards; a text file that could
// be data or a report, or a file of no known kind, opens the Add Table chooser with the file detected; a
// kind whose importer is not in this build says so.
void openImportWizardForFile(QWidget *view, const ImportWizardContext &context, const QString &path);

// Lets `target` take files dropped from the desktop and hands the first to openImportWizardForFile once
// the drop has ended. The context is asked at each drop (the project may change).
void installImportFileDrop(QWidget *target, std::function<ImportWizardContext()> context);

} // namespace kto
