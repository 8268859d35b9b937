#include "wizards/csv_import_screen.h"

#include "tour/ftx_csv_import_coach.h"

#include "acl/acl_project_info.h"
#include "acl/acl_project_parser.h"
#include "importers/csv/csv_engine_columns.h"
#include "importers/csv/csv_importer.h"
#include "interpreter/script_failure.h"
#include "project/duckdb_manager.h"
#include "text/count_text.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "wizards/import_column_choices.h"
#include "wizards/import_wizard_common.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

const QList<CsvSeparator> kSeparators{CsvSeparator::comma, CsvSeparator::semicolon, CsvSeparator::tab,
                                      CsvSeparator::pipe, CsvSeparator::custom};
const QList<CsvPreviewColumnType> kColumnTypes{CsvPreviewColumnType::autoType, CsvPreviewColumnType::stringType,
                                               CsvPreviewColumnType::numeric,  CsvPreviewColumnType::date,
                                               CsvPreviewColumnType::dateTime, CsvPreviewColumnType::ignore};

QString baseName(const QString &path) {
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

// A date-time column needs room for its format's name.
int columnWidth(CsvPreviewColumnType resolved) { return resolved == CsvPreviewColumnType::dateTime ? 200 : 124; }

QLabel *elidingLabel(QWidget *parent = nullptr) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(40);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

CsvImportScreen::CsvImportScreen(DuckDbManager &manager, CsvImportScreenOptions options, QWidget *parent)
    : ImportWizardFrame(manager, QStringLiteral("kto_csv_import_screen"), parent), options_(std::move(options)) {
    setWindowTitle(QStringLiteral("Import CSV"));
    useFileDialog(QStringLiteral("Select CSV file"), QStringLiteral("CSV files (*.csv *.txt)"));
    addTitleBar(QStringLiteral("Select CSV file"), [this] { pickFile(); });
    addBody();
    addPanes(buildLeftPane(), buildRightPane(), QMargins(16, 16, 16, 16));
    addMissingPanel([this] { pickFile(); });
    addFooter(options_.mode == CsvImportScreenMode::visualFlowTaskOnly);

    // Start: the ignore count, the stored delimiter, the table name, then the file or the saved columns.
    if (options_.initialIgnoreRows > 0) {
        ignoreField_->setText(QString::number(options_.initialIgnoreRows));
        model_.setIgnoreRowsText(ignoreField_->text());
    }
    if (!options_.initialDelimiter.isEmpty())
        model_.applyDelimiterFromStorage(options_.initialDelimiter);
    if (!options_.initialTableName.trimmed().isEmpty())
        model_.setTableName(options_.initialTableName.trimmed());
    model_.setSavedOutputFields(options_.savedOutputFields);
    if (!options_.initialPath.trimmed().isEmpty())
        loadPath(options_.initialPath);
    else if (!options_.savedOutputFields.isEmpty())
        model_.showSavedColumnsWithoutFile();
    refresh();
    if (options_.aclProjectPath.isEmpty())
        new FtxCsvImportCoachPanel(this); // shows itself only during the tour's import step
}

CsvImportScreen::~CsvImportScreen() = default;

QWidget *CsvImportScreen::buildLeftPane() {
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(importHeading(QStringLiteral("Source data / file")));

    auto *fileCard = importCard();
    auto *fileLayout = new QHBoxLayout(fileCard);
    fileLayout->setContentsMargins(14, 10, 8, 10);
    auto *fileText = new QVBoxLayout;
    fileText->addWidget(importSmallLabel(QStringLiteral("File")));
    fileName_ = elidingLabel();
    fileText->addWidget(fileName_);
    fileLayout->addLayout(fileText, 1);
    fileFolder_ = importFolderButton(QStringLiteral("Select CSV file"));
    connect(fileFolder_, &QToolButton::clicked, this, &CsvImportScreen::pickFile);
    fileLayout->addWidget(fileFolder_);
    layout->addWidget(fileCard);

    auto *options = importCard();
    auto *optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(14, 10, 14, 12);
    optionsLayout->setSpacing(6);
    auto *separatorRow = new QHBoxLayout;
    separatorRow->addWidget(new QLabel(QStringLiteral("Separator")));
    separatorBox_ = new QComboBox;
    for (CsvSeparator s : kSeparators)
        separatorBox_->addItem(csvSeparatorLabel(s));
    connect(separatorBox_, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        model_.setSeparator(kSeparators.at(index));
        refresh();
    });
    separatorRow->addWidget(separatorBox_, 1);
    optionsLayout->addLayout(separatorRow);
    customRow_ = new QWidget;
    auto *customLayout = new QHBoxLayout(customRow_);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->addWidget(new QLabel(QStringLiteral("Custom separator")));
    customField_ = new QLineEdit;
    customField_->setPlaceholderText(QStringLiteral("e.g. :: or ~|~"));
    customField_->setMaxLength(8);
    connect(customField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setCustomSeparator(text);
        refresh();
    });
    customLayout->addWidget(customField_, 1);
    optionsLayout->addWidget(customRow_);
    optionsLayout->addWidget(importSmallLabel(QStringLiteral("Ignore lines")));
    auto *ignoreRow = new QHBoxLayout;
    ignoreField_ = new QLineEdit(QStringLiteral("0"));
    ignoreField_->setPlaceholderText(QStringLiteral("0"));
    ignoreField_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), ignoreField_));
    connect(ignoreField_, &QLineEdit::textChanged, this, &CsvImportScreen::onIgnoreRowsEdited);
    ignoreRow->addWidget(ignoreField_, 1);
    const ColorScheme &s = AppTheme::current().scheme;
    auto *plus = new QToolButton;
    plus->setIcon(MaterialIcons::icon(QStringLiteral("add_circle"), ThemeHelper::getSuccessColor()));
    plus->setIconSize(QSize(22, 22));
    plus->setAutoRaise(true);
    plus->setToolTip(QStringLiteral("Increase rows to skip"));
    connect(plus, &QToolButton::clicked, this, [this] { ignoreField_->setText(model_.adjustedIgnoreRowsText(1)); });
    auto *minus = new QToolButton;
    minus->setIcon(MaterialIcons::icon(QStringLiteral("remove_circle"), s.error));
    minus->setIconSize(QSize(22, 22));
    minus->setAutoRaise(true);
    minus->setToolTip(QStringLiteral("Decrease rows to skip"));
    connect(minus, &QToolButton::clicked, this, [this] { ignoreField_->setText(model_.adjustedIgnoreRowsText(-1)); });
    ignoreRow->addWidget(plus);
    ignoreRow->addWidget(minus);
    optionsLayout->addLayout(ignoreRow);
    layout->addWidget(options);

    auto *rawCard = importCard();
    auto *rawLayout = new QVBoxLayout(rawCard);
    rawLayout->setContentsMargins(10, 10, 10, 10);
    rawStack_ = new QStackedWidget;
    auto *ringHolder = new QWidget;
    auto *ringLayout = new QVBoxLayout(ringHolder);
    rawRing_ = new ProgressRing(36, 4, s.primary, 1000);
    rawRing_->setFixedSize(36, 36);
    ringLayout->addWidget(rawRing_, 0, Qt::AlignCenter);
    rawStack_->addWidget(ringHolder);
    auto *rawEmpty = new QLabel(QStringLiteral("Select a CSV file to preview raw data."));
    rawEmpty->setAlignment(Qt::AlignCenter);
    rawEmpty->setWordWrap(true);
    rawStack_->addWidget(rawEmpty);
    auto *rawGridHolder = new QWidget;
    auto *rawGridLayout = new QVBoxLayout(rawGridHolder);
    rawGridLayout->setContentsMargins(0, 0, 0, 0);
    rawGridLayout->addWidget(importSmallLabel(QStringLiteral("Raw data (skipped rows shaded)")));
    raw_ = new QTableWidget;
    raw_->setColumnCount(1);
    raw_->horizontalHeader()->hide();
    raw_->verticalHeader()->hide();
    raw_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    raw_->setWordWrap(false);
    raw_->setFont(importMonospaceFont(13));
    raw_->setShowGrid(false);
    raw_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    raw_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    raw_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    raw_->verticalHeader()->setDefaultSectionSize(24);
    rawGridLayout->addWidget(raw_, 1);
    rawStack_->addWidget(rawGridHolder);
    rawLayout->addWidget(rawStack_);
    layout->addWidget(rawCard, 1);
    return pane;
}

QWidget *CsvImportScreen::buildRightPane() {
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(importHeading(options_.aclProjectPath.trimmed().isEmpty()
                                        ? QStringLiteral("Korvel Project")
                                        : QStringLiteral("ACL Zivavador Project")));
    auto *nameCard = importCard();
    auto *nameLayout = new QVBoxLayout(nameCard);
    nameLayout->setContentsMargins(14, 10, 14, 12);
    nameLayout->addWidget(importSmallLabel(QStringLiteral("Table name")));
    tableField_ = new QLineEdit;
    tableField_->setPlaceholderText(QStringLiteral("imported_csv"));
    connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) { model_.setTableName(text); });
    nameLayout->addWidget(tableField_);
    layout->addWidget(nameCard);

    auto *bar = new QWidget;
    bar->setFixedHeight(60);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 0, 4, 0);
    auto *parsed = new QLabel(QStringLiteral("Parsed preview"));
    parsed->setFont(AppTheme::font(TextRole::titleMedium));
    barLayout->addWidget(parsed);
    previewCount_ = importSmallLabel(QString());
    barLayout->addWidget(previewCount_);
    barLayout->addStretch();
    layout->addWidget(bar);

    auto *previewCard = importCard();
    auto *previewLayout = new QVBoxLayout(previewCard);
    previewLayout->setContentsMargins(8, 8, 8, 8);
    previewStack_ = new QStackedWidget;
    auto *empty = new QLabel(QStringLiteral("Select a CSV file to preview parsed data."));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    previewStack_->addWidget(empty);
    preview_ = new ImportPreviewGrid(148);
    previewStack_->addWidget(preview_);
    previewLayout->addWidget(previewStack_);
    layout->addWidget(previewCard, 1);
    return pane;
}

void CsvImportScreen::refresh() {
    const bool hasFile = model_.hasFile();
    const QString name = hasFile ? baseName(*model_.filePath()) : QString();
    setTitle(hasFile ? name : QStringLiteral("Import CSV"));
    showFileChoice(hasFile, name, model_.loading(), fileName_, fileFolder_);
    separatorBox_->setCurrentIndex(int(kSeparators.indexOf(model_.separator())));
    customRow_->setVisible(model_.separator() == CsvSeparator::custom);
    if (customField_->text() != model_.customSeparator())
        customField_->setText(model_.customSeparator());
    if (tableField_->text() != model_.tableName())
        tableField_->setText(model_.tableName());

    if (model_.error()) {
        ImportLocalFileMissingInfo info;
        info.title = *model_.error();
        info.missingPath = model_.filePath().value_or(options_.initialPath);
        info.details.append({QStringLiteral("Output table"), model_.tableName().trimmed()});
        info.details.append({QStringLiteral("Delimiter"), model_.delimiterDescription()});
        for (const AclField &field : model_.savedOutputFields())
            info.expectedFields.append({field.name(), field.type()});
        if (!model_.savedOutputFields().isEmpty())
            info.note =
                QStringLiteral("Choose a replacement CSV. Matching column names will reuse the saved field types.");
        showMissingPanel(info);
        return;
    }
    showPanes();
    footer()->setState(!model_.loading() && !importing() && hasFile, importing(),
                       QStringLiteral("Importing ") + name + QString::fromUtf8("\u2026"));
    refreshRaw();
    refreshPreview();
}

void CsvImportScreen::refreshRaw() {
    if (model_.loading()) {
        rawStack_->setCurrentIndex(0);
        return;
    }
    const QStringList &lines = model_.rawLines();
    if (lines.isEmpty()) {
        rawStack_->setCurrentIndex(1);
        return;
    }
    rawStack_->setCurrentIndex(2);
    const int ignored = model_.ignoreFirstRows();
    const ColorScheme &s = AppTheme::current().scheme;
    raw_->setRowCount(int(lines.size()));
    int widest = 0;
    const QFontMetrics metrics(raw_->font());
    for (int i = 0; i < lines.size(); ++i) {
        auto *item = new QTableWidgetItem(lines.at(i));
        if (i < ignored) {
            item->setBackground(withOpacity(s.onSurface, 0.08));
            item->setForeground(withOpacity(s.onSurface, 0.45));
        }
        raw_->setItem(i, 0, item);
        widest = std::max(widest, metrics.horizontalAdvance(lines.at(i)));
    }
    raw_->setColumnWidth(0, std::min(widest + 24, 20000));
}

QWidget *CsvImportScreen::columnHeading(int column) {
    const CsvPreviewColumnType resolved = model_.resolvedColumnType(column);
    const bool ignored = resolved == CsvPreviewColumnType::ignore;
    auto *heading = new QWidget;
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *name = importColumnNameLabel(model_.headers().value(column), ignored, columnWidth(resolved));
    layout->addWidget(name);

    auto *type = new QComboBox;
    type->setObjectName(QStringLiteral("kto_column_type"));
    for (CsvPreviewColumnType t : kColumnTypes)
        type->addItem(csvPreviewColumnTypeLabel(t));
    type->setCurrentIndex(int(kColumnTypes.indexOf(model_.columnChoice(column))));
    connect(type, &QComboBox::activated, this, [this, column](int index) {
        if (index < 0)
            return;
        model_.setColumnType(column, kColumnTypes.at(index));
        refreshPreview();
    });
    layout->addWidget(type);
    if (model_.columnChoice(column) == CsvPreviewColumnType::autoType) {
        auto *arrow = importSmallLabel(QStringLiteral("→ ") + csvPreviewColumnTypeLabel(resolved));
        layout->addWidget(arrow);
    }
    if (resolved == CsvPreviewColumnType::numeric) {
        layout->addWidget(ImportColumnChoices::decimals(model_.resolvedDecimals(column), this, [this, column](int d) {
            model_.setDecimals(column, d);
            refreshPreview();
        }));
    } else if (resolved == CsvPreviewColumnType::date) {
        layout->addWidget(ImportColumnChoices::dateFormat(model_.resolvedDateFormat(column),
                                                          QStringLiteral("kto_column_date_format"), this,
                                                          [this, column](TextDateFormat format) {
                                                              model_.setDateFormat(column, format);
                                                              refreshPreview();
                                                          }));
    } else if (resolved == CsvPreviewColumnType::dateTime) {
        layout->addWidget(ImportColumnChoices::dateTimeFormat(model_.resolvedDateTimeFormat(column),
                                                              QStringLiteral("kto_column_datetime_format"), this,
                                                              [this, column](TextDateTimeFormat format) {
                                                                  model_.setDateTimeFormat(column, format);
                                                                  refreshPreview();
                                                              }));
    }
    return heading;
}

void CsvImportScreen::refreshPreview() {
    const int columns = int(std::min<qsizetype>(model_.columnCount(), kImportPreviewShownColumns));
    const QList<QStringList> rows = model_.previewDataRows();
    previewCount_->setText(
        QString::number(rows.size()) +
        countedWord(rows.size(), QStringLiteral(" preview row · "), QStringLiteral(" preview rows · ")) +
        groupedCount(model_.columnCount()) +
        countedWord(model_.columnCount(), QStringLiteral(" column"), QStringLiteral(" columns")) +
        importPreviewShownColumnsNote(model_.columnCount()));
    if (columns == 0) {
        previewStack_->setCurrentIndex(0);
        return;
    }
    previewStack_->setCurrentIndex(1);
    QList<ImportPreviewGrid::Column> gridColumns;
    for (int c = 0; c < columns; ++c) {
        const CsvPreviewColumnType resolved = model_.resolvedColumnType(c);
        gridColumns.append({columnHeading(c), columnWidth(resolved), resolved == CsvPreviewColumnType::ignore});
    }
    QList<QStringList> shown;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells.append(model_.formattedCell(c, row.value(c)));
        shown.append(cells);
    }
    preview_->setData(gridColumns, shown);
}

void CsvImportScreen::pickFile() {
    if (model_.loading())
        return;
    const QString path = askForFile();
    if (!path.isEmpty())
        loadPath(path);
}

void CsvImportScreen::loadPath(const QString &path) {
    model_.beginLoad(path);
    const int generation = ++loadGeneration_;
    refresh();
    const int lines = model_.linesWanted();
    runInBackground<QStringList>(
        this,
        [path, lines] {
            if (!QFileInfo(path).isFile())
                throw std::runtime_error("File not found.");
            if (const std::optional<QString> refusal = csvFileHeadRefusal(path))
                throw std::runtime_error(refusal->toStdString());
            return readFirstTextLines(path, lines);
        },
        [this, generation](std::optional<QStringList> result, const QString &error) {
            if (generation != loadGeneration_)
                return; // a later pick replaced this read
            if (result)
                model_.loadSucceeded(*result);
            else
                model_.loadFailed(error);
            refresh();
            emit loadFinished();
        });
}

void CsvImportScreen::onIgnoreRowsEdited(const QString &text) {
    model_.setIgnoreRowsText(text);
    ensurePreviewCoverage();
    refresh();
}

void CsvImportScreen::ensurePreviewCoverage() {
    if (!model_.needsMoreLines())
        return;
    const QString path = *model_.filePath();
    const int lines = model_.linesWanted();
    const int generation = loadGeneration_;
    runInBackground<QStringList>(
        this, [path, lines] { return readFirstTextLines(path, lines); },
        [this, generation, lines](std::optional<QStringList> result, const QString &) {
            // A failed re-read keeps the lines held; so does a re-read overtaken by a new file.
            if (!result || generation != loadGeneration_ || lines < model_.linesWanted())
                return;
            model_.replaceRawLines(*result);
            refresh();
        });
}

void CsvImportScreen::runImport() {
    if (importing() || model_.loading() || !model_.hasFile())
        return;
    if (const std::optional<QString> refusal = model_.importRefusal(options_.mode)) {
        showImportNotice(this, *refusal, false);
        return;
    }
    if (options_.mode == CsvImportScreenMode::visualFlowTaskOnly) {
        saveResult_ = model_.saveResult();
        accept();
        return;
    }
    const QString tableName = model_.tableName().trimmed();
    if (options_.aclProjectPath.trimmed().isEmpty() && !replacingAgreed(options_.duckDbPath, tableName))
        return;
    const std::shared_ptr<std::atomic<bool>> stop = beginImport();
    refresh();
    std::function<CsvImportResult()> work;
    if (!options_.aclProjectPath.trimmed().isEmpty()) {
        work = [acl = options_.aclProjectPath.trimmed(), path = *model_.filePath(),
                delimiter = model_.activeDelimiter(), fields = model_.importedOutputFields(),
                skip = model_.ignoreFirstRows(), tableName] {
            if (!AclProjectParser::importCsvToAclProject(acl, path, delimiter, fields, skip, tableName))
                throw std::runtime_error("Could not import CSV into the ACL project.");
            // The project holds the table under its cleaned name ("My Sales" becomes My_Sales).
            const QString created = AclProjectParser::sanitizeFieldName(tableName);
            return CsvImportResult{created, AclProjectInfo::tableProperties(acl, created).recordCount.value_or(0)};
        };
    } else {
        ImportRequest request = model_.importRequest();
        request.shouldStop = [stop] { return stop->load(); };
        request.progress = std::make_shared<ImportProgress>();
        footer()->setStepProgressSource(
            [progress = request.progress, this] { return progress->shown(manager_.statementProgress()); });
        work = [manager = manager_.share(), dbPath = options_.duckDbPath.trimmed(), input = model_.importInput(),
                request] {
            if (!dbPath.isEmpty()) {
                try {
                    manager->ensureOpen(DuckDbManager::normalizePath(dbPath));
                } catch (const std::exception &e) {
                    throw std::runtime_error(
                        (QStringLiteral("Could not open the Korvel project: ") + failureText(e)).toStdString());
                }
            }
            if (!manager->isOpen())
                throw std::runtime_error("No Korvel project is currently open.");
            try {
                const ImportOutcome outcome = CsvImporter::importFile(*manager, input, request);
                return CsvImportResult{outcome.tableName, outcome.rowCount, outcome.unreadColumns, outcome.note};
            } catch (const std::exception &e) {
                throw std::runtime_error((QStringLiteral("Import failed: ") + failureText(e)).toStdString());
            }
        };
    }
    runInBackground<CsvImportResult>(
        this, work,
        [this](const std::optional<CsvImportResult> &result, const QString &error) { finishImport(result, error); });
}

void CsvImportScreen::finishImport(const std::optional<CsvImportResult> &result, const QString &error) {
    endImport(importResult_, result, error, FailureWording::cancelOrFailure);
}

std::optional<CsvImportResult> openCsvImportWizard(QWidget *parent, DuckDbManager &manager,
                                                   CsvImportScreenOptions options) {
    return openImportWizardPage<CsvImportScreen>(parent, manager, std::move(options));
}

std::optional<CsvImportWizardSaveResult> openCsvImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                    CsvImportScreenOptions options) {
    return openImportWizardPageForTask<CsvImportScreen>(parent, manager, std::move(options));
}

} // namespace kto
