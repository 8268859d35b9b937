#include "wizards/rest_api_import_screen.h"

#include "importers/import_progress.h"
#include "importers/rest_api/rest_api_client.h"
#include "interpreter/script_failure.h"
#include "project/duckdb_manager.h"
#include "secrets/import_secrets_manager_link.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "secrets/secret_name_picker.h"
#include "secrets/secret_resolver.h"
#include "theme/app_theme.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "wizards/import_wizard_common.h"
#include "wizards/json_import_mapping_pane.h"
#include "wizards/json_raw_preview_box.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kto {

namespace {

struct AuthChoice {
    RestApiAuthMode mode;
    const char *label;
};
constexpr AuthChoice kAuthChoices[] = {{RestApiAuthMode::none, "None"},
                                       {RestApiAuthMode::apiKeyHeader, "API key (header)"},
                                       {RestApiAuthMode::bearerToken, "Bearer token"},
                                       {RestApiAuthMode::basicAuth, "Username & password (Basic)"}};

const QString kF2Hint = QStringLiteral("Press F2 to insert variables or secrets (e.g. {{SECRET.OnlineSAAS.API}}).");

// A fetched answer with its preview text and its parse.
struct RestFetch {
    QString body;
    QString prettyText;
    JsonTabularParseResult parse;
};

std::optional<QString> projectOf(const QString &path) {
    return path.trimmed().isEmpty() ? std::nullopt : std::optional(path.trimmed());
}

// Opens the page's project when it is not the open one; the page never closes it again.
void openProjectIfGiven(DuckDbManager &manager, const QString &projectPath) {
    if (!projectPath.trimmed().isEmpty())
        manager.ensureOpen(DuckDbManager::normalizePath(projectPath.trimmed()));
}

QLabel *fieldCaption(const QString &text) {
    auto *label = new QLabel(text);
    QFont font = AppTheme::font(TextRole::titleSmall);
    label->setFont(font);
    return label;
}

QLineEdit *placeholderField(const QString &objectName, const std::optional<QString> &project) {
    auto *field = new QLineEdit;
    field->setObjectName(objectName);
    field->setPlaceholderText(kF2Hint);
    new SecretAwareVariableF2Scope(field, project, field); // F2 or "{{" inserts a placeholder
    return field;
}

} // namespace

RestApiImportScreen::RestApiImportScreen(DuckDbManager &manager, RestApiImportScreenOptions options, QWidget *parent)
    : ImportWizardFrame(manager, QStringLiteral("kto_rest_api_import_screen"), parent), options_(std::move(options)),
      model_(options_.mode, options_.initialConfigJson) {
    const bool flowTask = options_.mode == RestApiImportScreenMode::visualFlowTaskOnly;
    const ImportTitleBar bar = addTitleBar();
    setTitle(flowTask ? QStringLiteral("Import REST API (Flow task)") : QStringLiteral("Import REST API"));
    auto *titleLink = new ImportSecretsManagerLink(
        projectOf(options_.projectPath), [this] { secretsManagerClosed(); }, true, bar.bar);
    titleLink->setForegroundColor(AppTheme::current().appBarForeground);
    bar.layout->addWidget(titleLink);

    tableField_ = new QLineEdit;
    tableField_->setObjectName(QStringLiteral("kto_rest_table_name"));
    connect(tableField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.tableName = text;
        refresh();
    });
    mapping_ = new JsonImportMappingPane(tableField_, model_.columns());
    connect(mapping_, &JsonImportMappingPane::columnsChanged, this, [this] { refresh(); });

    addPanes(buildRequestPane(), mapping_, QMargins(16, 16, 16, 0));
    addFooter(flowTask)->setPrimaryLabels(flowTask ? QStringLiteral("Save") : QStringLiteral("Import all rows"),
                                          QString::fromUtf8("Importing\u2026"));

    urlField_->setText(model_.url);
    headerField_->setText(model_.headerName);
    secretPicker_->setSelectedName(model_.secretName);
    refresh();
}

RestApiImportScreen::~RestApiImportScreen() = default;

QWidget *RestApiImportScreen::buildRequestPane() {
    const std::optional<QString> project = projectOf(options_.projectPath);
    const ColorScheme &s = AppTheme::current().scheme;
    auto *pane = new QWidget;
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(8);
    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(importHeading(QStringLiteral("REST API request")), 1);
    headingRow->addWidget(new ImportSecretsManagerLink(
        project, [this] { secretsManagerClosed(); }, false));
    layout->addLayout(headingRow);

    layout->addWidget(fieldCaption(QStringLiteral("GET URL")));
    urlField_ = placeholderField(QStringLiteral("kto_rest_url"), project);
    connect(urlField_, &QLineEdit::textEdited, this, [this](const QString &text) {
        model_.url = text;
        refresh();
    });
    layout->addWidget(urlField_);

    layout->addWidget(fieldCaption(QStringLiteral("Authentication")));
    authChoice_ = new QComboBox;
    authChoice_->setObjectName(QStringLiteral("kto_rest_auth"));
    for (const AuthChoice &choice : kAuthChoices)
        authChoice_->addItem(QString::fromUtf8(choice.label), int(choice.mode));
    connect(authChoice_, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        model_.authMode = RestApiAuthMode(authChoice_->itemData(index).toInt()); // the secret stays chosen
        refresh();
    });
    layout->addWidget(authChoice_);

    headerRow_ = new QWidget;
    auto *headerLayout = new QVBoxLayout(headerRow_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(fieldCaption(QStringLiteral("API key header name")));
    headerField_ = placeholderField(QStringLiteral("kto_rest_header_name"), project);
    connect(headerField_, &QLineEdit::textEdited, this, [this](const QString &text) { model_.headerName = text; });
    headerLayout->addWidget(headerField_);
    layout->addWidget(headerRow_);

    secretPicker_ = new SecretNamePicker;
    secretPicker_->setLabel(QStringLiteral("Saved secret"));
    secretPicker_->setProjectPath(project);
    secretPicker_->setOnChanged([this](const std::optional<QString> &name) {
        model_.secretName = name;
        refresh();
    });
    layout->addWidget(secretPicker_);

    basicNote_ = importSmallLabel(QStringLiteral(
        "Use a secret with username and password set in Secrets Manager (HTTP Basic Authorization). Or set Auth "
        "to None and embed {{SECRET.Name.API}} in the URL."));
    basicNote_->setWordWrap(true);
    layout->addWidget(basicNote_);

    auto *fetchRow = new QHBoxLayout;
    fetchButton_ = new QPushButton(MaterialIcons::icon(QStringLiteral("cloud_download"), s.onPrimary),
                                   QStringLiteral("Fetch preview (50 rows)"));
    fetchButton_->setObjectName(QStringLiteral("kto_rest_fetch"));
    connect(fetchButton_, &QPushButton::clicked, this, &RestApiImportScreen::fetchPreview);
    fetchRing_ = new ProgressRing(18, 3, s.primary, 1000);
    fetchRing_->setFixedSize(18, 18);
    fetchRow->addWidget(fetchButton_);
    fetchRow->addWidget(fetchRing_);
    fetchRow->addStretch();
    layout->addLayout(fetchRow);
    fetchError_ = new QLabel;
    fetchError_->setObjectName(QStringLiteral("kto_rest_fetch_error"));
    fetchError_->setTextFormat(Qt::PlainText);
    fetchError_->setWordWrap(true);
    fetchError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont errorFont = fetchError_->font();
    errorFont.setPointSize(12);
    fetchError_->setFont(errorFont);
    fetchError_->setStyleSheet(QStringLiteral("color: %1;").arg(s.error.name()));
    layout->addWidget(fetchError_);

    pathBox_ = new JsonRecordsPathBox;
    connect(pathBox_, &JsonRecordsPathBox::chosen, this, &RestApiImportScreen::chooseRecordsPath);
    layout->addWidget(pathBox_);
    rawBox_ = new JsonRawPreviewBox(QStringLiteral("Raw JSON response"),
                                    QStringLiteral("Fetch the API to preview JSON here."),
                                    15); // 11 points
    layout->addWidget(rawBox_, 1);
    return pane;
}

void RestApiImportScreen::secretsManagerClosed() { secretPicker_->setReloadCounter(++secretListGeneration_); }

void RestApiImportScreen::refresh() {
    const RestApiAuthMode mode = model_.authMode;
    authChoice_->setCurrentIndex(authChoice_->findData(int(mode)));
    headerRow_->setVisible(mode == RestApiAuthMode::apiKeyHeader);
    secretPicker_->setVisible(mode != RestApiAuthMode::none);
    basicNote_->setVisible(mode == RestApiAuthMode::basicAuth);
    fetchButton_->setEnabled(!model_.fetching());
    fetchButton_->setText(model_.fetching() ? QString::fromUtf8("Fetching\u2026")
                                            : QStringLiteral("Fetch preview (50 rows)"));
    fetchRing_->setVisible(model_.fetching());
    fetchError_->setVisible(model_.fetchError().has_value());
    fetchError_->setText(model_.fetchError().value_or(QString()));
    pathBox_->setOptions(model_.parse().pathOptions(), model_.parse().selectedPathIndex());
    rawBox_->setContent(model_.parse().parseError(), model_.previewText());
    if (tableField_->text() != model_.tableName)
        tableField_->setText(model_.tableName);
    mapping_->refresh();
    footer()->setState(model_.canSubmit(importing()), importing(),
                       QString::fromUtf8("Importing from the REST API\u2026"));
}

void RestApiImportScreen::fetchPreview() {
    if (model_.fetching())
        return;
    const std::optional<RestApiImportConfig> config = model_.previewFetchConfig();
    if (!config) {
        showImportNotice(this, QStringLiteral("Enter a REST API URL."), false);
        return;
    }
    model_.beginFetch();
    refresh();
    runInBackground<RestFetch>(
        this,
        [manager = manager_.share(), projectPath = options_.projectPath, config = *config,
         recordsPath = model_.parse().recordsPath(), timeoutMs = timeoutMs_] {
            try {
                openProjectIfGiven(*manager, projectPath);
                if (!manager->isOpen() && config.authMode != RestApiAuthMode::none)
                    throw plainFailure(RestApiImportWizardModel::noProjectForSecretsMessage());
                SecretResolver resolver;
                RestApiClient client(resolver);
                client.setTimeoutMs(timeoutMs);
                RestFetch fetch;
                fetch.body = client.fetchJsonBody(*manager, config);
                fetch.prettyText = JsonTabularParser::prettyPrintForPreview(fetch.body);
                fetch.parse = JsonTabularParser::parseDocument(fetch.body, recordsPath,
                                                               RestApiImportWizardModel::kPreviewMaxRows);
                return fetch;
            } catch (const std::exception &e) {
                throw std::runtime_error(failureText(e).toStdString());
            }
        },
        [this](std::optional<RestFetch> fetch, const QString &error) {
            ++parseGeneration_; // a records-path parse of the previous answer is overtaken
            if (fetch)
                model_.fetchSucceeded(fetch->body, fetch->prettyText, fetch->parse);
            else
                model_.fetchFailed(error);
            refresh();
            emit fetchFinished();
        });
}

void RestApiImportScreen::chooseRecordsPath(int index) {
    model_.chooseRecordsPath(index);
    if (!model_.hasResponse())
        return;
    const int generation = ++parseGeneration_;
    runInBackground<JsonTabularParseResult>(
        this,
        [raw = model_.rawResponse(), recordsPath = model_.parse().recordsPath()] {
            return JsonTabularParser::parseDocument(raw, recordsPath, RestApiImportWizardModel::kPreviewMaxRows);
        },
        [this, generation](std::optional<JsonTabularParseResult> result, const QString &) {
            if (generation != parseGeneration_ || !result)
                return;
            model_.applyParse(*result);
            refresh();
            emit fetchFinished();
        });
}

void RestApiImportScreen::runImport() {
    if (importing())
        return;
    if (const std::optional<QString> refusal = model_.submitRefusal()) {
        showImportNotice(this, *refusal, false);
        return;
    }
    if (!model_.canSubmit(importing()))
        return; // a mode that needs a secret has none, or (direct) no preview rows yet
    if (options_.mode == RestApiImportScreenMode::visualFlowTaskOnly) {
        saveResult_ = model_.saveResult();
        accept();
        return;
    }
    const RestApiImportConfig config = *model_.tryBuildConfig();
    if (!replacingAgreed(options_.projectPath, config.tableName))
        return;
    const std::shared_ptr<std::atomic<bool>> stop = beginImport();
    const auto progress = std::make_shared<ImportProgress>();
    footer()->setStepProgressSource([progress] { return progress->shown(std::nullopt); });
    refresh();
    runInBackground<RestApiImportResult>(
        this,
        [manager = manager_.share(), projectPath = options_.projectPath, config, timeoutMs = timeoutMs_, stop,
         progress]() {
            try {
                openProjectIfGiven(*manager, projectPath);
                if (!manager->isOpen())
                    throw plainFailure(QStringLiteral("No Korvel project is currently open."));
                RestApiImportOptions importOptions;
                importOptions.timeoutMs = timeoutMs;
                importOptions.shouldStop = [stop] { return stop->load(); };
                importOptions.progress = progress;
                RestApiImportResult result{config.tableName};
                importOptions.unreadValues = &result.unreadValues;
                result.rowCount = importRestApiConfigToDuckDb(*manager, config, importOptions);
                return result;
            } catch (const std::exception &e) {
                throw std::runtime_error((QStringLiteral("Import failed: ") + failureText(e)).toStdString());
            }
        },
        [this](const std::optional<RestApiImportResult> &result, const QString &error) {
            endImport(importResult_, result, error, FailureWording::cancelOrFailure);
        });
}

std::optional<RestApiImportResult> openRestApiImportWizard(QWidget *parent, DuckDbManager &manager,
                                                           RestApiImportScreenOptions options) {
    return openImportWizardPage<RestApiImportScreen>(parent, manager, std::move(options));
}

std::optional<RestApiImportWizardSaveResult> openRestApiImportWizardForTask(QWidget *parent, DuckDbManager &manager,
                                                                            RestApiImportScreenOptions options) {
    return openImportWizardPageForTask<RestApiImportScreen>(parent, manager, std::move(options));
}

} // namespace kto
