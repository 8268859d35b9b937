#include "wizards/excel_import_screen.h"

#include "importers/excel/excel_duckdb_importer.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "wizards/excel_import_widgets.h"
#include "wizards/excel_options_pane.h"
#include "wizards/excel_preview_pane.h"
#include "wizards/google_sheets_error_view.h"
#include "wizards/import_wizard_common.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kto {

namespace {

QWidget *ringPage() {
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    auto *ring = new ProgressRing(36, 4, AppTheme::current().scheme.primary, 1000);
    ring->setFixedSize(36, 36);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return holder;
}

QString fileTitle(const QString &path) {
    QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Import Excel");
    if (trimmed.contains(QLatin1String("{{")))
        return trimmed;
    return QFileInfo(QString(trimmed).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

// The wizard's model works on workbook settings; a saved sheet import reads as those with the link as path.
QString modelConfigJson(const ExcelImportScreenOptions &options) {
    if (!options.googleSheets || options.initialConfigJson.trimmed().isEmpty())
        return options.initialConfigJson;
    try {
        const GoogleSheetsImportConfig saved = GoogleSheetsImportConfig::fromJsonString(options.initialConfigJson);
        ExcelImportConfig config;
        config.filePath = saved.spreadsheetUrl;
        config.sheetName = saved.sheetName;
        config.tableName = saved.tableName;
        config.useFirstRowAsHeader = saved.useFirstRowAsHeader;
        config.ignoreFirstRows = saved.ignoreFirstRows;
        config.columns = saved.columns;
        return config.toJsonString();
    } catch (const std::exception &) {
        return {};
    }
}

// What the load-error body says: the loader's text, the file, and what a saved import expected of it.
ImportLocalFileMissingInfo loadErrorInfo(const ExcelWorkbookData &workbook,
                                         const std::optional<ExcelImportConfig> &saved, const QString &tableField) {
    ImportLocalFileMissingInfo info;
    info.title = workbook.error.isEmpty() ? QStringLiteral("Could not open Excel file") : workbook.error;
    info.missingPath = !workbook.filePath.trimmed().isEmpty() ? workbook.filePath : saved ? saved->filePath : QString();
    const QString savedTable = saved ? saved->tableName.trimmed() : QString();
    info.details.append({QStringLiteral("Expected sheet"), saved ? saved->sheetName.trimmed() : QString()});
    info.details.append({QStringLiteral("Output table"), savedTable.isEmpty() ? tableField.trimmed() : savedTable});
    if (saved)
        for (qsizetype i = 0; i < saved->columns.columnNames.size(); ++i)
            info.expectedFields.append(
                {saved->columns.columnNames[i], saved->columns.columnTypes.value(i, QStringLiteral("string"))});
    if (!info.expectedFields.isEmpty())
        info.note = QStringLiteral("Choose a replacement workbook. If it has the same sheet name, that sheet and these "
                                   "field types will be applied.");
    return info;
}

} // namespace

ExcelImportScreen::ExcelImportScreen(DuckDbManager &manager, ExcelImportScreenOptions options, QWidget *parent)
    : ImportWizardFrame(manager, QStringLiteral("kto_excel_import_screen"), parent), options_(std::move(options)),
      model_(options_.mode, modelConfigJson(options_)) {
    useFileDialog(QStringLiteral("Select Excel file"),
                  QStringLiteral("Excel workbooks (*.xlsx *.xlsm);;All files (*)"));
    const ImportTitleBar bar = addTitleBar(QStringLiteral("Select Excel file"), [this] { pickFile(); });
    openInBrowser_ = excelImportIconButton(QStringLiteral("open_in_new"), AppTheme::current().appBarForeground,
                                           QStringLiteral("Open in browser"));
    openInBrowser_->setParent(bar.bar);
    openInBrowser_->hide();
    connect(openInBrowser_, &QToolButton::clicked, this, &ExcelImportScreen::openSheetInBrowser);
    bar.layout->addWidget(openInBrowser_);
    urlOpener_ = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    pages_ = addBody();
    busyPage_ = ringPage();
    pages_->addWidget(busyPage_);
    optionsPane_ = new ExcelOptionsPane(model_, options_.googleSheets, options_.duckDbPath);
    previewPane_ = new ExcelPreviewPane(model_);
    addPanes(optionsPane_, previewPane_, QMargins(16, 16, 16, 16));
    addMissingPanel([this] { pickFile(); });
    sheetsError_ = new GoogleSheetsErrorView;
    pages_->addWidget(sheetsError_);
    connectPanes();
    addFooter(options_.mode == ExcelImportScreenMode::visualFlowTaskOnly);

    if (options_.googleSheets) {
        if (!model_.openedWithConfig())
            model_.setTableName(QStringLiteral("imported_google_sheet"));
        titleFolder_->hide();
        optionsPane_->folderButton()->hide();
        if (const std::optional<ExcelImportConfig> &saved = model_.pendingConfig())
            if (const std::optional<GoogleSpreadsheetRef> ref = tryParseGoogleSpreadsheetUrl(saved->filePath))
                savedSpreadsheetId_ = ref->spreadsheetId;
    }
    // A saved path with variables is not read: its columns show with their saved settings.
    const QString start = model_.pendingConfig() ? model_.pathText() : options_.initialFilePath.trimmed();
    if (!start.isEmpty() && !start.contains(QLatin1String("{{")))
        loadPath(start);
    else
        model_.setPathText(start);
    refresh();
}

ExcelImportScreen::~ExcelImportScreen() = default;

void ExcelImportScreen::connectPanes() {
    connect(optionsPane_, &ExcelOptionsPane::pathEdited, this, &ExcelImportScreen::refreshPathControls);
    connect(optionsPane_, &ExcelOptionsPane::pathEntered, this, [this](const QString &path) {
        if (!loading_)
            loadPath(path);
    });
    connect(optionsPane_, &ExcelOptionsPane::pathLeft, this, [this](const QString &path) {
        if (!loading_ && path.trimmed() != lastLoadedPath_)
            loadPath(path);
    });
    connect(optionsPane_, &ExcelOptionsPane::reloadRequested, this, &ExcelImportScreen::loadPath);
    connect(optionsPane_, &ExcelOptionsPane::pickRequested, this, &ExcelImportScreen::pickFile);
    connect(optionsPane_, &ExcelOptionsPane::sheetChosen, this, &ExcelImportScreen::selectSheet);
    connect(optionsPane_, &ExcelOptionsPane::optionsChanged, this, &ExcelImportScreen::refresh);
    connect(previewPane_, &ExcelPreviewPane::tableNameEdited, this, [this] {
        footer()->setState(model_.tryBuildConfig().has_value() && !loading_, importing(),
                           QStringLiteral("Importing ") + model_.tableName().trimmed() + QString::fromUtf8("\u2026"));
    });
    connect(previewPane_, &ExcelPreviewPane::columnTypeChanged, this, &ExcelImportScreen::refresh);
    connect(previewPane_, &ExcelPreviewPane::columnFormatChanged, this, &ExcelImportScreen::refreshTables);
    connect(sheetsError_, &GoogleSheetsErrorView::tryAgainRequested, this,
            [this] { loadSheetLink(optionsPane_->pathField()->text()); });
}

ImportPreviewGrid *ExcelImportScreen::previewGrid() const { return previewPane_->previewGrid(); }
QTableWidget *ExcelImportScreen::rawTable() const { return optionsPane_->rawTable(); }
QComboBox *ExcelImportScreen::sheetMenu() const { return optionsPane_->sheetMenu(); }
QLineEdit *ExcelImportScreen::tableNameField() const { return previewPane_->tableNameField(); }
QLineEdit *ExcelImportScreen::ignoreRowsField() const { return optionsPane_->ignoreRowsField(); }
QCheckBox *ExcelImportScreen::headerSwitch() const { return optionsPane_->headerSwitch(); }
QLabel *ExcelImportScreen::countLine() const { return previewPane_->countLine(); }
QLineEdit *ExcelImportScreen::pathField() const { return optionsPane_->pathField(); }
QLabel *ExcelImportScreen::pathNote() const { return optionsPane_->pathNote(); }
bool ExcelImportScreen::showsSheetsErrorView() const { return pages_->currentWidget() == sheetsError_; }
QPushButton *ExcelImportScreen::tryAgainButton() const { return sheetsError_->tryAgainButton(); }

void ExcelImportScreen::openSheetInBrowser() {
    const QString id = sheets_ ? sheets_->spreadsheetId : QString();
    if (id.isEmpty())
        return;
    if (!urlOpener_(QUrl(buildGoogleSheetEditUrl(id))))
        Notice::show(this, QStringLiteral("Could not open link in browser"), ThemeHelper::getErrorColor(), 4000);
}

void ExcelImportScreen::refreshPathControls() {
    QString title = fileTitle(model_.pathText());
    if (options_.googleSheets)
        title = model_.workbook() && !model_.workbook()->hasError()
                    ? model_.selectedSheet().value_or(QStringLiteral("Google Sheet"))
                    : QStringLiteral("Import Google Sheets");
    setImportElidedText(title_, title);
    openInBrowser_->setVisible(options_.googleSheets && model_.workbook() && !model_.workbook()->hasError() &&
                               sheets_ && !sheets_->spreadsheetId.isEmpty());
    setWindowTitle(title);
    setImportFolderButtonAlert(titleFolder_, model_.pathText().trimmed().isEmpty());
    titleFolder_->setEnabled(!loading_);
    optionsPane_->refreshPathControls(loading_);
}

void ExcelImportScreen::refresh() {
    optionsPane_->showPath();
    refreshPathControls();
    const std::optional<ExcelWorkbookData> &workbook = model_.workbook();
    if (loading_) {
        pages_->setCurrentWidget(busyPage_);
        footer()->hide();
        return;
    }
    if (workbook && workbook->hasError() && !options_.googleSheets) {
        showMissingPanel(loadErrorInfo(*workbook, model_.pendingConfig(), model_.tableName()));
        return;
    }
    if (workbook && workbook->hasError()) { // a link that could not be loaded
        sheetsError_->setError(workbook->error);
        pages_->setCurrentWidget(sheetsError_);
        footer()->hide();
        return;
    }
    showPanes();
    optionsPane_->showOptions();
    previewPane_->showTableName();
    footer()->setState(model_.tryBuildConfig().has_value(), importing(),
                       QStringLiteral("Importing ") + model_.tableName().trimmed() + QString::fromUtf8("\u2026"));
    refreshTables();
}

void ExcelImportScreen::refreshTables() {
    optionsPane_->showRawRows();
    previewPane_->showPreview();
}

void ExcelImportScreen::pickFile() {
    if (loading_)
        return;
    const QString path = askForFile();
    if (!path.trimmed().isEmpty())
        loadPath(path);
}

void ExcelImportScreen::loadPath(const QString &given) {
    lastLoadedPath_ = given.trimmed();
    if (options_.googleSheets) {
        loadSheetLink(given);
        return;
    }
    const QString path = given.trimmed();
    printLine(QStringLiteral("[ExcelImport] _loadPath start path=") + given);
    if (path.isEmpty())
        return;
    model_.setPathText(path);
    if (path.contains(QLatin1String("{{"))) {
        // A path with variables keeps the columns of the sample workbook already shown.
        loading_ = false;
        refresh();
        return;
    }
    loading_ = true;
    model_.clearWorkbook();
    const int generation = ++loadGeneration_;
    refresh();
    runInBackground<ExcelWorkbookData>(
        this, [path] { return loadExcelWorkbookForWizard(path); },
        [this, generation](const std::optional<ExcelWorkbookData> &index, const QString &error) {
            if (generation != loadGeneration_)
                return;
            ExcelWorkbookData data = index.value_or(ExcelWorkbookData{});
            if (!index)
                data.error = error;
            model_.setWorkbook(data);
            if (data.hasError() || !model_.selectedSheet()) {
                printLine(QStringLiteral("[ExcelImport] _loadPath: error shown in UI: ") + data.error);
                loading_ = false;
                refresh();
                emit loadFinished();
                return;
            }
            ensureSheetLoaded(*model_.selectedSheet(), true);
        });
}

void ExcelImportScreen::ensureSheetLoaded(const QString &sheet, bool firstLoad) {
    if (model_.sheetRowsLoaded(sheet)) {
        model_.finishSheetLoad(firstLoad);
        loading_ = false;
        refresh();
        emit loadFinished();
        countSheetRows(model_.workbook() ? model_.workbook()->filePath : QString(), sheet);
        return;
    }
    loading_ = true;
    refresh();
    const int generation = ++loadGeneration_;
    if (options_.googleSheets && sheets_) {
        const QString gid = sheets_->gidForSheet(sheet).value_or(QString());
        runInBackground<TextGrid>(
            this,
            [gid, sheet, id = sheets_->spreadsheetId] {
                return GoogleSheetsLoader().loadSheetRows(gid, sheet, id, 50);
            },
            [this, generation, sheet, firstLoad](std::optional<TextGrid> rows, const QString &error) {
                if (generation != loadGeneration_)
                    return;
                loading_ = false;
                if (!rows) {
                    refresh();
                    showImportNotice(this, QStringLiteral("Failed to load tab: ") + error, true);
                    emit loadFinished();
                    return;
                }
                model_.setSheetRows(sheet, *rows);
                model_.finishSheetLoad(firstLoad);
                refresh();
                emit loadFinished();
            });
        return;
    }
    const QString path = model_.workbook() ? model_.workbook()->filePath : QString();
    runInBackground<TextGrid>(
        this, [path, sheet] { return loadExcelSheetPreview(path, sheet); },
        [this, generation, path, sheet, firstLoad](const std::optional<TextGrid> &rows, const QString &error) {
            if (generation != loadGeneration_)
                return;
            // A sheet that cannot be read says why where its rows would be: the import would refuse it the same way.
            if (!rows)
                model_.setSheetRefusal(sheet, error);
            else
                model_.setSheetRows(sheet, *rows);
            model_.finishSheetLoad(firstLoad);
            loading_ = false;
            refresh();
            emit loadFinished();
            if (rows)
                countSheetRows(path, sheet);
        });
}

// A preview that filled its rows says how many the sheet holds once they are counted, without waiting for it.
void ExcelImportScreen::countSheetRows(const QString &path, const QString &sheet) {
    if (options_.googleSheets || model_.selectedSheet() != sheet || !model_.previewNeedsRowTotal())
        return;
    const int generation = loadGeneration_;
    runInBackground<std::optional<qint64>>(
        this, [path, sheet] { return countExcelSheetRows(path, sheet); },
        [this, generation, sheet](const std::optional<std::optional<qint64>> &rows, const QString &) {
            if (generation != loadGeneration_ || !rows || !*rows)
                return;
            model_.setSheetRowTotal(sheet, **rows);
            refresh();
            emit rowsCounted();
        });
}

void ExcelImportScreen::selectSheet(const QString &sheet) {
    const std::optional<ExcelWorkbookData> &workbook = model_.workbook();
    if (!workbook || workbook->hasError())
        return;
    model_.selectSheet(sheet);
    ensureSheetLoaded(sheet, false);
}

void ExcelImportScreen::runImport() {
    if (importing())
        return;
    if (const std::optional<QString> refusal = model_.importRefusal()) {
        showImportNotice(this, *refusal, false);
        return;
    }
    const ExcelImportConfig config = *model_.tryBuildConfig();
    if (options_.googleSheets) {
        const std::optional<GoogleSheetsImportConfig> sheetConfig = sheetsConfig(config);
        if (!sheetConfig) {
            showImportNotice(this, QStringLiteral("Load a sheet, set a table name, and ensure there are columns."),
                             false);
            return;
        }
        if (options_.mode == ExcelImportScreenMode::visualFlowTaskOnly) {
            saveResult_ = ExcelImportWizardSaveResult{sheetConfig->toJsonString(), sheetConfig->tableName,
                                                      excelAclFieldsForConfig(config)};
            accept();
            return;
        }
        if (!replacingAgreed(options_.duckDbPath, sheetConfig->tableName))
            return;
        const std::shared_ptr<std::atomic<bool>> stop = beginImport();
        refresh();
        runInBackground<ExcelImportResult>(
            this,
            [manager = manager_.share(), dbPath = options_.duckDbPath.trimmed(), c = *sheetConfig, flag = stop] {
                try {
                    if (!dbPath.isEmpty())
                        manager->ensureOpen(DuckDbManager::normalizePath(dbPath));
                    qint64 unread = 0;
                    const qint64 rows = importGoogleSheetsConfigToDuckDb(
                        *manager, c, QStringLiteral("google_sheets_import"), true, std::nullopt,
                        [flag] { return flag->load(); }, &unread);
                    return ExcelImportResult{c.tableName, rows, unread};
                } catch (const std::exception &e) {
                    throw std::runtime_error((QStringLiteral("Import failed: ") + failureText(e)).toStdString());
                }
            },
            [this](const std::optional<ExcelImportResult> &result, const QString &error) {
                finishImport(result, error);
            });
        return;
    }
    if (options_.mode == ExcelImportScreenMode::visualFlowTaskOnly) {
        saveResult_ = model_.saveResult(config);
        accept();
        return;
    }
    if (options_.mode == ExcelImportScreenMode::aclProjectTable) {
        aclConfig_ = config;
        accept();
        return;
    }
    if (!replacingAgreed(options_.duckDbPath, config.tableName))
        return;
    beginImport();
    refresh();
    auto steps = std::make_shared<ImportProgress>();
    footer()->setStepProgressSource([steps] { return steps->shown(std::nullopt); });
    const qint64 sheetRows = model_.sheetRowTotal().value_or(0);
    runInBackground<ExcelImportResult>(
        this,
        [manager = manager_.share(), dbPath = options_.duckDbPath.trimmed(), config, steps, sheetRows] {
            try {
                if (!dbPath.isEmpty())
                    manager->ensureOpen(DuckDbManager::normalizePath(dbPath));
                if (!manager->isOpen())
                    throw std::runtime_error("No Korvel project is currently open.");
                qint64 unread = 0;
                QList<ExcelEmptyRows> emptyRows;
                ExcelFormulasWithoutResult formulas;
                ExcelTimesDropped times;
                const qint64 rows = importExcelConfigToDuckDb(*manager, config, QStringLiteral("excel_import"), true,
                                                              std::nullopt, false, &unread, std::nullopt, &emptyRows,
                                                              &formulas, &times, {steps.get(), sheetRows});
                printLine(QStringLiteral("Korvel import complete: table=\"%1\" rows=%2 file=%3 sheet=%4")
                              .arg(config.tableName)
                              .arg(rows)
                              .arg(config.filePath, config.sheetName));
                return ExcelImportResult{config.tableName, rows, unread, excelEmptyRowsNote(emptyRows),
                                         excelImportNotes(formulas, times)};
            } catch (const std::exception &e) {
                throw std::runtime_error((QStringLiteral("Import failed: ") + failureText(e)).toStdString());
            }
        },
        [this](const std::optional<ExcelImportResult> &result, const QString &error) { finishImport(result, error); });
}

void ExcelImportScreen::finishImport(const std::optional<ExcelImportResult> &result, const QString &error) {
    endImport(importResult_, result, error, FailureWording::cancelOrFailure);
}

void ExcelImportScreen::loadSheetLink(const QString &given) {
    const QString link = given.trimmed();
    if (link.isEmpty()) {
        showImportNotice(this, QStringLiteral("Paste a Google Sheets link first"), false);
        return;
    }
    model_.setPathText(link);
    loading_ = true;
    model_.clearWorkbook();
    sheets_.reset();
    const int generation = ++loadGeneration_;
    refresh();
    runInBackground<GoogleSheetsWorkbookData>(
        this, [link] { return GoogleSheetsLoader().loadFromUrl(link); },
        [this, generation](const std::optional<GoogleSheetsWorkbookData> &loaded, const QString &error) {
            if (generation != loadGeneration_)
                return;
            GoogleSheetsWorkbookData data = loaded.value_or(GoogleSheetsWorkbookData{});
            if (!loaded)
                data.error = error;
            sheets_ = data;
            // Saved settings of another spreadsheet keep only their table name.
            if (model_.pendingConfig() && data.spreadsheetId != savedSpreadsheetId_)
                model_.dropPendingConfig();
            model_.setTableNameSuggester([title = data.spreadsheetTitle](const QString &tab) {
                return suggestGoogleSheetsTableName(title, tab);
            });
            ExcelWorkbookData workbook;
            workbook.filePath = data.url;
            workbook.sheetNames = data.sheetNames();
            workbook.rowsBySheet = data.rowsBySheet;
            workbook.error = data.error;
            model_.setWorkbook(workbook);
            // The tab the link names was read with the tabs; it is shown unless saved settings name another.
            if (!model_.pendingConfig() && data.rowsBySheet.size() == 1)
                model_.selectSheet(data.rowsBySheet.keys().front());
            if (data.hasError() || !model_.selectedSheet()) {
                loading_ = false;
                refresh();
                emit loadFinished();
                return;
            }
            ensureSheetLoaded(*model_.selectedSheet(), true);
        });
}

std::optional<GoogleSheetsImportConfig> ExcelImportScreen::sheetsConfig(const ExcelImportConfig &config) const {
    if (!sheets_ || sheets_->hasError() || !model_.selectedSheet())
        return std::nullopt;
    GoogleSheetsImportConfig out;
    out.spreadsheetUrl = sheets_->url;
    out.spreadsheetId = sheets_->spreadsheetId;
    out.sheetGid = sheets_->gidForSheet(config.sheetName).value_or(QString());
    out.sheetName = config.sheetName;
    out.tableName = config.tableName;
    out.useFirstRowAsHeader = config.useFirstRowAsHeader;
    out.ignoreFirstRows = config.ignoreFirstRows;
    out.columns = config.columns;
    out.columns.columnDecimalsExplicit = true;
    return out;
}

std::optional<ExcelImportResult> openExcelImportWizard(QWidget *parent, DuckDbManager &manager,
                                                       ExcelImportScreenOptions options) {
    return openImportWizardPage<ExcelImportScreen>(parent, manager, std::move(options));
}

std::optional<ExcelImportWizardSaveResult> openExcelImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                        ExcelImportScreenOptions options) {
    return openImportWizardPageForTask<ExcelImportScreen>(parent, manager, std::move(options));
}

std::optional<ExcelImportResult> openGoogleSheetsImportWizard(QWidget *parent, DuckDbManager &manager,
                                                              ExcelImportScreenOptions options) {
    options.googleSheets = true;
    return openImportWizardPage<ExcelImportScreen>(parent, manager, std::move(options));
}

std::optional<ExcelImportWizardSaveResult> openGoogleSheetsImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                               ExcelImportScreenOptions options) {
    options.googleSheets = true;
    return openImportWizardPageForTask<ExcelImportScreen>(parent, manager, std::move(options));
}

std::optional<ExcelImportConfig> openExcelImportWizardForAcl(QWidget *parent, DuckDbManager &manager,
                                                             ExcelImportScreenOptions options) {
    options.mode = ExcelImportScreenMode::aclProjectTable;
    ExcelImportScreen screen(manager, std::move(options), parent);
    screen.exec();
    return screen.aclConfig();
}

} // namespace kto
