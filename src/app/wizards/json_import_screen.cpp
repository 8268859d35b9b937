#include "wizards/json_import_screen.h"

#include "importers/import_progress.h"
#include "importers/json/json_row_loader.h"
#include "interpreter/script_failure.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/json_import_mapping_pane.h"
#include "wizards/json_raw_preview_box.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

QFileInfo fileInfo(const QString &path) {
    return QFileInfo(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

} // namespace

JsonImportScreen::JsonImportScreen(DuckDbManager &manager, JsonImportScreenOptions options, QWidget *parent)
    : ImportWizardFrame(manager, QStringLiteral("kto_json_import_screen"), parent), options_(std::move(options)),
      model_(options_.mode, options_.initialConfigJson, options_.initialFilePath) {
    useFileDialog(QStringLiteral("Select JSON file"), QStringLiteral("JSON files (*.json)"));
    addTitleBar(QStringLiteral("Select JSON file"), [this] { pickFile(); });
    setImportFolderButtonAlert(titleFolder_, false); // the bar's own colour, never the alert

    tableField_ = new QLineEdit;
    tableField_->setObjectName(QStringLiteral("kto_json_table_name"));
    tableField_->setText(model_.tableName());
    connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.setTableName(text);
        footer()->setState(model_.canSubmit(importing()), importing());
    });
    mapping_ = new JsonImportMappingPane(tableField_, model_.columns());
    connect(mapping_, &JsonImportMappingPane::columnsChanged, this, [this] { refresh(); });

    addBody();
    addPanes(buildLeftPane(), mapping_, QMargins(16, 16, 16, 0));
    addMissingPanel([this] { pickFile(); });
    addFooter(options_.mode == JsonImportScreenMode::visualFlowTaskOnly);

    refresh();
    // The first load waits until the page is on screen.
    if (const std::optional<QString> start = model_.startPath())
        QTimer::singleShot(0, this, [this, path = *start] { loadPath(path); });
}

JsonImportScreen::~JsonImportScreen() = default;

QWidget *JsonImportScreen::buildLeftPane() {
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(importHeading(QStringLiteral("Source data / file")));

    fileCard_ = new ImportFileCard(QStringLiteral("Select JSON file"));
    connect(fileCard_->folderButton(), &QToolButton::clicked, this, &JsonImportScreen::pickFile);
    layout->addWidget(fileCard_);

    pathBox_ = new JsonRecordsPathBox;
    connect(pathBox_, &JsonRecordsPathBox::chosen, this, &JsonImportScreen::chooseRecordsPath);
    layout->addWidget(pathBox_);

    rawBox_ = new JsonRawPreviewBox(QStringLiteral("Raw JSON"),
                                    QStringLiteral("Load a JSON file to preview its contents."), 13);
    layout->addWidget(rawBox_, 1);
    return pane;
}

void JsonImportScreen::refresh() {
    const std::optional<QString> &path = model_.filePath();
    const bool hasFile = path && !path->trimmed().isEmpty();
    const QString title = hasFile ? fileInfo(*path).fileName() : QStringLiteral("Import JSON");
    setTitle(title);
    titleFolder_->setEnabled(!model_.loading());
    if (hasFile)
        fileCard_->setFile(fileInfo(*path).fileName(), QDir::toNativeSeparators(fileInfo(*path).path()));
    else
        fileCard_->setNoFile(QStringLiteral("Choose a .json file to begin."));
    if (tableField_->text() != model_.tableName())
        tableField_->setText(model_.tableName());

    if (model_.fileMissing()) {
        ImportLocalFileMissingInfo info;
        info.title = model_.missingTitle();
        info.missingPath = model_.missingPath();
        info.details = model_.missingDetails();
        for (const auto &[name, type] : model_.expectedFields())
            info.expectedFields.append({name, type});
        info.note = model_.missingHint();
        showMissingPanel(info);
        return;
    }
    showPanes();
    pathBox_->setOptions(model_.parse().pathOptions(), model_.parse().selectedPathIndex());
    rawBox_->setContent(model_.error(), model_.prettyText());
    mapping_->refresh();
    footer()->setState(model_.canSubmit(importing()), importing(),
                       QStringLiteral("Importing ") + title + QString::fromUtf8("\u2026"));
}

void JsonImportScreen::pickFile() {
    const QString path = askForFile();
    if (!path.isEmpty())
        loadPath(path);
}

void JsonImportScreen::loadPath(const QString &path) {
    model_.beginLoad(path);
    const int generation = ++loadGeneration_;
    refresh();
    runInBackground<JsonFileRead>(
        this,
        [path, recordsPath = model_.recordsPathForLoad()] {
            return readJsonFileForPreview(path, recordsPath, JsonImportWizardModel::kPreviewMaxRows);
        },
        [this, generation, path](std::optional<JsonFileRead> read, const QString &error) {
            if (generation != loadGeneration_)
                return; // a later pick replaced this read
            if (read)
                model_.loadSucceeded(*read);
            else
                model_.loadFailed(error, !QFileInfo(path).isFile());
            refresh();
            emit loadFinished();
        });
}

void JsonImportScreen::chooseRecordsPath(int index) {
    model_.chooseRecordsPath(index);
    const int generation = ++loadGeneration_;
    runInBackground<JsonTabularParseResult>(
        this,
        [raw = model_.rawUtf8(), recordsPath = model_.parse().recordsPath()] {
            return parseJsonPreview(raw, recordsPath, JsonImportWizardModel::kPreviewMaxRows);
        },
        [this, generation](std::optional<JsonTabularParseResult> result, const QString &) {
            if (generation != loadGeneration_ || !result)
                return;
            model_.applyParse(*result);
            refresh();
            emit loadFinished();
        });
}

void JsonImportScreen::runImport() {
    if (importing())
        return;
    if (const std::optional<QString> refusal = model_.submitRefusal()) {
        showImportNotice(this, *refusal, false);
        return;
    }
    if (options_.mode == JsonImportScreenMode::visualFlowTaskOnly) {
        saveResult_ = model_.saveResult();
        accept();
        return;
    }
    const JsonImportConfig config = *model_.tryBuildConfig();
    if (!replacingAgreed(options_.projectPath, config.tableName))
        return;
    const JsonLoadWatch watch{[stop = beginImport()] { return stop->load(); }, std::make_shared<ImportProgress>()};
    footer()->setStepProgressSource([progress = watch.progress] { return progress->shown(std::nullopt); });
    refresh();
    runInBackground<JsonImportResult>(
        this,
        [manager = manager_.share(), projectPath = options_.projectPath.trimmed(), config, watch]() {
            try {
                if (!projectPath.isEmpty())
                    manager->ensureOpen(DuckDbManager::normalizePath(projectPath));
                if (!manager->isOpen())
                    throw plainFailure(QStringLiteral("No Korvel project is currently open."));
                JsonImportResult result{config.tableName};
                result.rowCount = importJsonConfigToDuckDb(*manager, config, QStringLiteral("json_import"), true,
                                                           std::nullopt, &result.unreadValues, watch);
                return result;
            } catch (const std::exception &e) {
                throw std::runtime_error((QStringLiteral("Import failed: ") + failureText(e)).toStdString());
            }
        },
        [this](const std::optional<JsonImportResult> &result, const QString &error) {
            endImport(importResult_, result, error, FailureWording::cancelOrFailure);
        });
}

std::optional<JsonImportResult> openJsonImportWizard(QWidget *parent, DuckDbManager &manager,
                                                     JsonImportScreenOptions options) {
    return openImportWizardPage<JsonImportScreen>(parent, manager, std::move(options));
}

std::optional<JsonImportWizardSaveResult> openJsonImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                      JsonImportScreenOptions options) {
    return openImportWizardPageForTask<JsonImportScreen>(parent, manager, std::move(options));
}

} // namespace kto
