#include "wizards/parquet_import_screen.h"

#include "importers/importer_registry.h"
#include "interpreter/script_failure.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "wizards/import_column_choices.h"
#include "wizards/import_wizard_common.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

const QList<ParquetColumnUiType> kTypes{ParquetColumnUiType::asFile,   ParquetColumnUiType::stringType,
                                        ParquetColumnUiType::numeric,  ParquetColumnUiType::date,
                                        ParquetColumnUiType::dateTime, ParquetColumnUiType::ignore};

QString baseName(const QString &path) {
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
}

QLabel *placeholder(const QString &text) {
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

ParquetImportScreen::ParquetImportScreen(DuckDbManager &manager, ParquetImportScreenOptions options, QWidget *parent)
    : ImportWizardFrame(manager, QStringLiteral("kto_parquet_import_screen"), parent), options_(std::move(options)) {
    useFileDialog(QStringLiteral("Select Parquet file"), QStringLiteral("Parquet files (*.parquet)"));
    addTitleBar(QStringLiteral("Select Parquet file"), [this] { pickFile(); });
    addBody();
    addPanes(buildPane(false), buildPane(true), QMargins(16, 16, 16, 16));
    addMissingPanel([this] { pickFile(); });
    addFooter(options_.mode == ParquetImportScreenMode::visualFlowTaskOnly);

    model_.setSavedOutputFields(options_.savedOutputFields);
    if (!options_.initialTableName.trimmed().isEmpty())
        model_.setTableName(options_.initialTableName.trimmed());
    if (!options_.initialPath.trimmed().isEmpty())
        loadPath(options_.initialPath.trimmed());
    refresh();
}

ParquetImportScreen::~ParquetImportScreen() = default;

QWidget *ParquetImportScreen::buildPane(bool settings) {
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(
        importHeading(settings ? QStringLiteral("Data to import") : QStringLiteral("Source data / file")));
    auto *card = importCard();
    if (settings) {
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(14, 10, 14, 12);
        cardLayout->addWidget(importSmallLabel(QStringLiteral("Import / table name")));
        tableField_ = new QLineEdit;
        connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) { model_.setTableName(text); });
        cardLayout->addWidget(tableField_);
    } else {
        auto *cardLayout = new QHBoxLayout(card);
        cardLayout->setContentsMargins(14, 10, 8, 10);
        auto *text = new QVBoxLayout;
        text->addWidget(importSmallLabel(QStringLiteral("File")));
        fileName_ = new QLabel;
        fileName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(fileName_);
        cardLayout->addLayout(text, 1);
        fileFolder_ = importFolderButton(QStringLiteral("Select Parquet file"));
        connect(fileFolder_, &QToolButton::clicked, this, &ParquetImportScreen::pickFile);
        cardLayout->addWidget(fileFolder_);
    }
    layout->addWidget(card);

    auto *gridCard = importCard();
    auto *gridLayout = new QVBoxLayout(gridCard);
    gridLayout->setContentsMargins(8, 8, 8, 8);
    auto *stack = new QStackedWidget;
    auto *ringHolder = new QWidget;
    auto *ringLayout = new QVBoxLayout(ringHolder);
    auto *ring = new ProgressRing(36, 4, AppTheme::current().scheme.primary, 1000);
    ring->setFixedSize(36, 36);
    ringLayout->addWidget(ring, 0, Qt::AlignCenter);
    stack->addWidget(ringHolder);
    stack->addWidget(placeholder(settings ? QStringLiteral("Preview of columns to import appears here.")
                                          : QStringLiteral("Select a Parquet file to preview.")));
    stack->addWidget(placeholder(QStringLiteral("No columns to show.")));
    auto *grid = new ImportPreviewGrid(settings ? 168 : 56);
    stack->addWidget(grid);
    gridLayout->addWidget(stack);
    layout->addWidget(gridCard, 1);
    (settings ? rightStack_ : leftStack_) = stack;
    (settings ? rightGrid_ : leftGrid_) = grid;
    return pane;
}

void ParquetImportScreen::refresh() {
    const bool hasFile = model_.filePath().has_value();
    const QString name = hasFile ? baseName(*model_.filePath()) : QString();
    setTitle(hasFile ? name : QStringLiteral("Import Parquet"));
    showFileChoice(hasFile, name, model_.loading(), fileName_, fileFolder_);
    if (tableField_->text() != model_.tableName())
        tableField_->setText(model_.tableName());
    if (model_.error()) {
        ImportLocalFileMissingInfo info;
        info.title = *model_.error();
        info.missingPath = model_.filePath().value_or(options_.initialPath);
        info.details.append({QStringLiteral("Output table"), model_.tableName().trimmed()});
        for (const AclField &field : model_.savedOutputFields())
            info.expectedFields.append({field.name(), field.type()});
        if (!model_.savedOutputFields().isEmpty())
            info.note = QStringLiteral(
                "Choose a replacement Parquet file. Matching column names will reuse the saved field types.");
        showMissingPanel(info);
        return;
    }
    showPanes();
    footer()->setState(model_.canImport() && !importing(), importing(),
                       QStringLiteral("Importing ") + name + QString::fromUtf8("\u2026"));
    refreshGrids();
}

QWidget *ParquetImportScreen::settingsHeading(int column) {
    const ParquetColumnUiType type = model_.columnType(column);
    const bool ignored = type == ParquetColumnUiType::ignore;
    auto *heading = new QWidget;
    auto *layout = new QVBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *name = importColumnNameLabel(model_.columnNames().value(column), ignored, 124);
    layout->addWidget(name);
    if (!model_.duckDbType(column).isEmpty())
        layout->addWidget(importSmallLabel(model_.duckDbType(column)));
    auto *types = new QComboBox;
    types->setObjectName(QStringLiteral("kto_column_type"));
    for (ParquetColumnUiType t : kTypes)
        types->addItem(parquetColumnUiTypeLabel(t));
    types->setCurrentIndex(int(kTypes.indexOf(type)));
    connect(types, &QComboBox::activated, this, [this, column](int index) {
        if (index < 0)
            return;
        model_.setColumnType(column, kTypes.at(index));
        refreshGrids();
    });
    layout->addWidget(types);
    if (type == ParquetColumnUiType::numeric) {
        layout->addWidget(ImportColumnChoices::decimals(model_.resolvedDecimals(column), this,
                                                        [this, column](int d) { model_.setDecimals(column, d); }));
    } else if (type == ParquetColumnUiType::dateTime) {
        layout->addWidget(ImportColumnChoices::dateTimeFormat(
            model_.resolvedDateTimeFormat(column), {}, this,
            [this, column](TextDateTimeFormat format) { model_.setDateTimeFormat(column, format); }));
    } else if (type == ParquetColumnUiType::date) {
        layout->addWidget(ImportColumnChoices::dateFormat(
            model_.resolvedDateFormat(column), {}, this,
            [this, column](TextDateFormat format) { model_.setDateFormat(column, format); }));
    }
    return heading;
}

void ParquetImportScreen::refreshGrids() {
    for (QStackedWidget *stack : {leftStack_, rightStack_}) {
        if (model_.loading())
            stack->setCurrentIndex(0);
        else if (model_.previewRows().isEmpty())
            stack->setCurrentIndex(1);
        else if (model_.columnCount() == 0)
            stack->setCurrentIndex(2);
        else
            stack->setCurrentIndex(3);
    }
    if (model_.loading() || model_.previewRows().isEmpty())
        return;
    QList<QStringList> rows;
    for (const ResultRow &row : model_.previewRows()) {
        QStringList cells;
        for (const QString &name : model_.columnNames()) {
            const QVariant value = row.value(name);
            cells.append(value.isNull() ? QString() : value.toString());
        }
        rows.append(cells);
    }
    QList<ImportPreviewGrid::Column> plain, settings;
    for (int c = 0; c < model_.columnCount(); ++c) {
        const QString type = model_.duckDbType(c).isEmpty() ? QStringLiteral("?") : model_.duckDbType(c);
        auto *label = new QLabel;
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        label->setTextFormat(Qt::PlainText);
        // One line each for the name and its type, cut with an ellipsis rather than at the cell's edge.
        label->setText(importElidedLines(model_.columnNames().at(c), bold, 124, 1) + QLatin1Char('\n') +
                       importElidedLines(QStringLiteral("(") + type + QLatin1Char(')'), bold, 124, 1));
        label->setToolTip(model_.columnNames().at(c));
        plain.append({label, 124, false});
        settings.append({settingsHeading(c), 124, model_.columnType(c) == ParquetColumnUiType::ignore});
    }
    leftGrid_->setData(plain, rows);
    rightGrid_->setData(settings, rows);
}

void ParquetImportScreen::pickFile() {
    if (model_.loading())
        return;
    const QString path = askForFile();
    if (!path.trimmed().isEmpty())
        loadPath(path);
}

void ParquetImportScreen::loadPath(const QString &path) {
    model_.beginLoad(path);
    const int generation = ++loadGeneration_;
    refresh();
    runInBackground<ParquetFilePreview>(
        this,
        [manager = manager_.share(), dbPath = options_.duckDbPath, path] {
            return readParquetFilePreview(*manager, dbPath, path);
        },
        [this, generation](std::optional<ParquetFilePreview> preview, const QString &error) {
            if (generation != loadGeneration_)
                return;
            if (preview)
                model_.loadSucceeded(*preview);
            else
                model_.loadFailed(error);
            refresh();
            emit loadFinished();
        });
}

void ParquetImportScreen::runImport() {
    if (importing() || !model_.canImport())
        return;
    if (const std::optional<QString> refusal = model_.importRefusal()) {
        showImportNotice(this, *refusal, false);
        return;
    }
    if (options_.mode == ParquetImportScreenMode::visualFlowTaskOnly) {
        saveResult_ = model_.saveResult();
        accept();
        return;
    }
    ImportRequest request = model_.importRequest();
    if (!replacingAgreed(options_.duckDbPath, request.tableName))
        return;
    const std::shared_ptr<std::atomic<bool>> stop = beginImport();
    refresh();
    request.shouldStop = [stop] { return stop->load(); };
    request.progress = std::make_shared<ImportProgress>();
    footer()->setStepProgressSource(
        [progress = request.progress, this] { return progress->shown(manager_.statementProgress()); });
    runInBackground<ParquetImportResult>(
        this,
        [manager = manager_.share(), dbPath = options_.duckDbPath.trimmed(), request] {
            try {
                if (!dbPath.isEmpty())
                    manager->ensureOpen(DuckDbManager::normalizePath(dbPath));
                if (!manager->isOpen())
                    throw ScriptFailure(ScriptFailure::Kind::state,
                                        QStringLiteral("No Korvel project is currently open."));
                const ImportOutcome outcome = ImporterRegistry::standard().import(*manager, request);
                return ParquetImportResult{outcome.tableName, outcome.rowCount};
            } catch (const std::exception &e) {
                throw std::runtime_error((QStringLiteral("Import failed: ") + failureText(e)).toStdString());
            }
        },
        [this](const std::optional<ParquetImportResult> &result, const QString &error) {
            finishImport(result, error);
        });
}

void ParquetImportScreen::finishImport(const std::optional<ParquetImportResult> &result, const QString &error) {
    endImport(importResult_, result, error, FailureWording::cancelOrFailure);
}

std::optional<ParquetImportResult> openParquetImportWizard(QWidget *parent, DuckDbManager &manager,
                                                           ParquetImportScreenOptions options) {
    return openImportWizardPage<ParquetImportScreen>(parent, manager, std::move(options));
}

std::optional<ParquetImportWizardSaveResult> openParquetImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                            ParquetImportScreenOptions options) {
    return openImportWizardPageForTask<ParquetImportScreen>(parent, manager, std::move(options));
}

} // namespace kto
