#include "wizards/odbc/odbc_connection_step.h"

#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_connection_string.h"
#include "importers/odbc/odbc_import_config.h"
#include "platform/credential_redaction.h"
#include "project/duckdb_manager.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "secrets/secret_name_picker.h"
#include "secrets/secret_resolver.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"
#include "widgets/material_icons.h"
#include "wizards/import_wizard_common.h"
#include "wizards/odbc/odbc_wizard_failure.h"
#include "wizards/odbc/odbc_wizard_state.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace kto {

namespace {

// What a failed connection test says: the wizard's own failure as it stands, any other behind "Connection failed: ".
QString connectionFailureText(const std::exception &error) {
    const QString text = QString::fromUtf8(error.what());
    return dynamic_cast<const OdbcWizardFailure *>(&error) ? text : QStringLiteral("Connection failed: ") + text;
}

// A {{variable}} or {{secret}} of `text` replaced by its value; one that cannot be resolved fails the test.
QString resolvePlaceholders(const QString &text, DuckDbManager &manager) {
    try {
        return ImportPlaceholderResolver::resolve(text, manager);
    } catch (const SecretPlaceholderResolutionException &error) {
        throw OdbcWizardFailure(error.message.toStdString());
    }
}

std::optional<QString> trimmedText(const QLineEdit *edit) {
    const QString t = edit->text().trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(t);
}

} // namespace

OdbcConnectionStep::OdbcConnectionStep(OdbcWizardState &state, QWidget *parent) : QWidget(parent), state_(state) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(odbcHeading(QStringLiteral("Connection settings")));
    layout->addLayout(buildModeRow());
    layout->addWidget(buildDsnBox());
    layout->addWidget(buildManualBox());
    layout->addWidget(buildFileBox());
    buildSecretPicker(layout);
    layout->addLayout(buildCredentials());
    layout->addWidget(
        odbcMuted(QStringLiteral("Press F2 to insert variables or secrets (e.g. {{SECRET.OnlineSAAS.API}}).")));
    watchSettingFields();
    layout->addWidget(odbcHeading(QStringLiteral("DSN / connection string")));
    displayString_ = new QPlainTextEdit;
    displayString_->setReadOnly(true);
    displayString_->setFixedHeight(QFontMetrics(displayString_->font()).lineSpacing() * 2 + 16);
    displayString_->setFont(importMonospaceFont(12));
    layout->addWidget(displayString_);
    layout->addLayout(buildTestRow());
    layout->addWidget(state_.errors.label(QStringLiteral("test")));
}

QLayout *OdbcConnectionStep::buildModeRow() {
    auto *modes = new QHBoxLayout;
    dsnRadio_ = new QRadioButton(QStringLiteral("DSN"));
    manualRadio_ = new QRadioButton(QStringLiteral("Manual"));
    dsnRadio_->setChecked(true);
    modes->addWidget(dsnRadio_);
    modes->addWidget(manualRadio_);
    modes->addStretch();
    connect(dsnRadio_, &QRadioButton::toggled, this, [this](bool on) {
        if (rebuilding_)
            return;
        state_.dsnMode = on;
        settingChanged();
    });
    return modes;
}

QWidget *OdbcConnectionStep::buildDsnBox() {
    dsnBox_ = new QWidget;
    auto *dsnLayout = new QVBoxLayout(dsnBox_);
    dsnLayout->setContentsMargins(0, 0, 0, 0);
    dsnCombo_ = new QComboBox;
    connect(dsnCombo_, &QComboBox::activated, this, [this](int index) {
        const QList<WindowsOdbcDsn> matching = dsnsMatchingDriver(state_.dsns, state_.selectedDriver);
        if (index >= 0 && index < matching.size())
            state_.selectedDsn = matching[index];
        settingChanged();
    });
    dsnLayout->addWidget(odbcLabelled(QStringLiteral("System / user DSN"), dsnCombo_));
    dsnLayout->addWidget(state_.errors.label(QStringLiteral("dsn")));
    return dsnBox_;
}

QWidget *OdbcConnectionStep::buildManualBox() {
    manualBox_ = new QWidget;
    auto *manualLayout = new QVBoxLayout(manualBox_);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    auto *serverRow = new QHBoxLayout;
    host_ = odbcField(QStringLiteral("server or address"));
    port_ = odbcField(QString());
    port_->setText(QStringLiteral("1433"));
    auto *hostBox = new QWidget;
    auto *hostLayout = new QVBoxLayout(hostBox);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(odbcLabelled(QStringLiteral("Host"), host_));
    hostLayout->addWidget(state_.errors.label(QStringLiteral("host")));
    serverRow->addWidget(hostBox, 2);
    serverRow->addWidget(odbcLabelled(QStringLiteral("Port"), port_), 1);
    manualLayout->addLayout(serverRow);
    database_ = odbcField(QString());
    manualLayout->addWidget(odbcLabelled(QStringLiteral("Database"), database_));
    manualLayout->addWidget(state_.errors.label(QStringLiteral("database")));
    return manualBox_;
}

QWidget *OdbcConnectionStep::buildFileBox() {
    fileBox_ = new QWidget;
    auto *fileLayout = new QVBoxLayout(fileBox_);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    auto *fileRow = new QHBoxLayout;
    fileLabel_ = new QLabel(QStringLiteral("No file selected"));
    fileLabel_->setWordWrap(true);
    fileRow->addWidget(fileLabel_, 1);
    fileButton_ = new QPushButton(QStringLiteral("Access file"));
    connect(fileButton_, &QPushButton::clicked, this, &OdbcConnectionStep::pickDatabaseFile);
    fileRow->addWidget(fileButton_);
    fileLayout->addLayout(fileRow);
    excelNote_ = odbcMuted(QStringLiteral(
        "Excel workbooks are not read through ODBC on this system: use Add Table > Excel to import a workbook."));
    fileLayout->addWidget(excelNote_);
    fileLayout->addWidget(state_.errors.label(QStringLiteral("dbq")));
    return fileBox_;
}

void OdbcConnectionStep::buildSecretPicker(QLayout *layout) {
    if (state_.projectPath.isEmpty())
        return;
    secretPicker_ = new SecretNamePicker;
    secretPicker_->setLabel(QStringLiteral("Saved secret (optional)"));
    secretPicker_->setProjectPath(state_.projectPath);
    secretPicker_->setOnChanged([this](const std::optional<QString> &name) {
        state_.secretName = name;
        if (name)
            password_->clear();
        settingChanged();
    });
    layout->addWidget(secretPicker_);
}

QLayout *OdbcConnectionStep::buildCredentials() {
    auto *credentials = new QHBoxLayout;
    user_ = odbcField(QString());
    password_ = odbcField(QString());
    password_->setEchoMode(QLineEdit::Password);
    credentials->addWidget(odbcLabelled(QStringLiteral("Username"), user_), 1);
    auto *passwordBox = new QWidget;
    auto *passwordLayout = new QVBoxLayout(passwordBox);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->addWidget(odbcLabelled(QStringLiteral("Password"), password_));
    secretNote_ = odbcMuted(QStringLiteral("Using saved secret (masked)"));
    passwordLayout->addWidget(secretNote_);
    credentials->addWidget(passwordBox, 1);
    return credentials;
}

void OdbcConnectionStep::watchSettingFields() {
    const std::optional<QString> project =
        state_.projectPath.isEmpty() ? std::nullopt : std::optional(state_.projectPath);
    for (QLineEdit *edit : {host_, port_, database_, user_, password_}) {
        connect(edit, &QLineEdit::textEdited, this, [this] { settingChanged(); });
        new SecretAwareVariableF2Scope(edit, project, edit); // F2 or "{{" inserts a placeholder
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            if (!edit->isModified())
                return; // programmatic changes only
            settingChanged();
        });
    }
}

QLayout *OdbcConnectionStep::buildTestRow() {
    auto *testRow = new QHBoxLayout;
    testButton_ = new QPushButton(MaterialIcons::icon(QStringLiteral("link"), ThemeHelper::getOnPrimaryColor()),
                                  QStringLiteral("Test connection"));
    connect(testButton_, &QPushButton::clicked, this, &OdbcConnectionStep::testConnection);
    testRow->addWidget(testButton_);
    testChip_ = new QLabel;
    testChip_->setWordWrap(true);
    testChip_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testChip_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    testRow->addWidget(testChip_);
    testRow->addStretch();
    return testRow;
}

void OdbcConnectionStep::pickDatabaseFile() {
    const bool access = state_.selectedDriver && state_.selectedDriver->isAccessDriver();
    const QString path =
        FileDialogs::openFileName(this, fileButton_->text(), QString(),
                                  access ? QStringLiteral("Access databases (*.accdb *.mdb)")
                                         : QStringLiteral("Excel workbooks (*.xlsx *.xls *.xlsm *.xlsb)"));
    if (!path.isEmpty()) {
        state_.databaseFile = path;
        settingChanged();
    }
}

void OdbcConnectionStep::setSecretListRevision(int revision) {
    if (secretPicker_)
        secretPicker_->setReloadCounter(revision);
}

// Every change of a setting asks for a new test; the open connection stays until that test.
void OdbcConnectionStep::settingChanged() {
    state_.test.reset();
    refresh();
}

void OdbcConnectionStep::refresh() {
    refreshMode();
    refreshDsnChoice();
    refreshFile();
    refreshPassword();
    displayString_->setPlainText(displayConnectionString());
    testButton_->setEnabled(!testing_);
    testButton_->setText(testing_ ? QString::fromUtf8("Testing…") : QStringLiteral("Test connection"));
    refreshTestOutcome();
}

void OdbcConnectionStep::refreshMode() {
    rebuilding_ = true;
    dsnRadio_->setChecked(state_.dsnMode);
    manualRadio_->setChecked(!state_.dsnMode);
    rebuilding_ = false;
    dsnBox_->setVisible(state_.dsnMode);
    manualBox_->setVisible(!state_.dsnMode);
}

void OdbcConnectionStep::refreshDsnChoice() {
    dsnCombo_->clear();
    const QList<WindowsOdbcDsn> matching = dsnsMatchingDriver(state_.dsns, state_.selectedDriver);
    for (const WindowsOdbcDsn &dsn : matching)
        dsnCombo_->addItem(dsn.name + QStringLiteral("  (") + dsn.driver + QLatin1Char(')'));
    int at = -1;
    for (int i = 0; i < matching.size(); ++i)
        if (state_.selectedDsn && matching[i].name == state_.selectedDsn->name)
            at = i;
    dsnCombo_->setCurrentIndex(at);
    dsnCombo_->setPlaceholderText(matching.isEmpty() ? QStringLiteral("No data source uses this driver: choose Manual")
                                                     : QStringLiteral("Choose a data source"));
}

void OdbcConnectionStep::refreshFile() {
    const std::optional<WindowsOdbcDriver> &driver = state_.selectedDriver;
    const bool needsFile = driver && driver->requiresDatabaseFile();
    const bool excel = driver && driver->isExcelDriver() && !driver->isAccessDriver();
    fileBox_->setVisible(needsFile);
    fileButton_->setText(excel ? QStringLiteral("Excel file") : QStringLiteral("Access file"));
    fileButton_->setEnabled(!excel);
    excelNote_->setVisible(excel);
    fileLabel_->setText(state_.databaseFile.value_or(QStringLiteral("No file selected")));
}

void OdbcConnectionStep::refreshPassword() {
    const bool secret = state_.secretName.has_value();
    password_->setReadOnly(secret);
    password_->setEnabled(!secret);
    secretNote_->setVisible(secret);
    if (secretPicker_)
        secretPicker_->setSelectedName(state_.secretName);
}

void OdbcConnectionStep::refreshTestOutcome() {
    const std::optional<OdbcConnectionTest> &test = state_.test;
    if (!test) {
        testChip_->clear();
        testChip_->setStyleSheet(QString());
        testChip_->hide();
        return;
    }
    const QColor fill = test->ok ? ThemeHelper::getSuccessColor() : ThemeHelper::getErrorColor();
    const QColor ink = fill.lightness() > 150 ? QColor(0x1b, 0x1b, 0x1b) : QColor(Qt::white);
    testChip_->setText(test->ok ? QString::fromUtf8("✓ Connected — %1 ms").arg(test->elapsedMs)
                                : QString::fromUtf8("⚠ ") + test->message);
    // A short success chip hugs its text; a failure may run over several lines.
    testChip_->setWordWrap(!test->ok);
    testChip_->setSizePolicy(test->ok ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Preferred);
    testChip_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 10px; }")
            .arg(odbcCss(ink), odbcCss(fill)));
    testChip_->show();
}

bool OdbcConnectionStep::validate() {
    OdbcFieldErrors &errors = state_.errors;
    errors.clear();
    const std::optional<WindowsOdbcDriver> &driver = state_.selectedDriver;
    if (!driver) {
        errors.set(QStringLiteral("driver"), QStringLiteral("Select a driver."));
        return false;
    }
    if (driver->isExcelDriver() && !driver->isAccessDriver()) {
        errors.insert(QStringLiteral("dbq"),
                      QStringLiteral("Excel workbooks are imported with Add Table > Excel on this system."));
    } else if (driver->requiresDatabaseFile() && state_.databaseFile.value_or(QString()).trimmed().isEmpty()) {
        errors.insert(QStringLiteral("dbq"), QStringLiteral("Choose an Access database file."));
    }
    if (!state_.dsnMode && !driver->requiresDatabaseFile()) {
        if (host_->text().trimmed().isEmpty())
            errors.insert(QStringLiteral("host"), QStringLiteral("Host is required."));
        if (database_->text().trimmed().isEmpty())
            errors.insert(QStringLiteral("database"), QStringLiteral("Database name is required."));
    } else if (state_.dsnMode && !state_.selectedDsn) {
        errors.insert(QStringLiteral("dsn"), QStringLiteral("Select a DSN."));
    }
    errors.show();
    return errors.isEmpty();
}

QString OdbcConnectionStep::buildConnectionString(bool forDisplay, const std::optional<QString> &pwd,
                                                  const std::optional<QString> &host,
                                                  const std::optional<QString> &port,
                                                  const std::optional<QString> &database,
                                                  const std::optional<QString> &uid) const {
    const std::optional<WindowsOdbcDriver> &driver = state_.selectedDriver;
    if (!driver)
        return {};
    std::optional<QString> password = pwd;
    if (forDisplay && (state_.secretName || !password_->text().isEmpty()))
        password = QStringLiteral("********");
    const QString user = uid.value_or(user_->text()).trimmed();
    const std::optional<QString> username = user.isEmpty() ? std::nullopt : std::optional(user);
    if (state_.dsnMode) {
        const std::optional<WindowsOdbcDsn> &dsn = state_.selectedDsn;
        if (!dsn)
            return {};
        return buildOdbcConnectionString(dsn->requiresDatabaseFile() ? state_.databaseFile : std::nullopt, dsn->driver,
                                         dsn->name, password, username);
    }
    return buildManualOdbcConnectionString(
        database.value_or(database_->text()), driver->requiresDatabaseFile() ? state_.databaseFile : std::nullopt,
        driver->name, host.value_or(host_->text()), port.value_or(port_->text()), password, username);
}

// Runs on the UI thread (it may open the project), before the connect goes to a worker.
QString OdbcConnectionStep::buildLiveConnectionString() {
    const QStringList texts{host_->text(), port_->text(), database_->text(), user_->text(), password_->text()};
    const bool placeholders =
        std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.contains(QLatin1String("{{")); });
    const bool needsProject = placeholders || state_.secretName.has_value();
    if (needsProject && state_.projectPath.isEmpty() && placeholders)
        throw OdbcWizardFailure("Open a Korvel project to resolve {{variables}} and {{secrets}}.");
    bool opened = false;
    auto close = qScopeGuard([&] {
        if (opened)
            state_.manager.closeProject();
    });
    QStringList resolved = texts;
    std::optional<QString> password;
    if (needsProject && !state_.projectPath.isEmpty()) {
        opened = state_.manager.ensureOpen(DuckDbManager::normalizePath(state_.projectPath));
        for (int i = 0; i < 4; ++i)
            resolved[i] = resolvePlaceholders(texts[i], state_.manager);
        if (state_.secretName)
            password = resolveSecretPassword();
    }
    if (!state_.secretName && !texts[4].isEmpty())
        password = typedPassword(texts[4]);
    if (password)
        SecretValueRegistry::registerValue(*password); // masked in any message from here on
    return buildConnectionString(false, password, resolved[0], resolved[1], resolved[2], resolved[3]);
}

// The chosen secret's value; its user name fills an empty username field.
std::optional<QString> OdbcConnectionStep::resolveSecretPassword() {
    try {
        SecretResolver resolver;
        const ResolvedSecret secret = resolver.resolveByName(state_.manager, *state_.secretName);
        if (user_->text().trimmed().isEmpty() && secret.username && !secret.username->isEmpty())
            user_->setText(*secret.username);
        return secret.value;
    } catch (const SecretDecryptionException &) {
        throw OdbcWizardFailure("This secret cannot be decrypted with this user's key. Please re-enter the "
                                "password/token in Secrets Manager.");
    }
}

std::optional<QString> OdbcConnectionStep::typedPassword(const QString &text) {
    if (text.contains(QLatin1String("{{")))
        return resolvePlaceholders(text, state_.manager);
    return text;
}

std::shared_ptr<OdbcConnection> OdbcConnectionStep::connectSource(const QString &connectionString) {
    return OdbcEnvironment::instance().connect(connectionString);
}

void OdbcConnectionStep::testConnection() {
    if (testing_ || !validate())
        return;
    testing_ = true;
    state_.test.reset();
    state_.connection.reset(); // the last holder disconnects
    QElapsedTimer timer;
    timer.start();
    QString live;
    std::optional<QString> driverToCheck;
    try {
        live = buildLiveConnectionString();
        if (!state_.dsnMode || (state_.selectedDsn && state_.selectedDsn->requiresDatabaseFile()))
            driverToCheck = state_.dsnMode ? state_.selectedDsn->driver : state_.selectedDriver->name;
    } catch (const std::exception &error) {
        finishTest(OdbcConnectionTest{false, 0, redactSecrets(connectionFailureText(error))});
        return;
    }
    refresh();
    runInBackground<std::shared_ptr<OdbcConnection>>(
        this,
        [live, driverToCheck, connect = connector_] {
            try {
                if (driverToCheck)
                    requireListedOdbcDriver(*driverToCheck);
                return connect(live);
            } catch (const OdbcError &error) {
                throw OdbcWizardFailure(odbcFailureMessage(QStringLiteral("Connection"), error.message).toStdString());
            } catch (const std::exception &error) {
                throw OdbcWizardFailure(connectionFailureText(error).toStdString());
            }
        },
        [this, timer](std::optional<std::shared_ptr<OdbcConnection>> connection, const QString &error) {
            if (connection)
                state_.connection = *connection;
            finishTest(connection ? OdbcConnectionTest{true, timer.elapsed(), QStringLiteral("Connected")}
                                  : OdbcConnectionTest{false, 0, redactSecrets(error)});
        });
}

void OdbcConnectionStep::finishTest(const OdbcConnectionTest &outcome) {
    testing_ = false;
    state_.test = outcome;
    refresh();
    emit testFinished();
}

void OdbcConnectionStep::describeConnection(OdbcImportConfig &config) const {
    config.connectionMode = state_.dsnMode ? QStringLiteral("dsn") : QStringLiteral("manual");
    config.driverName = state_.selectedDriver ? state_.selectedDriver->name : QString();
    config.driverVersion = state_.selectedDriver ? state_.selectedDriver->version : std::nullopt;
    if (state_.selectedDsn) {
        config.dsnName = state_.selectedDsn->name;
        config.dsnDriver = state_.selectedDsn->driver;
    }
    config.host = trimmedText(host_);
    config.port = trimmedText(port_);
    config.database = trimmedText(database_);
    config.uid = trimmedText(user_);
    config.secretName = state_.secretName;
    const QString typed = password_->text().trimmed();
    if (typed.contains(QLatin1String("{{")))
        config.passwordTemplate = typed; // a placeholder; a typed password is never stored
    config.dbqPath = state_.databaseFile;
    config.connectionStringDisplay = displayConnectionString();
}

} // namespace kto
