#include "wizards/excel_import_screen.h"

#include "importers/excel/excel_duckdb_importer.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/import_preview_cell_format.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "wizards/import_wizard_common.h"
#include "xlsx/xlsx_workbook_reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kto {

namespace {

QLabel *centred(const QString &text) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QWidget *ringPage() {
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    auto *ring = new ProgressRing(36, 4, AppTheme::current().scheme.primary, 1000);
    ring->setFixedSize(36, 36);
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return holder;
}

QToolButton *iconButton(const QString &glyph, const QColor &color, const QString &tooltip) {
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setIcon(MaterialIcons::icon(glyph, color));
    button->setToolTip(tooltip);
    return button;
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
    openInBrowser_ = iconButton(QStringLiteral("open_in_new"), AppTheme::current().appBarForeground,
                                QStringLiteral("Open in browser"));
    openInBrowser_->setParent(bar.bar);
    openInBrowser_->hide();
    connect(openInBrowser_, &QToolButton::clicked, this, &ExcelImportScreen::openSheetInBrowser);
    bar.layout->addWidget(openInBrowser_);
    urlOpener_ = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    pages_ = addBody();
    busyPage_ = ringPage();
    pages_->addWidget(busyPage_);
    addPanes(buildLeftPane(), buildRightPane(), QMargins(16, 16, 16, 16));
    addMissingPanel([this] { pickFile(); });
    pages_->addWidget(buildSheetsErrorView());
    addFooter(options_.mode == ExcelImportScreenMode::visualFlowTaskOnly);

    if (options_.googleSheets) {
        if (!model_.openedWithConfig())
            model_.setTableName(QStringLiteral("imported_google_sheet"));
        titleFolder_->hide();
        folderButton_->hide();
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

QWidget *ExcelImportScreen::buildLeftPane() {
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(importHeading(options_.googleSheets ? QStringLiteral("Source data / Google Sheet")
                                                          : QStringLiteral("Source data / file")));

    auto *fileCard = importCard();
    auto *fileGrid = new QGridLayout(fileCard);
    fileGrid->setContentsMargins(14, 10, 14, 12);
    fileGrid->setHorizontalSpacing(12);
    fileGrid->addWidget(
        importSmallLabel(options_.googleSheets ? QStringLiteral("Google Sheets link") : QStringLiteral("File")), 0, 0);
    fileGrid->addWidget(importSmallLabel(QStringLiteral("Tab")), 0, 1);
    auto *pathRow = new QHBoxLayout;
    pathField_ = new QLineEdit;
    pathField_->setPlaceholderText(options_.googleSheets ? GoogleSheetsEndpoints::current().documentBase +
                                                               QStringLiteral("/spreadsheets/d/...")
                                                         : QStringLiteral("Path or {{variable}}"));
    if (!options_.googleSheets && !options_.duckDbPath.trimmed().isEmpty())
        new SecretAwareVariableF2Scope(pathField_, options_.duckDbPath.trimmed(), pathField_); // F2 or "{{"
    connect(pathField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setPathText(text);
        refreshPathControls();
    });
    connect(pathField_, &QLineEdit::returnPressed, this, [this] {
        if (!loading_)
            loadPath(pathField_->text());
    });
    // Leaving the field (Tab, a click elsewhere) loads a path typed since the last load; Enter, which also
    // ends the editing, loads above while the field keeps the focus.
    connect(pathField_, &QLineEdit::editingFinished, this, [this] {
        if (!loading_ && !pathField_->hasFocus() && pathField_->text().trimmed() != lastLoadedPath_)
            loadPath(pathField_->text());
    });
    pathRow->addWidget(pathField_, 1);
    folderButton_ = importFolderButton(QStringLiteral("Select Excel file"));
    connect(folderButton_, &QToolButton::clicked, this, &ExcelImportScreen::pickFile);
    pathRow->addWidget(folderButton_);
    reloadButton_ = iconButton(options_.googleSheets ? QStringLiteral("download") : QStringLiteral("refresh"),
                               AppTheme::current().scheme.primary,
                               options_.googleSheets ? QStringLiteral("Load sheet")
                                                     : QStringLiteral("Reload preview from this path"));
    connect(reloadButton_, &QToolButton::clicked, this, [this] { loadPath(pathField_->text()); });
    pathRow->addWidget(reloadButton_);
    fileGrid->addLayout(pathRow, 1, 0);
    sheetMenu_ = new QComboBox;
    sheetMenu_->setObjectName(QStringLiteral("kto_excel_sheet"));
    sheetMenu_->setMinimumWidth(120);
    connect(sheetMenu_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            selectSheet(sheetMenu_->itemText(index));
    });
    fileGrid->addWidget(sheetMenu_, 1, 1);
    pathNote_ = new QLabel;
    pathNote_->setWordWrap(true);
    fileGrid->addWidget(pathNote_, 2, 0, 1, 2);
    fileGrid->setColumnStretch(0, 3);
    fileGrid->setColumnStretch(1, 1);
    layout->addWidget(fileCard);

    auto *optionsCard = importCard();
    auto *optionsGrid = new QGridLayout(optionsCard);
    optionsGrid->setContentsMargins(14, 10, 14, 12);
    optionsGrid->setHorizontalSpacing(12);
    headerSwitch_ = new QCheckBox(QStringLiteral("Use first line as header"));
    connect(headerSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (on == model_.useFirstRowAsHeader())
            return;
        model_.setUseFirstRowAsHeader(on);
        refresh();
    });
    optionsGrid->addWidget(headerSwitch_, 1, 0);
    QString ignoreLabel = QStringLiteral("Ignore lines");
    if (options_.mode == ExcelImportScreenMode::aclProjectTable)
        ignoreLabel += QStringLiteral("  (Leading blank rows are auto-ignored)");
    optionsGrid->addWidget(importSmallLabel(ignoreLabel), 0, 1);
    auto *ignoreRow = new QHBoxLayout;
    ignoreField_ = new QLineEdit;
    ignoreField_->setPlaceholderText(QStringLiteral("0"));
    ignoreField_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), ignoreField_));
    ignoreField_->setMaximumWidth(90);
    connect(ignoreField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setIgnoreRowsText(text);
        refresh();
    });
    ignoreRow->addWidget(ignoreField_);
    auto *plus = iconButton(QStringLiteral("add_circle_outline"), ThemeHelper::getSuccessColor(),
                            QStringLiteral("Increase rows to skip"));
    connect(plus, &QToolButton::clicked, this, [this] {
        model_.adjustIgnoreRows(1);
        refresh();
    });
    auto *minus = iconButton(QStringLiteral("remove_circle_outline"), AppTheme::current().scheme.error,
                             QStringLiteral("Decrease rows to skip"));
    connect(minus, &QToolButton::clicked, this, [this] {
        model_.adjustIgnoreRows(-1);
        refresh();
    });
    ignoreRow->addWidget(plus);
    ignoreRow->addWidget(minus);
    ignoreRow->addStretch(1);
    optionsGrid->addLayout(ignoreRow, 1, 1);
    layout->addWidget(optionsCard);

    layout->addWidget(importHeading(QStringLiteral("Raw data (skipped rows shaded)")));
    auto *rawCard = importCard();
    auto *rawLayout = new QVBoxLayout(rawCard);
    rawLayout->setContentsMargins(8, 8, 8, 8);
    rawStack_ = new QStackedWidget;
    rawStack_->addWidget(centred(options_.googleSheets ? QStringLiteral("Load a Google Sheet to preview rows.")
                                                       : QStringLiteral("No rows in this sheet.")));
    rawTable_ = new QTableWidget;
    rawTable_->setObjectName(QStringLiteral("kto_excel_raw"));
    rawTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rawTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rawTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rawTable_->setFont(importMonospaceFont(12));
    rawTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    rawStack_->addWidget(rawTable_);
    rawLayout->addWidget(rawStack_);
    layout->addWidget(rawCard, 1);
    return pane;
}

QWidget *ExcelImportScreen::buildRightPane() {
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(importHeading(options_.mode == ExcelImportScreenMode::aclProjectTable
                                        ? QStringLiteral("ACL Zivavador Project")
                                        : QStringLiteral("Korvel Project")));
    auto *nameCard = importCard();
    auto *nameLayout = new QVBoxLayout(nameCard);
    nameLayout->setContentsMargins(14, 10, 14, 12);
    nameLayout->addWidget(importSmallLabel(QStringLiteral("Table name")));
    tableField_ = new QLineEdit;
    tableField_->setPlaceholderText(QStringLiteral("my_import_table"));
    connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setTableName(text);
        footer()->setState(model_.tryBuildConfig().has_value() && !loading_, importing(),
                           QStringLiteral("Importing ") + model_.tableName().trimmed() + QString::fromUtf8("\u2026"));
    });
    nameLayout->addWidget(tableField_);
    layout->addWidget(nameCard);

    auto *countCard = importCard();
    auto *countLayout = new QHBoxLayout(countCard);
    countLayout->setContentsMargins(14, 10, 14, 10);
    auto *preview = new QLabel(QStringLiteral("Column preview"));
    QFont bold = preview->font();
    bold.setBold(true);
    preview->setFont(bold);
    countLayout->addWidget(preview);
    countLayout->addStretch(1);
    countLine_ = importSmallLabel(QString());
    countLayout->addWidget(countLine_);
    layout->addWidget(countCard);

    auto *gridCard = importCard();
    auto *gridLayout = new QVBoxLayout(gridCard);
    gridLayout->setContentsMargins(8, 8, 8, 8);
    previewStack_ = new QStackedWidget;
    previewStack_->addWidget(centred(QStringLiteral("No data to preview")));
    previewGrid_ = new ImportPreviewGrid(148);
    previewStack_->addWidget(previewGrid_);
    gridLayout->addWidget(previewStack_);
    layout->addWidget(gridCard, 1);
    return pane;
}

bool ExcelImportScreen::showsSheetsErrorView() const { return pages_->currentWidget() == sheetsError_; }

QWidget *ExcelImportScreen::buildSheetsErrorView() {
    const ColorScheme &s = AppTheme::current().scheme;
    sheetsError_ = new QWidget;
    auto *layout = new QVBoxLayout(sheetsError_);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(MaterialIcons::icon(QStringLiteral("error_outline"), s.error).pixmap(48, 48));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    sheetsErrorText_ = new QLabel;
    sheetsErrorText_->setObjectName(QStringLiteral("kto_sheets_error_text"));
    sheetsErrorText_->setWordWrap(true);
    sheetsErrorText_->setAlignment(Qt::AlignCenter);
    sheetsErrorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(sheetsErrorText_);
    tryAgain_ =
        new QPushButton(MaterialIcons::icon(QStringLiteral("refresh"), s.onPrimary), QStringLiteral("Try again"));
    tryAgain_->setDefault(true);
    connect(tryAgain_, &QPushButton::clicked, this, [this] { loadSheetLink(pathField_->text()); });
    layout->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return sheetsError_;
}

void ExcelImportScreen::openSheetInBrowser() {
    const QString id = sheets_ ? sheets_->spreadsheetId : QString();
    if (id.isEmpty())
        return;
    if (!urlOpener_(QUrl(buildGoogleSheetEditUrl(id))))
        Notice::show(this, QStringLiteral("Could not open link in browser"), ThemeHelper::getErrorColor(), 4000);
}

void ExcelImportScreen::refreshPathControls() {
    const ColorScheme &s = AppTheme::current().scheme;
    const QString path = model_.pathText().trimmed();
    const bool empty = path.isEmpty();
    const bool variables = path.contains(QLatin1String("{{"));
    QString title = fileTitle(model_.pathText());
    if (options_.googleSheets)
        title = model_.workbook() && !model_.workbook()->hasError()
                    ? model_.selectedSheet().value_or(QStringLiteral("Google Sheet"))
                    : QStringLiteral("Import Google Sheets");
    setImportElidedText(title_, title);
    openInBrowser_->setVisible(options_.googleSheets && model_.workbook() && !model_.workbook()->hasError() &&
                               sheets_ && !sheets_->spreadsheetId.isEmpty());
    setWindowTitle(title);
    setImportFolderButtonAlert(titleFolder_, empty);
    setImportFolderButtonAlert(folderButton_, empty);
    titleFolder_->setEnabled(!loading_);
    folderButton_->setEnabled(!loading_);
    reloadButton_->setVisible(!empty && !variables);
    reloadButton_->setEnabled(!loading_);
    pathField_->setStyleSheet(empty ? QStringLiteral("QLineEdit { border: 1px solid %1; }").arg(s.error.name())
                                    : QString());
    QString note;
    QColor noteColor = importMutedTextColor();
    if (options_.googleSheets) {
        reloadButton_->setVisible(true);
        reloadButton_->setIcon(MaterialIcons::icon(QStringLiteral("download"), empty ? s.error : s.primary));
        pathField_->setStyleSheet(QString());
        const bool failed = model_.workbook() && model_.workbook()->hasError();
        pathNote_->setText(failed  ? model_.workbook()->error
                           : empty ? QStringLiteral("Paste a share link, then load.")
                                   : QStringLiteral("Sheet must be shared: Anyone with the link can view."));
        pathNote_->setStyleSheet(QStringLiteral("color: %1;").arg((failed ? s.error : importMutedTextColor()).name()));
        return;
    }
    if (empty) {
        note = QStringLiteral("Choose a file or enter a path");
        noteColor = s.error;
    } else if (variables) {
        note = QStringLiteral("Path uses variables \u2014 browse a sample file first to set sheet/columns, then "
                              "substitute the path.");
    } else if (!options_.duckDbPath.trimmed().isEmpty()) {
        note = QStringLiteral("Press F2 to insert variables or secrets (e.g. {{SECRET.OnlineSAAS.API}}).");
    } else {
        note = QStringLiteral("Browse a sample file, then you can replace the path with {{variable}}.");
    }
    pathNote_->setText(note);
    pathNote_->setStyleSheet(QStringLiteral("color: %1;%2")
                                 .arg(noteColor.name(), empty ? QStringLiteral(" font-weight: bold;") : QString()));
}

void ExcelImportScreen::refresh() {
    if (pathField_->text() != model_.pathText())
        pathField_->setText(model_.pathText());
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
        sheetsErrorText_->setText(workbook->error);
        pages_->setCurrentWidget(sheetsError_);
        footer()->hide();
        return;
    }
    showPanes();

    QStringList sheets = workbook ? workbook->sheetNames : QStringList();
    if (!workbook && model_.selectedSheet())
        sheets = {*model_.selectedSheet()};
    {
        const QSignalBlocker block(sheetMenu_);
        sheetMenu_->clear();
        sheetMenu_->addItems(sheets);
        const qsizetype at = model_.selectedSheet() ? sheets.indexOf(*model_.selectedSheet()) : -1;
        sheetMenu_->setCurrentIndex(at >= 0 ? int(at) : (sheets.isEmpty() ? -1 : 0));
        sheetMenu_->setEnabled(!sheets.isEmpty());
    }
    {
        const QSignalBlocker block(headerSwitch_);
        headerSwitch_->setChecked(model_.useFirstRowAsHeader());
    }
    if (ignoreField_->text() != model_.ignoreRowsText())
        ignoreField_->setText(model_.ignoreRowsText());
    if (tableField_->text() != model_.tableName())
        tableField_->setText(model_.tableName());
    footer()->setState(model_.tryBuildConfig().has_value(), importing(),
                       QStringLiteral("Importing ") + model_.tableName().trimmed() + QString::fromUtf8("\u2026"));
    refreshTables();
}

QWidget *ExcelImportScreen::columnHeading(int column) {
    const ColorScheme &s = AppTheme::current().scheme;
    const ExcelPreviewColumnType type = model_.columnType(column);
    const bool ignored = type == ExcelPreviewColumnType::ignore;
    auto *heading = new QWidget;
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addStretch(1);
    auto *name = new QLabel(model_.previewColumnHeaders().value(column));
    QFont bold = AppTheme::font(TextRole::bodyMedium);
    bold.setBold(true);
    bold.setStrikeOut(ignored);
    name->setFont(bold);
    name->setWordWrap(true);
    name->setMaximumHeight(QFontMetrics(bold).lineSpacing() * 2 + 2);
    if (ignored)
        name->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(withOpacity(s.onSurface, 0.38))));
    layout->addWidget(name);
    auto *types = new QComboBox;
    types->setObjectName(QStringLiteral("kto_column_type"));
    for (ExcelPreviewColumnType t : kExcelPreviewColumnTypes)
        types->addItem(excelPreviewTypeLabel(t));
    types->setCurrentIndex(int(kExcelPreviewColumnTypes.indexOf(type)));
    connect(types, &QComboBox::activated, this, [this, column](int index) {
        if (index < 0)
            return;
        model_.setColumnType(column, kExcelPreviewColumnTypes.at(index));
        refresh();
    });
    layout->addWidget(types);
    if (type == ExcelPreviewColumnType::numeric) {
        auto *decimals = new QComboBox;
        decimals->setObjectName(QStringLiteral("kto_column_decimals"));
        for (int d = 0; d <= 8; ++d)
            decimals->addItem(importDecimalsLabel(d));
        decimals->setCurrentIndex(model_.resolvedDecimals(column));
        connect(decimals, &QComboBox::activated, this, [this, column](int index) {
            model_.setDecimals(column, index);
            refreshTables();
        });
        layout->addWidget(decimals);
    } else if (type == ExcelPreviewColumnType::dateTime) {
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("kto_column_datetime_format"));
        for (TextDateTimeFormat f : offeredTextDateTimeFormats())
            formats->addItem(label(f));
        formats->setCurrentIndex(int(offeredTextDateTimeFormats().indexOf(model_.resolvedDateTimeFormat(column))));
        connect(formats, &QComboBox::activated, this, [this, column](int index) {
            model_.setDateTimeFormat(column, offeredTextDateTimeFormats().at(index));
            refreshTables();
        });
        layout->addWidget(formats);
    } else if (type == ExcelPreviewColumnType::date) {
        auto *formats = new QComboBox;
        formats->setObjectName(QStringLiteral("kto_column_date_format"));
        for (TextDateFormat f : offeredTextDateFormats())
            formats->addItem(label(f));
        formats->setCurrentIndex(int(offeredTextDateFormats().indexOf(model_.resolvedDateFormat(column))));
        connect(formats, &QComboBox::activated, this, [this, column](int index) {
            model_.setDateFormat(column, offeredTextDateFormats().at(index));
            refreshTables();
        });
        layout->addWidget(formats);
    }
    return heading;
}

void ExcelImportScreen::refreshTables() {
    const ColorScheme &s = AppTheme::current().scheme;
    const TextGrid raw = model_.rawRows();
    rawStack_->setCurrentIndex(raw.isEmpty() ? 0 : 1);
    qsizetype width = 0;
    for (const QStringList &row : raw)
        width = std::max(width, std::min(row.size(), kImportPreviewShownColumns));
    rawTable_->clear();
    rawTable_->setRowCount(int(raw.size()));
    rawTable_->setColumnCount(int(width));
    QStringList letters;
    for (qsizetype c = 0; c < width; ++c)
        letters.append(xlsxColumnLetters(int(c)));
    rawTable_->setHorizontalHeaderLabels(letters);
    const int shaded = std::clamp(model_.ignoreFirstRows(), 0, int(raw.size()));
    const QColor shade = withOpacity(s.surfaceVariant, 0.9);
    const QColor grey = withOpacity(s.onSurface, 0.45);
    for (int r = 0; r < raw.size(); ++r)
        for (int c = 0; c < std::min(raw[r].size(), width); ++c) {
            auto *item = new QTableWidgetItem(raw[r][c]);
            if (r < shaded) {
                item->setBackground(shade);
                item->setForeground(grey);
            }
            rawTable_->setItem(r, c, item);
        }

    const QStringList headers = model_.previewColumnHeaders();
    const TextGrid rows = model_.previewDataRows();
    const int shownColumns = int(std::min(headers.size(), kImportPreviewShownColumns));
    countLine_->setText(model_.previewCountLine() + importPreviewShownColumnsNote(headers.size()));
    previewStack_->setCurrentIndex(headers.isEmpty() ? 0 : 1);
    if (headers.isEmpty())
        return;
    QList<ImportPreviewGrid::Column> columns;
    QList<QStringList> shown;
    for (int c = 0; c < shownColumns; ++c)
        columns.append({columnHeading(c), 124, model_.columnType(c) == ExcelPreviewColumnType::ignore});
    for (const QStringList &row : rows) {
        QStringList cells;
        for (int c = 0; c < shownColumns; ++c) {
            const ExcelPreviewColumnType type = model_.columnType(c);
            const QString key =
                type == ExcelPreviewColumnType::ignore ? QStringLiteral("string") : excelPreviewTypeKey(type);
            cells.append(formatImportPreviewCell(
                row.value(c),
                type == ExcelPreviewColumnType::date ? std::optional(model_.resolvedDateFormat(c)) : std::nullopt,
                type == ExcelPreviewColumnType::dateTime ? std::optional(model_.resolvedDateTimeFormat(c))
                                                         : std::nullopt,
                type == ExcelPreviewColumnType::numeric ? std::optional(model_.resolvedDecimals(c)) : std::nullopt,
                key));
        }
        shown.append(cells);
    }
    previewGrid_->setData(columns, shown);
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
    runInBackground<std::optional<TextGrid>>(
        this, [path, sheet] { return loadExcelSheetPreview(path, sheet); },
        [this, generation, path, sheet, firstLoad](const std::optional<std::optional<TextGrid>> &rows,
                                                   const QString &) {
            if (generation != loadGeneration_)
                return;
            const std::optional<TextGrid> grid = rows.value_or(std::nullopt);
            if (!grid)
                printLine(QStringLiteral("[ExcelImport] streaming preview failed for \"") + sheet + QLatin1Char('"'));
            model_.setSheetRows(sheet, grid.value_or(TextGrid()));
            model_.finishSheetLoad(firstLoad);
            loading_ = false;
            refresh();
            emit loadFinished();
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
    beginImport();
    refresh();
    runInBackground<ExcelImportResult>(
        this,
        [manager = manager_.share(), dbPath = options_.duckDbPath.trimmed(), config] {
            try {
                if (!dbPath.isEmpty())
                    manager->ensureOpen(DuckDbManager::normalizePath(dbPath));
                if (!manager->isOpen())
                    throw std::runtime_error("No Zadidedir Ezadav project is currently open.");
                qint64 unread = 0;
                const qint64 rows = importExcelConfigToDuckDb(*manager, config, QStringLiteral("excel_import"), true,
                                                              std::nullopt, false, &unread);
                printLine(QStringLiteral("Zadidedir Ezadav import complete: table=\"%1\" rows=%2 file=%3 sheet=%4")
                              .arg(config.tableName)
                              .arg(rows)
                              .arg(config.filePath, config.sheetName));
                return ExcelImportResult{config.tableName, rows, unread};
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
