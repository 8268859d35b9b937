#pragma once

#include "importers/google_sheets/google_sheets_loader.h"
#include "wizards/excel_import_wizard_model.h"
#include "wizards/import_wizard_frame.h"

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QPushButton;
class QUrl;

namespace kto {

class DuckDbManager;
class ExcelOptionsPane;
class ExcelPreviewPane;
class GoogleSheetsErrorView;
class ImportPreviewGrid;

struct ExcelImportScreenOptions {
    ExcelImportScreenMode mode = ExcelImportScreenMode::directToDatabase;
    // A link-shared sheet instead of a workbook: the path is the link, the saved settings a
    // GoogleSheetsImportConfig, and the tabs and rows come from the sheets service.
    bool googleSheets = false;
    QString initialFilePath;
    QString initialConfigJson;
    QString duckDbPath; // the project database file, opened when it is not the open one
};

// The full-window page that previews one sheet of a workbook and imports it: the workbook, the sheet, the
// header and skip options over the raw rows on the left; the table name and each column's type, format
// and decimals over the typed preview on the right. The workbook is read off the UI thread (the sheet
// list first, then the first 50 rows of a sheet when it is first shown); an import can be cancelled and
// then leaves the project as it was.
class ExcelImportScreen : public ImportWizardFrame {
    Q_OBJECT
public:
    ExcelImportScreen(DuckDbManager &manager, ExcelImportScreenOptions options, QWidget *parent = nullptr);
    ~ExcelImportScreen() override;

    const ExcelImportWizardModel &model() const { return model_; }
    const std::optional<ExcelImportResult> &importResult() const { return importResult_; }
    const std::optional<ExcelImportWizardSaveResult> &saveResult() const { return saveResult_; }
    const std::optional<ExcelImportConfig> &aclConfig() const { return aclConfig_; }
    bool loading() const { return loading_; }

    void loadPath(const QString &path);
    void selectSheet(const QString &sheet);
    void runImport() override;
    void pickFile();

    ImportPreviewGrid *previewGrid() const;
    QTableWidget *rawTable() const;
    QComboBox *sheetMenu() const;
    QLineEdit *tableNameField() const;
    QLineEdit *ignoreRowsField() const;
    QCheckBox *headerSwitch() const;
    QLabel *countLine() const;
    QLineEdit *pathField() const;
    QLabel *pathNote() const;
    bool showsErrorPanel() const { return showsMissingPanel(); }
    // The link import's error view with "Try again", and the title bar's "Open in browser".
    bool showsSheetsErrorView() const;
    QPushButton *tryAgainButton() const;
    QToolButton *openInBrowserButton() const { return openInBrowser_; }
    // How a web address is opened; the desktop's browser unless a test sets another. False when it fails.
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { urlOpener_ = std::move(opener); }

signals:
    void loadFinished();
    // The sheet shown was counted and the count line says how many rows it holds.
    void rowsCounted();

private:
    // Ends an import run in the background: the screen closes with its result, or says why there is none.
    void finishImport(const std::optional<ExcelImportResult> &result, const QString &error);
    // The panes' requests: loads, the sheet, the options and the table name.
    void connectPanes();
    void openSheetInBrowser();
    void ensureSheetLoaded(const QString &sheet, bool firstLoad);
    void countSheetRows(const QString &path, const QString &sheet);
    void refresh() override;
    void refreshPathControls();
    void refreshTables();
    void loadSheetLink(const QString &link);
    std::optional<GoogleSheetsImportConfig> sheetsConfig(const ExcelImportConfig &config) const;

    ExcelImportScreenOptions options_;
    ExcelImportWizardModel model_;
    std::optional<ExcelImportResult> importResult_;
    std::optional<ExcelImportWizardSaveResult> saveResult_;
    std::optional<ExcelImportConfig> aclConfig_;
    std::optional<GoogleSheetsWorkbookData> sheets_;
    QString savedSpreadsheetId_;
    bool loading_ = false;
    int loadGeneration_ = 0;
    QString lastLoadedPath_; // trimmed, as last handed to the loader

    // The frame's body, to which this page adds the busy page (before the panes) and the link's error view.
    QStackedWidget *pages_ = nullptr;
    QWidget *busyPage_ = nullptr;
    GoogleSheetsErrorView *sheetsError_ = nullptr;
    QToolButton *openInBrowser_ = nullptr;
    std::function<bool(const QUrl &)> urlOpener_;
    ExcelOptionsPane *optionsPane_ = nullptr;
    ExcelPreviewPane *previewPane_ = nullptr;
};

std::optional<ExcelImportResult> openExcelImportWizard(QWidget *parent, DuckDbManager &manager,
                                                       ExcelImportScreenOptions options);
std::optional<ExcelImportWizardSaveResult> openExcelImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                        ExcelImportScreenOptions options);
// The same page for a link-shared sheet: a direct import, or the settings for an Import Data task.
std::optional<ExcelImportResult> openGoogleSheetsImportWizard(QWidget *parent, DuckDbManager &manager,
                                                              ExcelImportScreenOptions options);
std::optional<ExcelImportWizardSaveResult> openGoogleSheetsImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                               ExcelImportScreenOptions options);
std::optional<ExcelImportConfig> openExcelImportWizardForAcl(QWidget *parent, DuckDbManager &manager,
                                                             ExcelImportScreenOptions options);

} // namespace kto
