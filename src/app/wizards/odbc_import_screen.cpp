#include "wizards/odbc_import_screen.h"

#include "importers/odbc/access_table_lister.h"
#include "importers/odbc/odbc_client.h"
#include "importers/odbc/odbc_connection_string.h"
#include "project/duckdb_manager.h"
#include "platform/credential_redaction.h"
#include "secrets/secret_resolver.h"
#include "secrets/import_secrets_manager_link.h"
#include "secrets/secret_name_picker.h"
#include "secrets/secret_aware_variable_f2_scope.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/import_wizard_launcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace kto {

namespace {

const QStringList kStepLabels{"Driver", "Connection", "Select tables", "Mapping", "Import"};
const QList<std::pair<QString, QString>> kTypeChoices{
    {"integer", "Integer"},    {"bigint", "Bigint"},   {"decimal", "Decimal"},
    {"double", "Double"},      {"varchar", "String"},  {"date", "Date"},
    {"timestamp", "DateTime"}, {"boolean", "Boolean"}, {"skipped", "Skipped"}};

QString css(const QColor &c) { return c.name(QColor::HexArgb); }

QLabel *heading(const QString &text) {
    auto *label = new QLabel(text);
    label->setFont(AppTheme::font(TextRole::titleMedium));
    return label;
}

QLabel *muted(const QString &text) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    ThemeHelper::useSecondaryText(label);
    return label;
}

QLineEdit *field(const QString &placeholder) {
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    return edit;
}

QWidget *labelled(const QString &label, QWidget *widget) {
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(importSmallLabel(label));
    layout->addWidget(widget);
    return box;
}

QString failureMessage(const QString &operation, const QString &error) {
    QString text = operation + QStringLiteral(" failed: ") + error;
    if (isOfficeOdbcCatalogBlockedError(error))
        text += QStringLiteral("\n\nMicrosoft Office may be blocking ODBC catalog calls.");
    else if (isAccessInformationSchemaCatalogError(error))
        text += QStringLiteral("\n\nThe Access ODBC driver misinterpreted INFORMATION_SCHEMA.");
    else if (isAccessMSysObjectsPermissionError(error))
        text += QStringLiteral("\n\nAccess denied read permission on MSysObjects.");
    return text;
}

QString driverKindGlyph(OdbcDriverKind kind) {
    switch (kind) {
    case OdbcDriverKind::sqlServer: return QStringLiteral("dns");
    case OdbcDriverKind::postgresql: return QStringLiteral("account_tree");
    case OdbcDriverKind::mysql: return QStringLiteral("hub");
    case OdbcDriverKind::oracle: return QStringLiteral("data_object");
    case OdbcDriverKind::excel: return QStringLiteral("table_chart");
    case OdbcDriverKind::access: return QStringLiteral("folder_copy");
    case OdbcDriverKind::sqlite: return QStringLiteral("storage");
    case OdbcDriverKind::generic: return QStringLiteral("cable");
    }
    return QStringLiteral("cable");
}

// The kind's glyph, or a plain storage symbol where the icon font lacks it.
QString driverKindIcon(OdbcDriverKind kind) {
    const QString glyph = driverKindGlyph(kind);
    return MaterialIcons::hasGlyph(glyph) ? glyph : QStringLiteral("storage");
}

// A failure whose text is shown as it is.
struct WizardFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a failed connection test says: the wizard's own failure as it stands, any other behind "Connection failed: ".
QString connectionFailureText(const std::exception &error) {
    const QString text = QString::fromUtf8(error.what());
    return dynamic_cast<const WizardFailure *>(&error) ? text : QStringLiteral("Connection failed: ") + text;
}

} // namespace

QString odbcImportedNotice(const OdbcImportResult &result) {
    if (result.tables.size() == 1)
        return QStringLiteral("Imported \"") + result.tableName() + QStringLiteral("\" (") +
               QString::number(result.rowCount()) + QStringLiteral(" rows)");
    return QStringLiteral("Imported ") + QString::number(result.tables.size()) + QStringLiteral(" tables (") +
           QString::number(result.rowCount()) + QStringLiteral(" total rows)");
}

OdbcImportScreen::OdbcImportScreen(DuckDbManager &manager, const QString &projectPath, QWidget *parent)
    : QDialog(parent), manager_(manager), projectPath_(projectPath.trimmed()) {
    setObjectName(QStringLiteral("kto_odbc_import_screen"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("ODBC data import"));
    prepareImportWizardWindow(this, parent);
    const AppTheme &theme = AppTheme::current();
    if (theme.scheme.dark) {
        // This page sits on the plain surface in a dark theme.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme.scheme.surface);
        setPalette(palette);
        setStyleSheet(
            QStringLiteral("QDialog#%1 { background: %2; }").arg(objectName(), cssColor(theme.scheme.surface)));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("kto_import_title"));
    titleBar->setStyleSheet(QStringLiteral("QFrame#kto_import_title { background: %1; border-bottom: 1px solid %2; }")
                                .arg(css(theme.appBarBackground), css(theme.scheme.outlineVariant)));
    auto *titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(8, 8, 12, 8);
    titleLayout->addWidget(importBackButton(this, titleBar));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("ODBC data import"));
    title->setFont(AppTheme::font(TextRole::titleLarge));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(theme.appBarForeground.name()));
    titles->addWidget(title);
    auto *subtitle =
        new QLabel(QStringLiteral("Connect to an external database and import tables into your workspace."));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(css(withOpacity(theme.appBarForeground, 0.75))));
    titles->addWidget(subtitle);
    titleLayout->addLayout(titles, 1);
    if (!projectPath_.isEmpty()) {
        auto *link = new ImportSecretsManagerLink(
            projectPath_,
            [this] {
                ++secretRevision_;
                if (secretPicker_)
                    secretPicker_->setReloadCounter(secretRevision_);
            },
            true, titleBar);
        link->setForegroundColor(theme.appBarForeground);
        titleLayout->addWidget(link);
    }
    layout->addWidget(titleBar);

    pages_ = new QStackedWidget(this);
    // Loading
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addStretch();
    auto *spinner = new QProgressBar;
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setFixedWidth(240);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    auto *loadingText = new QLabel(QString::fromUtf8("Loading ODBC engine…"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch();
    pages_->addWidget(loading);
    // Failed start-up
    auto *failed = new QWidget;
    auto *failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch();
    auto *failedTitle = heading(QStringLiteral("Could not load ODBC"));
    failedTitle->setAlignment(Qt::AlignCenter);
    failedLayout->addWidget(failedTitle);
    bootstrapError_ = new QLabel;
    bootstrapError_->setWordWrap(true);
    bootstrapError_->setAlignment(Qt::AlignCenter);
    bootstrapError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failedLayout->addWidget(bootstrapError_);
    auto *retry = new QPushButton(MaterialIcons::icon(QStringLiteral("refresh"), ThemeHelper::getOnPrimaryColor()),
                                  QStringLiteral("Retry"));
    connect(retry, &QPushButton::clicked, this, &OdbcImportScreen::bootstrap);
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addStretch();
    pages_->addWidget(failed);
    // Wizard
    auto *wizard = new QWidget;
    auto *wizardLayout = new QVBoxLayout(wizard);
    wizardLayout->setContentsMargins(0, 0, 0, 0);
    wizardLayout->setSpacing(0);
    indicator_ = new QWidget;
    new QHBoxLayout(indicator_);
    indicator_->layout()->setContentsMargins(24, 12, 24, 12);
    wizardLayout->addWidget(indicator_);
    steps_ = new QStackedWidget;
    for (QWidget *step :
         {buildDriverStep(), buildConnectionStep(), buildTablesStep(), buildMappingStep(), buildImportStep()}) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->viewport()->setAutoFillBackground(false); // the page's canvas shows through
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("kto_odbc_step"));
        holder->setStyleSheet(QStringLiteral("QWidget#kto_odbc_step { background: transparent; }"));
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(24, 16, 24, 16);
        holderLayout->addWidget(step);
        holderLayout->addStretch();
        scroll->setWidget(holder);
        steps_->addWidget(scroll);
    }
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(css(theme.scheme.outlineVariant)));
    wizardLayout->addWidget(line);
    wizardLayout->addWidget(steps_, 1);
    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("kto_odbc_footer"));
    footer->setStyleSheet(
        QStringLiteral("QFrame#kto_odbc_footer { border-top: 1px solid %1; }").arg(css(theme.scheme.outlineVariant)));
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 10, 16, 10);
    back_ = new QPushButton(MaterialIcons::icon(QStringLiteral("arrow_back"), ThemeHelper::getOnPrimaryColor()),
                            QStringLiteral("Back"));
    connect(back_, &QPushButton::clicked, this, &OdbcImportScreen::goBack);
    footerLayout->addWidget(back_);
    footerLayout->addStretch();
    next_ = new QPushButton(QStringLiteral("Next"));
    next_->setDefault(true);
    next_->setProperty("primary", true);
    connect(next_, &QPushButton::clicked, this, &OdbcImportScreen::goNext);
    footerLayout->addWidget(next_);
    wizardLayout->addWidget(footer);
    pages_->addWidget(wizard);
    layout->addWidget(pages_, 1);
    QTimer::singleShot(0, this, &OdbcImportScreen::bootstrap);
}

OdbcImportScreen::~OdbcImportScreen() {
    if (cancel_)
        cancel_->store(true);
    // The import options belong to no widget until the import step lays them out, nor once an import
    // has completed; the screen deletes them then.
    for (QWidget *option : importOptions())
        if (!option->parent())
            delete option;
    // The connection closes when the last job holding it ends.
    connection_.reset();
}

QLabel *OdbcImportScreen::errorLabel(const QString &key) {
    auto *label = new QLabel;
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(css(ThemeHelper::getErrorColor())));
    label->hide();
    errorLabels_.insert(key, label);
    return label;
}

void OdbcImportScreen::setFieldError(const QString &key, const std::optional<QString> &message) {
    if (message)
        errors_.insert(key, *message);
    else
        errors_.remove(key);
    for (auto it = errorLabels_.begin(); it != errorLabels_.end(); ++it) {
        it.value()->setText(errors_.value(it.key()));
        it.value()->setVisible(errors_.contains(it.key()));
    }
}

void OdbcImportScreen::snack(const QString &message, bool error) {
    Notice::show(this, message, error ? ThemeHelper::getErrorColor() : ThemeHelper::getSuccessColor());
}

void OdbcImportScreen::bootstrap() {
    pages_->setCurrentIndex(0);
    runInBackground<std::pair<QList<WindowsOdbcDriver>, QList<WindowsOdbcDsn>>>(
        this,
        [] {
            ensureOdbcEngineLibrary();
            return std::pair{listWindowsOdbcDrivers(), listWindowsOdbcDsns()};
        },
        [this](auto found, const QString &error) {
            if (!found) {
                bootstrapError_->setText(error);
                pages_->setCurrentIndex(1);
                emit bootstrapFinished();
                return;
            }
            drivers_ = found->first;
            dsns_ = found->second;
            selectedDriver_ = drivers_.isEmpty() ? std::nullopt : std::optional(drivers_.first());
            pages_->setCurrentIndex(2);
            showStep(OdbcWizardStep::driver);
            emit bootstrapFinished();
        });
}

// ---- frame ----

void OdbcImportScreen::refreshIndicator() {
    QLayout *layout = indicator_->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ColorScheme &s = AppTheme::current().scheme;
    for (int i = 0; i < kStepLabels.size(); ++i) {
        const auto step = OdbcWizardStep(i);
        if (i > 0) {
            auto *joint = new QFrame;
            joint->setFixedHeight(2);
            joint->setMinimumWidth(24);
            joint->setStyleSheet(
                QStringLiteral("background: %1;").arg(css(step <= furthest_ ? s.primary : s.outlineVariant)));
            static_cast<QHBoxLayout *>(layout)->addWidget(joint, 1);
        }
        const bool completed = step < step_;
        const bool current = step == step_;
        const bool reached = step <= furthest_;
        auto *node = new QLabel;
        node->setAlignment(Qt::AlignCenter);
        const QColor ink = reached ? s.primary : withOpacity(s.onSurface, 0.45);
        const QString circle = completed ? QString::fromUtf8("✓") : QString::number(i + 1);
        node->setText(
            QStringLiteral("<div style='font-size:15px;%1'>%2</div><div style='%3'>%4</div>")
                .arg(current ? "font-weight:700;" : "", circle, current ? "font-weight:700;" : "", kStepLabels[i]));
        node->setStyleSheet(
            QStringLiteral("QLabel { color: %1; border: %2px solid %1; border-radius: 10px; padding: 4px 12px; %3 }")
                .arg(css(ink))
                .arg(current ? 2 : 1)
                .arg(completed ? QStringLiteral("background: %1;").arg(css(withOpacity(s.primary, 0.12))) : QString()));
        layout->addWidget(node);
    }
}

void OdbcImportScreen::showStep(OdbcWizardStep step) {
    step_ = step;
    if (furthest_ < step)
        furthest_ = step;
    steps_->setCurrentIndex(int(step));
    back_->setVisible(step != OdbcWizardStep::driver);
    next_->setVisible(step != OdbcWizardStep::import);
    next_->setText(step == OdbcWizardStep::mapping ? QStringLiteral("Continue") : QStringLiteral("Next"));
    back_->setEnabled(!importing_);
    next_->setEnabled(!importing_);
    refreshIndicator();
    setFieldError(QString(), std::nullopt);
    switch (step) {
    case OdbcWizardStep::driver: refreshDrivers(); break;
    case OdbcWizardStep::connection: refreshConnection(); break;
    case OdbcWizardStep::selectTables: refreshTables(); break;
    case OdbcWizardStep::mapping: refreshMapping(); break;
    case OdbcWizardStep::import: refreshImport(); break;
    }
}

void OdbcImportScreen::goNext() {
    auto move = [this](OdbcWizardStep to) {
        errors_.clear();
        showStep(to);
    };
    switch (step_) {
    case OdbcWizardStep::driver: {
        if (!selectedDriver_) {
            setFieldError(QStringLiteral("driver"), QStringLiteral("Select a driver."));
            return;
        }
        const QList<WindowsOdbcDsn> matching = dsnsMatchingDriver(dsns_, selectedDriver_);
        selectedDsn_ = matching.isEmpty() ? std::nullopt : std::optional(matching.first());
        move(OdbcWizardStep::connection);
        return;
    }
    case OdbcWizardStep::connection:
        if (test_ && test_->ok && connection_) {
            move(OdbcWizardStep::selectTables);
            loadTables();
        } else {
            setFieldError(QStringLiteral("test"), QStringLiteral("Test the connection before continuing."));
        }
        return;
    case OdbcWizardStep::selectTables:
        if (selected_.isEmpty()) {
            setFieldError(QStringLiteral("tables"), QStringLiteral("Select at least one table."));
            return;
        }
        for (const QString &table : selected_)
            ensureDestinationName(table);
        move(OdbcWizardStep::mapping);
        loadMapping();
        return;
    case OdbcWizardStep::mapping:
        if (const std::optional<QString> duplicate = duplicateDestinationMessage()) {
            setFieldError(QStringLiteral("destNames"), duplicate);
            return;
        }
        move(OdbcWizardStep::import);
        return;
    case OdbcWizardStep::import: return;
    }
}

void OdbcImportScreen::goBack() {
    if (step_ == OdbcWizardStep::driver || importing_)
        return;
    showStep(OdbcWizardStep(int(step_) - 1));
}

bool OdbcImportScreen::hasProgress() const { return selectedDriver_ || test_ || !selected_.isEmpty(); }

bool OdbcImportScreen::confirmDiscard() {
    if (!hasProgress())
        return true;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Discard ODBC import?"));
    box.setText(QStringLiteral("Discard ODBC import?"));
    box.setInformativeText(QStringLiteral(
        "You have unsaved connection settings. Copy the connection string to reuse later, or discard and close."));
    QPushButton *stay = box.addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
    QPushButton *copy = box.addButton(QStringLiteral("Copy connection && close"), QMessageBox::ActionRole);
    QPushButton *discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(stay);
    box.exec();
    if (box.clickedButton() == copy) {
        QApplication::clipboard()->setText(displayConnectionString());
        return true;
    }
    return box.clickedButton() == discard;
}

bool OdbcImportScreen::confirmReplace() {
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("kto_odbc_replace_question"));
    box.setWindowTitle(QStringLiteral("Replace existing data?"));
    box.setText(QStringLiteral("Replace existing data?"));
    box.setInformativeText(
        QStringLiteral("Imported tables will overwrite any existing tables with the same names in your "
                       "project. This cannot be undone."));
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

void OdbcImportScreen::reject() {
    if (importing_) {
        // Leaving mid-table would leave the run's outcome unseen; Cancel stops it between blocks.
        snack(QStringLiteral("An import is running: press \"Cancel import\" first."));
        return;
    }
    if (pages_->currentIndex() == 2 && !confirmDiscard())
        return;
    disconnect();
    QDialog::reject();
}

// ---- driver step ----

QWidget *OdbcImportScreen::buildDriverStep() {
    auto *step = new QWidget;
    auto *layout = new QVBoxLayout(step);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("ODBC driver")));
    layout->addWidget(muted(QStringLiteral("Choose the driver that matches your database type.")));
    driverSearch_ = field(QStringLiteral("Search drivers"));
    driverSearch_->setClearButtonEnabled(true);
    connect(driverSearch_, &QLineEdit::textChanged, this, [this] { refreshDrivers(); });
    layout->addWidget(driverSearch_);
    layout->addWidget(errorLabel(QStringLiteral("driver")));
    driverList_ = new QListWidget;
    driverList_->setMinimumHeight(260);
    connect(driverList_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const QString name = item->data(Qt::UserRole).toString();
        if (name.isEmpty())
            return;
        for (const WindowsOdbcDriver &driver : drivers_)
            if (driver.name == name)
                selectedDriver_ = driver;
        test_.reset();
        setFieldError(QStringLiteral("driver"), std::nullopt);
        refreshDrivers();
    });
    layout->addWidget(driverList_);
    driverVersionBox_ = new QWidget;
    auto *versionLayout = new QVBoxLayout(driverVersionBox_);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    versionLayout->addWidget(heading(QStringLiteral("Driver version")));
    driverVersion_ = new QLineEdit;
    driverVersion_->setReadOnly(true);
    versionLayout->addWidget(driverVersion_);
    layout->addWidget(driverVersionBox_);
    return step;
}

void OdbcImportScreen::refreshDrivers() {
    const QString filter = driverSearch_->text().trimmed().toLower();
    driverList_->clear();
    for (const WindowsOdbcDriver &driver : drivers_) {
        if (!filter.isEmpty() && !driver.name.toLower().contains(filter))
            continue;
        const bool chosen = selectedDriver_ && selectedDriver_->name == driver.name;
        // The selected row is drawn on the highlight colour: its glyph takes the highlight's text colour.
        QIcon icon = MaterialIcons::icon(driverKindIcon(driver.kind()), ThemeHelper::getSecondaryTextColor());
        const QIcon selectedIcon =
            MaterialIcons::icon(driverKindIcon(driver.kind()), driverList_->palette().color(QPalette::HighlightedText));
        for (const QSize &size : selectedIcon.availableSizes())
            icon.addPixmap(selectedIcon.pixmap(size), QIcon::Selected);
        auto *item = new QListWidgetItem(icon, driver.name + (chosen ? QString::fromUtf8("   ✓") : QString()));
        item->setData(Qt::UserRole, driver.name);
        item->setSizeHint(QSize(0, 36));
        driverList_->addItem(item);
        if (chosen)
            item->setSelected(true);
    }
    if (driverList_->count() == 0) {
        auto *item = new QListWidgetItem(QStringLiteral("No ODBC drivers found on this system."));
        item->setFlags(Qt::NoItemFlags);
        driverList_->addItem(item);
    }
    driverVersionBox_->setVisible(selectedDriver_.has_value());
    if (selectedDriver_)
        driverVersion_->setText(selectedDriver_->version.value_or(QStringLiteral("Not reported by driver manager")));
}

// ---- connection step ----

QWidget *OdbcImportScreen::buildConnectionStep() {
    auto *step = new QWidget;
    auto *layout = new QVBoxLayout(step);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("Connection settings")));
    auto *modes = new QHBoxLayout;
    dsnRadio_ = new QRadioButton(QStringLiteral("DSN"));
    manualRadio_ = new QRadioButton(QStringLiteral("Manual"));
    dsnRadio_->setChecked(true);
    modes->addWidget(dsnRadio_);
    modes->addWidget(manualRadio_);
    modes->addStretch();
    layout->addLayout(modes);
    connect(dsnRadio_, &QRadioButton::toggled, this, [this](bool on) {
        if (rebuilding_)
            return;
        dsnMode_ = on;
        connectionChanged();
    });

    dsnBox_ = new QWidget;
    auto *dsnLayout = new QVBoxLayout(dsnBox_);
    dsnLayout->setContentsMargins(0, 0, 0, 0);
    dsnCombo_ = new QComboBox;
    connect(dsnCombo_, &QComboBox::activated, this, [this](int index) {
        const QList<WindowsOdbcDsn> matching = dsnsMatchingDriver(dsns_, selectedDriver_);
        if (index >= 0 && index < matching.size())
            selectedDsn_ = matching[index];
        connectionChanged();
    });
    dsnLayout->addWidget(labelled(QStringLiteral("System / user DSN"), dsnCombo_));
    dsnLayout->addWidget(errorLabel(QStringLiteral("dsn")));
    layout->addWidget(dsnBox_);

    const QString f2 = QStringLiteral("Press F2 to insert variables or secrets (e.g. {{SECRET.OnlineSAAS.API}}).");
    manualBox_ = new QWidget;
    auto *manualLayout = new QVBoxLayout(manualBox_);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    auto *serverRow = new QHBoxLayout;
    host_ = field(QStringLiteral("server or address"));
    port_ = field(QString());
    port_->setText(QStringLiteral("1433"));
    auto *hostBox = new QWidget;
    auto *hostLayout = new QVBoxLayout(hostBox);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(labelled(QStringLiteral("Host"), host_));
    hostLayout->addWidget(errorLabel(QStringLiteral("host")));
    serverRow->addWidget(hostBox, 2);
    serverRow->addWidget(labelled(QStringLiteral("Port"), port_), 1);
    manualLayout->addLayout(serverRow);
    database_ = field(QString());
    manualLayout->addWidget(labelled(QStringLiteral("Database"), database_));
    manualLayout->addWidget(errorLabel(QStringLiteral("database")));
    layout->addWidget(manualBox_);

    fileBox_ = new QWidget;
    auto *fileLayout = new QVBoxLayout(fileBox_);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    auto *fileRow = new QHBoxLayout;
    fileLabel_ = new QLabel(QStringLiteral("No file selected"));
    fileLabel_->setWordWrap(true);
    fileRow->addWidget(fileLabel_, 1);
    fileButton_ = new QPushButton(QStringLiteral("Access file"));
    connect(fileButton_, &QPushButton::clicked, this, [this] {
        const bool access = selectedDriver_ && selectedDriver_->isAccessDriver();
        const QString path =
            QFileDialog::getOpenFileName(this, fileButton_->text(), QString(),
                                         access ? QStringLiteral("Access databases (*.accdb *.mdb)")
                                                : QStringLiteral("Excel workbooks (*.xlsx *.xls *.xlsm *.xlsb)"));
        if (!path.isEmpty()) {
            databaseFile_ = path;
            connectionChanged();
        }
    });
    fileRow->addWidget(fileButton_);
    fileLayout->addLayout(fileRow);
    excelNote_ = muted(QStringLiteral(
        "Excel workbooks are not read through ODBC on this system: use Add Table > Excel to import a workbook."));
    fileLayout->addWidget(excelNote_);
    fileLayout->addWidget(errorLabel(QStringLiteral("dbq")));
    layout->addWidget(fileBox_);

    if (!projectPath_.isEmpty()) {
        secretPicker_ = new SecretNamePicker;
        secretPicker_->setLabel(QStringLiteral("Saved secret (optional)"));
        secretPicker_->setProjectPath(projectPath_);
        secretPicker_->setOnChanged([this](const std::optional<QString> &name) {
            secretName_ = name;
            if (name)
                password_->clear();
            connectionChanged();
        });
        layout->addWidget(secretPicker_);
    }
    auto *credentials = new QHBoxLayout;
    user_ = field(QString());
    password_ = field(QString());
    password_->setEchoMode(QLineEdit::Password);
    credentials->addWidget(labelled(QStringLiteral("Username"), user_), 1);
    auto *passwordBox = new QWidget;
    auto *passwordLayout = new QVBoxLayout(passwordBox);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->addWidget(labelled(QStringLiteral("Password"), password_));
    secretNote_ = muted(QStringLiteral("Using saved secret (masked)"));
    passwordLayout->addWidget(secretNote_);
    credentials->addWidget(passwordBox, 1);
    layout->addLayout(credentials);
    layout->addWidget(muted(f2));
    const std::optional<QString> project = projectPath_.isEmpty() ? std::nullopt : std::optional(projectPath_);
    for (QLineEdit *edit : {host_, port_, database_, user_, password_}) {
        connect(edit, &QLineEdit::textEdited, this, [this] { connectionChanged(); });
        new SecretAwareVariableF2Scope(edit, project, edit); // F2 or "{{" inserts a placeholder
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            if (!edit->isModified())
                return; // programmatic changes only
            connectionChanged();
        });
    }

    layout->addWidget(heading(QStringLiteral("DSN / connection string")));
    displayString_ = new QPlainTextEdit;
    displayString_->setReadOnly(true);
    displayString_->setFixedHeight(QFontMetrics(displayString_->font()).lineSpacing() * 2 + 16);
    displayString_->setFont(importMonospaceFont(12));
    layout->addWidget(displayString_);
    auto *testRow = new QHBoxLayout;
    testButton_ = new QPushButton(MaterialIcons::icon(QStringLiteral("link"), ThemeHelper::getOnPrimaryColor()),
                                  QStringLiteral("Test connection"));
    connect(testButton_, &QPushButton::clicked, this, &OdbcImportScreen::testConnection);
    testRow->addWidget(testButton_);
    testChip_ = new QLabel;
    testChip_->setWordWrap(true);
    testChip_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testChip_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    testRow->addWidget(testChip_);
    testRow->addStretch();
    layout->addLayout(testRow);
    layout->addWidget(errorLabel(QStringLiteral("test")));
    return step;
}

void OdbcImportScreen::connectionChanged() {
    test_.reset();
    refreshConnection();
}

void OdbcImportScreen::refreshConnection() {
    rebuilding_ = true;
    dsnRadio_->setChecked(dsnMode_);
    manualRadio_->setChecked(!dsnMode_);
    rebuilding_ = false;
    dsnBox_->setVisible(dsnMode_);
    manualBox_->setVisible(!dsnMode_);
    dsnCombo_->clear();
    const QList<WindowsOdbcDsn> matching = dsnsMatchingDriver(dsns_, selectedDriver_);
    for (const WindowsOdbcDsn &dsn : matching)
        dsnCombo_->addItem(dsn.name + QStringLiteral("  (") + dsn.driver + QLatin1Char(')'));
    int at = -1;
    for (int i = 0; i < matching.size(); ++i)
        if (selectedDsn_ && matching[i].name == selectedDsn_->name)
            at = i;
    dsnCombo_->setCurrentIndex(at);
    dsnCombo_->setPlaceholderText(matching.isEmpty() ? QStringLiteral("No data source uses this driver: choose Manual")
                                                     : QStringLiteral("Choose a data source"));
    const bool needsFile = selectedDriver_ && selectedDriver_->requiresDatabaseFile();
    const bool excel = selectedDriver_ && selectedDriver_->isExcelDriver() && !selectedDriver_->isAccessDriver();
    fileBox_->setVisible(needsFile);
    fileButton_->setText(excel ? QStringLiteral("Excel file") : QStringLiteral("Access file"));
    fileButton_->setEnabled(!excel);
    excelNote_->setVisible(excel);
    fileLabel_->setText(databaseFile_.value_or(QStringLiteral("No file selected")));
    password_->setReadOnly(secretName_.has_value());
    password_->setEnabled(!secretName_.has_value());
    secretNote_->setVisible(secretName_.has_value());
    if (secretPicker_)
        secretPicker_->setSelectedName(secretName_);
    displayString_->setPlainText(displayConnectionString());
    testButton_->setEnabled(!testing_);
    testButton_->setText(testing_ ? QString::fromUtf8("Testing…") : QStringLiteral("Test connection"));
    if (!test_) {
        testChip_->clear();
        testChip_->setStyleSheet(QString());
        testChip_->hide();
    } else {
        const QColor fill = test_->ok ? ThemeHelper::getSuccessColor() : ThemeHelper::getErrorColor();
        const QColor ink = fill.lightness() > 150 ? QColor(0x1b, 0x1b, 0x1b) : QColor(Qt::white);
        testChip_->setText(test_->ok ? QString::fromUtf8("✓ Connected — %1 ms").arg(test_->elapsedMs)
                                     : QString::fromUtf8("⚠ ") + test_->message);
        // A short success chip hugs its text; a failure may run over several lines.
        testChip_->setWordWrap(!test_->ok);
        testChip_->setSizePolicy(test_->ok ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Preferred);
        testChip_->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 12px; padding: 4px 10px; }")
                .arg(css(ink), css(fill)));
        testChip_->show();
    }
}

bool OdbcImportScreen::validateConnection() {
    errors_.clear();
    if (!selectedDriver_) {
        setFieldError(QStringLiteral("driver"), QStringLiteral("Select a driver."));
        return false;
    }
    if (selectedDriver_->isExcelDriver() && !selectedDriver_->isAccessDriver()) {
        errors_.insert(QStringLiteral("dbq"),
                       QStringLiteral("Excel workbooks are imported with Add Table > Excel on this system."));
    } else if (selectedDriver_->requiresDatabaseFile() && databaseFile_.value_or(QString()).trimmed().isEmpty()) {
        errors_.insert(QStringLiteral("dbq"), QStringLiteral("Choose an Access database file."));
    }
    if (!dsnMode_ && !selectedDriver_->requiresDatabaseFile()) {
        if (host_->text().trimmed().isEmpty())
            errors_.insert(QStringLiteral("host"), QStringLiteral("Host is required."));
        if (database_->text().trimmed().isEmpty())
            errors_.insert(QStringLiteral("database"), QStringLiteral("Database name is required."));
    } else if (dsnMode_ && !selectedDsn_) {
        errors_.insert(QStringLiteral("dsn"), QStringLiteral("Select a DSN."));
    }
    setFieldError(QString(), std::nullopt);
    return errors_.isEmpty();
}

QString OdbcImportScreen::buildConnectionString(bool forDisplay, const std::optional<QString> &pwd,
                                                const std::optional<QString> &host, const std::optional<QString> &port,
                                                const std::optional<QString> &database,
                                                const std::optional<QString> &uid) const {
    if (!selectedDriver_)
        return {};
    std::optional<QString> password = pwd;
    if (forDisplay && (secretName_ || !password_->text().isEmpty()))
        password = QStringLiteral("********");
    const QString user = uid.value_or(user_->text()).trimmed();
    const std::optional<QString> username = user.isEmpty() ? std::nullopt : std::optional(user);
    if (dsnMode_) {
        if (!selectedDsn_)
            return {};
        return buildOdbcConnectionString(selectedDsn_->requiresDatabaseFile() ? databaseFile_ : std::nullopt,
                                         selectedDsn_->driver, selectedDsn_->name, password, username);
    }
    return buildManualOdbcConnectionString(
        database.value_or(database_->text()), selectedDriver_->requiresDatabaseFile() ? databaseFile_ : std::nullopt,
        selectedDriver_->name, host.value_or(host_->text()), port.value_or(port_->text()), password, username);
}

QString OdbcImportScreen::displayConnectionString() const { return buildConnectionString(true); }

// Runs on the UI thread (it may open the project), before the connect goes to a worker.
QString OdbcImportScreen::buildLiveConnectionString() {
    const QStringList texts{host_->text(), port_->text(), database_->text(), user_->text(), password_->text()};
    const bool placeholders =
        std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.contains(QLatin1String("{{")); });
    const bool needsProject = placeholders || secretName_.has_value();
    if (needsProject && projectPath_.isEmpty() && placeholders)
        throw WizardFailure("Open a Korvel project to resolve {{variables}} and {{secrets}}.");
    bool opened = false;
    auto close = qScopeGuard([&] {
        if (opened)
            manager_.closeProject();
    });
    QStringList resolved = texts;
    std::optional<QString> password;
    if (needsProject && !projectPath_.isEmpty()) {
        opened = manager_.ensureOpen(DuckDbManager::normalizePath(projectPath_));
        try {
            for (int i = 0; i < 4; ++i)
                resolved[i] = ImportPlaceholderResolver::resolve(texts[i], manager_);
        } catch (const SecretPlaceholderResolutionException &error) {
            throw WizardFailure(error.message.toStdString());
        }
        if (secretName_) {
            try {
                SecretResolver resolver;
                const ResolvedSecret secret = resolver.resolveByName(manager_, *secretName_);
                if (user_->text().trimmed().isEmpty() && secret.username && !secret.username->isEmpty())
                    user_->setText(*secret.username);
                password = secret.value;
            } catch (const SecretDecryptionException &) {
                throw WizardFailure(
                    "This secret cannot be decrypted with this user's key. Please re-enter the password/token in "
                    "Secrets Manager.");
            }
        }
    }
    if (!secretName_ && !texts[4].isEmpty()) {
        if (texts[4].contains(QLatin1String("{{"))) {
            try {
                password = ImportPlaceholderResolver::resolve(texts[4], manager_);
            } catch (const SecretPlaceholderResolutionException &error) {
                throw WizardFailure(error.message.toStdString());
            }
        } else {
            password = texts[4];
        }
    }
    if (password)
        SecretValueRegistry::registerValue(*password); // masked in any message from here on
    return buildConnectionString(false, password, resolved[0], resolved[1], resolved[2], resolved[3]);
}

void OdbcImportScreen::disconnect() {
    connection_.reset(); // the last holder disconnects
}

void OdbcImportScreen::testConnection() {
    if (testing_ || !validateConnection())
        return;
    testing_ = true;
    test_.reset();
    disconnect();
    QElapsedTimer timer;
    timer.start();
    QString live;
    std::optional<QString> driverToCheck;
    try {
        live = buildLiveConnectionString();
        if (!dsnMode_ || (selectedDsn_ && selectedDsn_->requiresDatabaseFile()))
            driverToCheck = dsnMode_ ? selectedDsn_->driver : selectedDriver_->name;
    } catch (const std::exception &error) {
        testing_ = false;
        test_ = TestOutcome{false, 0, redactSecrets(connectionFailureText(error))};
        refreshConnection();
        emit testFinished();
        return;
    }
    refreshConnection();
    runInBackground<std::shared_ptr<OdbcConnection>>(
        this,
        [live, driverToCheck, connect = connector_] {
            try {
                if (driverToCheck)
                    requireListedOdbcDriver(*driverToCheck);
                return connect(live);
            } catch (const OdbcError &error) {
                throw WizardFailure(failureMessage(QStringLiteral("Connection"), error.message).toStdString());
            } catch (const std::exception &error) {
                throw WizardFailure(connectionFailureText(error).toStdString());
            }
        },
        [this, timer](std::optional<std::shared_ptr<OdbcConnection>> connection, const QString &error) {
            testing_ = false;
            if (connection) {
                connection_ = *connection;
                test_ = TestOutcome{true, timer.elapsed(), QStringLiteral("Connected")};
            } else {
                test_ = TestOutcome{false, 0, redactSecrets(error)};
            }
            refreshConnection();
            emit testFinished();
        });
}

// ---- tables step ----

QWidget *OdbcImportScreen::buildTablesStep() {
    auto *step = new QWidget;
    auto *layout = new QVBoxLayout(step);
    layout->setSpacing(10);
    layout->addWidget(heading(QStringLiteral("Select tables to import")));
    tableSearch_ = field(QString::fromUtf8("Search tables…"));
    tableSearch_->setClearButtonEnabled(true);
    connect(tableSearch_, &QLineEdit::textChanged, this, [this] { refreshTables(); });
    layout->addWidget(tableSearch_);
    auto *buttons = new QHBoxLayout;
    selectAll_ = new QPushButton(QStringLiteral("Select all"));
    deselectAll_ = new QPushButton(QStringLiteral("Deselect all"));
    buttons->addWidget(selectAll_);
    buttons->addWidget(deselectAll_);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < tableList_->count(); ++i) {
            const QString name = tableList_->item(i)->data(Qt::UserRole).toString();
            if (!name.isEmpty() && !selected_.contains(name)) {
                selected_.append(name);
                ensureDestinationName(name);
            }
        }
        refreshTables();
    });
    connect(deselectAll_, &QPushButton::clicked, this, [this] {
        for (const QString &name : selected_)
            destinationNames_.remove(name);
        selected_.clear();
        refreshTables();
    });
    layout->addWidget(errorLabel(QStringLiteral("tables")));
    tablesNote_ = muted(QString());
    layout->addWidget(tablesNote_);
    tableList_ = new QListWidget;
    tableList_->setMinimumHeight(300);
    tableList_->setFont(importMonospaceFont(13));
    tableList_->setSpacing(2);
    connect(tableList_, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (rebuilding_)
            return;
        const QString name = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked && !selected_.contains(name)) {
            selected_.append(name);
            ensureDestinationName(name);
        } else if (item->checkState() != Qt::Checked) {
            selected_.removeAll(name);
            destinationNames_.remove(name);
        }
        QTimer::singleShot(0, this, [this] { refreshTables(); });
    });
    layout->addWidget(tableList_);
    tablesCount_ = new QLabel;
    QFont semi = tablesCount_->font();
    semi.setWeight(QFont::DemiBold);
    tablesCount_->setFont(semi);
    layout->addWidget(tablesCount_);
    return step;
}

void OdbcImportScreen::ensureDestinationName(const QString &table) {
    if (!destinationNames_.contains(table))
        destinationNames_.insert(table, sanitizeDestinationTableName(table));
}

QString OdbcImportScreen::destinationTableName(const QString &table) const {
    const QString typed = destinationNames_.value(table).trimmed();
    return sanitizeDestinationTableName(typed.isEmpty() ? table : typed);
}

std::optional<QString> OdbcImportScreen::duplicateDestinationMessage() const {
    QHash<QString, QString> seen; // lower-cased: the project compares table names without regard to case
    for (const QString &table : selected_) {
        const QString name = destinationTableName(table);
        const QString key = name.toLower();
        if (seen.contains(key))
            return QStringLiteral("Duplicate import name \"") + name + QStringLiteral("\" for \"") + seen.value(key) +
                   QStringLiteral("\" and \"") + table + QStringLiteral("\".");
        seen.insert(key, table);
    }
    return std::nullopt;
}

void OdbcImportScreen::refreshTables() {
    rebuilding_ = true;
    tableList_->clear();
    const QString filter = tableSearch_->text().trimmed().toLower();
    int shown = 0;
    if (tablesLoading_) {
        tableList_->addItem(QString::fromUtf8("Loading tables…"));
    } else {
        QSet<QString> listed;
        for (const QString &name : sourceTables_) {
            if (listed.contains(name) || (!filter.isEmpty() && !name.toLower().contains(filter)))
                continue;
            listed.insert(name);
            const OdbcSourceTableInfo info = infos_.value(name);
            QString stats = info.loadingStats
                                ? QString::fromUtf8("Loading stats…")
                                : formatRowCount(info.rowCount) + QString::fromUtf8(" rows · ") +
                                      (info.columnCount ? QString::number(*info.columnCount) : QString::fromUtf8("—")) +
                                      QStringLiteral(" cols");
            const bool chosen = selected_.contains(name);
            if (chosen)
                stats += QStringLiteral("\nImport as: ") + destinationTableName(name);
            auto *item = new QListWidgetItem(
                MaterialIcons::icon(QStringLiteral("table_chart"), ThemeHelper::getSecondaryTextColor()),
                name + QStringLiteral("\n") + stats);
            item->setData(Qt::UserRole, name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
            if (chosen)
                item->setBackground(withOpacity(AppTheme::current().scheme.primary, 0.10));
            tableList_->addItem(item);
            ++shown;
        }
        if (shown == 0) {
            auto *item = new QListWidgetItem(QStringLiteral("No tables found."));
            item->setFlags(Qt::NoItemFlags);
            tableList_->addItem(item);
        }
    }
    rebuilding_ = false;
    selectAll_->setEnabled(shown > 0);
    deselectAll_->setEnabled(!selected_.isEmpty());
    tablesNote_->setVisible(listingNote_.has_value());
    tablesNote_->setText(listingNote_.value_or(QString()));
    tablesCount_->setText(QString::number(selected_.size()) + QStringLiteral(" table(s) selected"));
}

std::shared_ptr<OdbcConnection> OdbcImportScreen::connectSource(const QString &connectionString) {
    return OdbcEnvironment::instance().connect(connectionString);
}

AccessTableListing OdbcImportScreen::listSourceTables(OdbcConnection &connection, const WindowsOdbcDriver &driver,
                                                      const std::optional<QString> &databaseFile) {
    if (driver.isAccessDriver())
        return listAccessOdbcTables(connection, databaseFile);
    return AccessTableListing{parseCatalogTableNames(connection.catalogTables()), std::nullopt};
}

void OdbcImportScreen::loadTables() {
    if (!connection_ || !selectedDriver_)
        return;
    tablesLoading_ = true;
    refreshTables();
    const quint64 generation = ++listGeneration_;
    const WindowsOdbcDriver driver = *selectedDriver_;
    runInBackground<AccessTableListing>(
        this,
        [connection = connection_, driver, file = databaseFile_, list = tableLister_] {
            try {
                return list(*connection, driver, file);
            } catch (const OdbcError &error) {
                throw WizardFailure(failureMessage(QStringLiteral("Table listing"), error.message).toStdString());
            } catch (const WizardFailure &) {
                throw;
            } catch (const std::exception &error) {
                throw WizardFailure("Exception: " + std::string(error.what())); // a plain failure's text form
            }
        },
        [this, generation](std::optional<AccessTableListing> listing, const QString &error) {
            if (generation != listGeneration_)
                return;
            tablesLoading_ = false;
            if (!listing) {
                snack(QStringLiteral("Could not list tables: ") + redactSecrets(error));
                refreshTables();
                emit tablesListed();
                return;
            }
            sourceTables_ = listing->names;
            listingNote_ = listing->note;
            infos_.clear();
            for (const QString &name : sourceTables_)
                infos_.insert(name, OdbcSourceTableInfo{name});
            selected_.clear();
            destinationNames_.clear();
            if (!sourceTables_.isEmpty()) {
                selected_.append(sourceTables_.first());
                ensureDestinationName(sourceTables_.first());
            }
            refreshTables();
            emit tablesListed();
            loadStats(generation, 0);
        });
}

// One table at a time, so an import or a column load queued meanwhile is not held up for long.
void OdbcImportScreen::loadStats(quint64 generation, int index) {
    if (generation != listGeneration_ || index >= sourceTables_.size() || !connection_)
        return;
    const QString name = sourceTables_[index];
    infos_[name].loadingStats = true;
    if (step_ == OdbcWizardStep::selectTables)
        refreshTables();
    runInBackground<std::pair<std::optional<qint64>, std::optional<qint64>>>(
        this,
        [connection = connection_, name] {
            std::optional<qint64> columns;
            try {
                columns = parseCatalogColumns(connection->catalogColumns(name)).size();
            } catch (const std::exception &) {}
            return std::pair{columns, tryFetchRowCount(*connection, name)};
        },
        [this, generation, index, name](auto stats, const QString &) {
            if (generation != listGeneration_)
                return;
            OdbcSourceTableInfo &info = infos_[name];
            info.loadingStats = false;
            if (stats) {
                if (stats->first)
                    info.columnCount = stats->first;
                if (stats->second)
                    info.rowCount = stats->second;
            }
            if (step_ == OdbcWizardStep::selectTables)
                refreshTables();
            loadStats(generation, index + 1);
        });
}

// ---- mapping step ----

QWidget *OdbcImportScreen::buildMappingStep() {
    auto *step = new QWidget;
    auto *layout = new QVBoxLayout(step);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(heading(QStringLiteral("Column mapping")));
    header->addStretch();
    autoMap_ = new QPushButton(MaterialIcons::icon(QStringLiteral("auto_fix_high"), ThemeHelper::getOnPrimaryColor()),
                               QStringLiteral("Auto-map"));
    connect(autoMap_, &QPushButton::clicked, this, [this] {
        for (const QString &table : selected_) {
            if (!infos_.contains(table))
                continue;
            for (OdbcSourceColumn &column : infos_[table].columns) {
                column.destinationName = sanitizeDestinationColumnName(column.sourceName);
                if (column.typeKey == QLatin1String("skipped")) {
                    column.typeKey = odbcSqlTypeToImportTypeKey(column.sourceType);
                    column.decimals = odbcDecimalsFromSqlType(column.sourceType).value_or(2);
                }
            }
        }
        refreshMapping();
    });
    header->addWidget(autoMap_);
    layout->addLayout(header);
    layout->addWidget(errorLabel(QStringLiteral("destNames")));
    mappingLayout_ = new QVBoxLayout;
    layout->addLayout(mappingLayout_);
    return step;
}

QList<OdbcSourceColumn> OdbcImportScreen::loadSourceColumns(OdbcConnection &connection, const QString &table) {
    QList<OdbcSourceColumn> columns;
    try {
        columns = parseCatalogColumns(connection.catalogColumns(table));
    } catch (const std::exception &) {}
    if (columns.isEmpty()) {
        try {
            const OdbcResult one =
                previewOdbcQuery(connection, 1, QStringLiteral("SELECT * FROM ") + quoteOdbcTableName(table));
            for (const QString &name : one.columns)
                columns.append(OdbcSourceColumn::fromCatalog(name, QStringLiteral("VARCHAR")));
        } catch (const std::exception &) {}
    }
    for (OdbcSourceColumn &column : columns)
        column.destinationName = sanitizeDestinationColumnName(column.sourceName);
    attachSampleValues(columns, connection, table);
    return columns;
}

void OdbcImportScreen::loadMapping() {
    if (!connection_)
        return;
    mappingLoading_ = true;
    const quint64 generation = ++mappingGeneration_;
    for (const QString &table : selected_) {
        infos_[table].loadingColumns = true;
        infos_[table].expanded = selected_.size() < 3;
    }
    refreshMapping();
    runInBackground<QHash<QString, QList<OdbcSourceColumn>>>(
        this,
        [connection = connection_, tables = selected_, load = columnLoader_] {
            QHash<QString, QList<OdbcSourceColumn>> out;
            for (const QString &table : tables)
                out.insert(table, load(*connection, table));
            return out;
        },
        [this, generation](auto loaded, const QString &) {
            // A load for an earlier choice of tables that ends after a newer one started changes nothing.
            if (generation != mappingGeneration_)
                return;
            mappingLoading_ = false;
            for (const QString &table : selected_) {
                infos_[table].loadingColumns = false;
                if (loaded)
                    infos_[table].columns = loaded->value(table);
            }
            refreshMapping();
            emit mappingLoaded();
        });
}

void OdbcImportScreen::refreshMapping() {
    while (QLayoutItem *item = mappingLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    autoMap_->setEnabled(!mappingLoading_);
    if (mappingLoading_) {
        mappingLayout_->addWidget(muted(QString::fromUtf8("Loading columns…")));
        return;
    }
    const ColorScheme &s = AppTheme::current().scheme;
    for (const QString &table : selected_) {
        OdbcSourceTableInfo &info = infos_[table];
        auto *card = importCard();
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(14, 10, 14, 12);
        int mapped = 0;
        for (const OdbcSourceColumn &column : info.columns)
            mapped += column.isMapped() ? 1 : 0;
        auto *title =
            new QPushButton(QString::fromUtf8(info.expanded ? "▾  " : "▸  ") + table.toUpper() + QStringLiteral("   ") +
                            QString::number(mapped) + QStringLiteral(" of ") + QString::number(info.columns.size()) +
                            QString::fromUtf8(" columns mapped · import as ") + destinationTableName(table));
        title->setFlat(true);
        title->setStyleSheet(QStringLiteral("text-align: left; font-weight: 600;"));
        connect(title, &QPushButton::clicked, this, [this, table] {
            infos_[table].expanded = !infos_[table].expanded;
            QTimer::singleShot(0, this, [this] { refreshMapping(); });
        });
        cardLayout->addWidget(title);
        auto *content = new QWidget;
        content->setVisible(info.expanded);
        auto *contentLayout = new QVBoxLayout(content);
        contentLayout->setContentsMargins(0, 0, 0, 0);
        auto *importAs = new QLineEdit(destinationNames_.value(table));
        importAs->setObjectName(QStringLiteral("kto_import_as"));
        connect(importAs, &QLineEdit::textEdited, this,
                [this, table](const QString &text) { destinationNames_[table] = text; });
        contentLayout->addWidget(labelled(QStringLiteral("Import as"), importAs));
        contentLayout->addWidget(muted(QStringLiteral("Table name in your project")));
        auto *grid = new QTableWidget(int(info.columns.size()), 4);
        grid->setHorizontalHeaderLabels({"Source column", "Data type", "Sample value", "Mapped to"});
        grid->verticalHeader()->hide();
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setColumnWidth(0, 200);
        grid->setColumnWidth(1, 230);
        grid->setColumnWidth(2, 200);
        for (int r = 0; r < info.columns.size(); ++r) {
            OdbcSourceColumn &column = info.columns[r];
            const bool on = column.isMapped();
            auto *name = new QTableWidgetItem(column.sourceName);
            QFont f = name->font();
            f.setStrikeOut(!on);
            name->setFont(f);
            if (!on)
                name->setForeground(withOpacity(s.onSurface, 0.4));
            grid->setItem(r, 0, name);
            auto *typeBox = new QWidget;
            auto *typeLayout = new QHBoxLayout(typeBox);
            typeLayout->setContentsMargins(2, 2, 2, 2);
            auto *types = new QComboBox;
            for (const auto &[key, label] : kTypeChoices)
                types->addItem(label, key);
            types->setCurrentIndex(types->findData(column.typeKey));
            connect(types, &QComboBox::activated, this, [this, table, r, types](int) {
                OdbcSourceColumn &c = infos_[table].columns[r];
                const bool wasSkipped = c.typeKey == QLatin1String("skipped");
                c.typeKey = types->currentData().toString();
                if (c.typeKey != QLatin1String("skipped") && wasSkipped &&
                    (c.destinationName.trimmed().isEmpty() ||
                     c.destinationName.trimmed().compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0))
                    c.destinationName = sanitizeDestinationColumnName(c.sourceName);
                if (c.typeKey == QLatin1String("decimal"))
                    c.decimals = odbcDecimalsFromSqlType(c.sourceType).value_or(std::clamp(c.decimals, 0, 8));
                QTimer::singleShot(0, this, [this] { refreshMapping(); });
            });
            typeLayout->addWidget(types);
            if (on && column.typeKey == QLatin1String("decimal")) {
                auto *decimals = new QComboBox;
                for (int d = 0; d <= 8; ++d)
                    decimals->addItem(importDecimalsLabel(d));
                decimals->setCurrentIndex(std::clamp(column.decimals, 0, 8));
                connect(decimals, &QComboBox::activated, this,
                        [this, table, r](int d) { infos_[table].columns[r].decimals = d; });
                typeLayout->addWidget(decimals);
            }
            grid->setCellWidget(r, 1, typeBox);
            auto *sample = new QTableWidgetItem(column.sampleValue.value_or(QString::fromUtf8("—")));
            if (!on)
                sample->setForeground(withOpacity(s.onSurface, 0.4));
            grid->setItem(r, 2, sample);
            if (on) {
                auto *target = new QLineEdit(column.destinationName);
                connect(target, &QLineEdit::textEdited, this, [this, table, r](const QString &text) {
                    infos_[table].columns[r].destinationName = text.trimmed();
                });
                connect(target, &QLineEdit::editingFinished, this, [this, table, r] {
                    if (!infos_[table].columns[r].isMapped())
                        QTimer::singleShot(0, this, [this] { refreshMapping(); });
                });
                grid->setCellWidget(r, 3, target);
            } else {
                auto *dash = new QTableWidgetItem(QString::fromUtf8("—"));
                dash->setForeground(withOpacity(s.onSurface, 0.4));
                grid->setItem(r, 3, dash);
            }
            grid->setRowHeight(r, 40);
        }
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setMinimumHeight(std::min<int>(420, 40 + 40 * int(info.columns.size())));
        contentLayout->addWidget(grid);
        cardLayout->addWidget(content);
        mappingLayout_->addWidget(card);
    }
}

// ---- import step ----

QWidget *OdbcImportScreen::buildImportStep() {
    auto *step = new QWidget;
    importLayout_ = new QVBoxLayout(step);
    importLayout_->setSpacing(10);
    replace_ = new QCheckBox(QStringLiteral("Replace existing data"));
    rowLimit_ = field(QString());
    rowLimit_->setText(QStringLiteral("0"));
    batchSize_ = field(QString());
    batchSize_->setText(QStringLiteral("10000"));
    return step;
}

std::optional<qint64> OdbcImportScreen::rowLimit() const {
    bool ok = false;
    const qint64 value = rowLimit_->text().trimmed().toLongLong(&ok);
    return ok && value >= 1 ? std::optional(value) : std::nullopt;
}

QList<QWidget *> OdbcImportScreen::importOptions() const { return {replace_, rowLimit_, batchSize_}; }

void OdbcImportScreen::refreshImport() {
    // The option widgets survive the rebuild; everything else is drawn anew.
    for (QWidget *keep : importOptions())
        keep->setParent(nullptr);
    while (QLayoutItem *item = importLayout_->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (importDone_ && importResult_) {
        auto *check = new QLabel;
        check->setPixmap(
            MaterialIcons::icon(QStringLiteral("check_circle"), ThemeHelper::getPrimaryColor()).pixmap(64, 64));
        check->setAlignment(Qt::AlignCenter);
        importLayout_->addWidget(check);
        auto *done = heading(QStringLiteral("Import complete"));
        done->setAlignment(Qt::AlignCenter);
        importLayout_->addWidget(done);
        auto *summary =
            new QLabel(QString::number(importResult_->tables.size()) + QStringLiteral(" table(s) imported, ") +
                       QString::number(importResult_->rowCount()) + QStringLiteral(" total rows."));
        summary->setAlignment(Qt::AlignCenter);
        importLayout_->addWidget(summary);
        auto *view = new QPushButton(QStringLiteral("View imported data"));
        view->setProperty("primary", true);
        connect(view, &QPushButton::clicked, this, [this] {
            returned_ = importResult_;
            disconnect();
            accept();
        });
        importLayout_->addWidget(view, 0, Qt::AlignCenter);
        return;
    }
    importLayout_->addWidget(heading(QStringLiteral("Import summary")));
    for (const QString &table : selected_) {
        auto *card = importCard();
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(14, 10, 14, 12);
        auto *nameRow = new QHBoxLayout;
        auto *icon = new QLabel;
        icon->setPixmap(
            MaterialIcons::icon(QStringLiteral("table_chart"), ThemeHelper::getSecondaryTextColor()).pixmap(18, 18));
        nameRow->addWidget(icon);
        auto *name = new QLabel(table);
        name->setFont(importMonospaceFont(13));
        nameRow->addWidget(name, 1);
        cardLayout->addLayout(nameRow);
        auto *importAs = new QLineEdit(destinationNames_.value(table));
        importAs->setEnabled(true);
        connect(importAs, &QLineEdit::textEdited, this,
                [this, table](const QString &text) { destinationNames_[table] = text; });
        cardLayout->addWidget(labelled(QStringLiteral("Import as"), importAs));
        cardLayout->addWidget(muted(QStringLiteral("Table name in your project")));
        cardLayout->addWidget(muted(formatRowCount(infos_.value(table).rowCount) + QStringLiteral(" rows est.")));
        importLayout_->addWidget(card);
        int skipped = 0;
        for (const OdbcSourceColumn &column : infos_.value(table).columns)
            skipped += column.isMapped() ? 0 : 1;
        if (skipped > 0) {
            auto *warning = new QLabel(QString::fromUtf8("⚠ ") + table + QStringLiteral(": ") +
                                       QString::number(skipped) + QStringLiteral(" skipped column(s)"));
            warning->setStyleSheet(QStringLiteral("color: %1;").arg(css(ThemeHelper::getErrorColor())));
            importLayout_->addWidget(warning);
        }
    }
    importLayout_->addWidget(heading(QStringLiteral("Import options")));
    replace_->setEnabled(!importing_);
    rowLimit_->setEnabled(!importing_);
    batchSize_->setEnabled(!importing_);
    importLayout_->addWidget(replace_);
    auto *options = new QWidget;
    auto *optionsLayout = new QHBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    optionsLayout->addWidget(labelled(QStringLiteral("Row limit (0 = all)"), rowLimit_));
    optionsLayout->addWidget(labelled(QStringLiteral("Batch size"), batchSize_));
    importLayout_->addWidget(options);
    if (progress_.isEmpty() && !importing_) {
        auto *start =
            new QPushButton(MaterialIcons::icon(QStringLiteral("play_arrow"), ThemeHelper::getOnPrimaryColor()),
                            QStringLiteral("Start import"));
        start->setProperty("primary", true);
        connect(start, &QPushButton::clicked, this, [this] { runImport(); });
        importLayout_->addWidget(start, 0, Qt::AlignLeft);
    }
    if (importing_) {
        auto *cancel = new QPushButton(QStringLiteral("Cancel import"));
        connect(cancel, &QPushButton::clicked, this, &OdbcImportScreen::cancelImport);
        importLayout_->addWidget(cancel, 0, Qt::AlignLeft);
    }
    progressBars_.clear();
    progressStatus_.clear();
    for (const Progress &entry : progress_) {
        auto *card = importCard();
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(14, 10, 14, 12);
        auto *title = new QLabel(entry.sourceTable + QString::fromUtf8(" → ") + entry.destinationTable);
        QFont semi = title->font();
        semi.setWeight(QFont::DemiBold);
        title->setFont(semi);
        cardLayout->addWidget(title);
        auto *bar = new QProgressBar;
        bar->setRange(0, 1000);
        bar->setTextVisible(false);
        cardLayout->addWidget(bar);
        auto *status = muted(QString());
        cardLayout->addWidget(status);
        progressBars_.append(bar);
        progressStatus_.append(status);
        showProgress(int(progressStatus_.size()) - 1);
        if (entry.error) {
            auto *error = new QLabel(*entry.error);
            error->setWordWrap(true);
            error->setStyleSheet(QStringLiteral("color: %1;").arg(css(ThemeHelper::getErrorColor())));
            cardLayout->addWidget(error);
            auto *retry = new QPushButton(QStringLiteral("Retry"));
            retry->setEnabled(!importing_);
            const QString source = entry.sourceTable;
            connect(retry, &QPushButton::clicked, this, [this, source] { runImport(source); });
            cardLayout->addWidget(retry, 0, Qt::AlignLeft);
        }
        importLayout_->addWidget(card);
    }
}

// One entry's bar and status line, updated in place so a progress report does not rebuild the step (the
// "Import as" fields keep their focus while a run goes on).
void OdbcImportScreen::showProgress(int index) {
    if (index < 0 || index >= progress_.size() || index >= progressBars_.size())
        return;
    const Progress &entry = progress_[index];
    double fraction = entry.running ? 0.15 : 0.0;
    if (entry.done)
        fraction = 1.0;
    else if (entry.totalRows && *entry.totalRows > 0)
        fraction = std::clamp(double(entry.rowsDone) / double(*entry.totalRows), 0.0, 1.0);
    progressBars_[index]->setValue(int(fraction * 1000));
    const qint64 elapsed = entry.running ? entry.timer.elapsed() : entry.elapsedMs;
    QString status = QString::number(entry.rowsDone);
    if (entry.totalRows)
        status += QStringLiteral(" / ") + QString::number(*entry.totalRows);
    status += QStringLiteral(" rows");
    if (elapsed > 0)
        status += QString::fromUtf8(" · ") +
                  QString::number(qRound64(double(entry.rowsDone) * 1000.0 / double(elapsed))) +
                  QStringLiteral(" rows/sec");
    if (entry.running || entry.done)
        status += QString::fromUtf8(" · ") + QString::number(elapsed / 1000) + QStringLiteral("s");
    progressStatus_[index]->setText(status);
}

OdbcImportConfig OdbcImportScreen::buildConfig(const QList<OdbcSourceColumn> &columns, const QString &tableName,
                                               const QString &sql, const QString &sourceTable) const {
    auto text = [](QLineEdit *edit) -> std::optional<QString> {
        const QString t = edit->text().trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    OdbcImportConfig config;
    config.version = 1;
    config.connectionMode = dsnMode_ ? QStringLiteral("dsn") : QStringLiteral("manual");
    config.driverName = selectedDriver_ ? selectedDriver_->name : QString();
    config.driverVersion = selectedDriver_ ? selectedDriver_->version : std::nullopt;
    if (selectedDsn_) {
        config.dsnName = selectedDsn_->name;
        config.dsnDriver = selectedDsn_->driver;
    }
    config.host = text(host_);
    config.port = text(port_);
    config.database = text(database_);
    config.uid = text(user_);
    config.secretName = secretName_;
    const QString typed = password_->text().trimmed();
    if (typed.contains(QLatin1String("{{")))
        config.passwordTemplate = typed; // a placeholder; a typed password is never stored
    config.dbqPath = databaseFile_;
    config.connectionStringDisplay = displayConnectionString();
    config.sourceTable = sourceTable;
    config.tableName = tableName;
    config.sourceSql = sql;
    config.rowLimit = rowLimit();
    for (const OdbcSourceColumn &column : columns) {
        if (!column.isMapped())
            continue;
        config.sourceColumns.append(column.sourceName);
        config.destinationColumns.append(column.destinationName.trimmed());
        config.sourceColumnTypes.append(column.sourceType);
        config.columnTypes.append(odbcImportTypeToDuckDb(column.typeKey, column.decimals));
    }
    return config;
}

QStringList OdbcImportScreen::importErrors() const {
    QStringList out;
    for (const Progress &entry : progress_)
        if (entry.error)
            out.append(*entry.error);
    return out;
}

void OdbcImportScreen::cancelImport() {
    if (cancel_)
        cancel_->store(true);
}

void OdbcImportScreen::runImport(const std::optional<QString> &singleTable) {
    if (importing_)
        return;
    const QStringList tables = singleTable ? QStringList{*singleTable} : selected_;
    if (tables.isEmpty())
        return;
    if (const std::optional<QString> duplicate = duplicateDestinationMessage()) {
        snack(*duplicate);
        return;
    }
    if (replace_->isChecked() && !singleTable && !confirmReplace())
        return;
    if (!connection_)
        return;
    if (!projectPath_.isEmpty()) {
        try {
            manager_.ensureOpen(DuckDbManager::normalizePath(projectPath_));
        } catch (const std::exception &error) {
            snack(QStringLiteral("Could not open the project: ") + QString::fromUtf8(error.what()));
            return;
        }
    }
    if (!manager_.isOpen()) {
        snack(QStringLiteral("No Zadidedir Ezadav project is currently open."));
        return;
    }
    importing_ = true;
    importDone_ = false;
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    progress_.clear();
    for (const QString &table : tables) {
        Progress entry;
        entry.sourceTable = table;
        entry.destinationTable = destinationTableName(table);
        entry.totalRows = infos_.value(table).rowCount;
        if (const std::optional<qint64> limit = rowLimit(); limit && entry.totalRows)
            entry.totalRows = std::min(*entry.totalRows, *limit);
        progress_.append(entry);
    }
    showStep(OdbcWizardStep::import);
    auto imported = std::make_shared<OdbcImportResult>();
    auto runOne = std::make_shared<std::function<void(int)>>();
    // It holds itself weakly: the step that runs next holds it, and the chain is freed once none does.
    *runOne = [this, imported, weakRunOne = std::weak_ptr(runOne)](int index) {
        const std::shared_ptr<std::function<void(int)>> runOne = weakRunOne.lock();
        if (index >= progress_.size()) {
            importing_ = false;
            bool all = true;
            for (const Progress &entry : progress_)
                all = all && entry.done;
            importDone_ = all;
            if (!imported->tables.isEmpty())
                importResult_ = *imported;
            showStep(OdbcWizardStep::import);
            emit importFinished();
            return;
        }
        Progress &entry = progress_[index];
        entry.running = true;
        entry.error.reset();
        entry.rowsDone = 0;
        entry.timer.start();
        refreshImport();
        QString sql;
        OdbcImportConfig config;
        OdbcLoadOptions options;
        try {
            const QList<OdbcSourceColumn> columns = infos_.value(entry.sourceTable).columns;
            sql = buildMappedSelectSql(columns, entry.sourceTable);
            const std::optional<qint64> limit = rowLimit();
            if (limit && selectedDriver_ &&
                odbcDriverTakesTop(dsnMode_ && selectedDsn_ ? selectedDsn_->driver : selectedDriver_->name))
                sql = QStringLiteral("SELECT TOP ") + QString::number(*limit) + QLatin1Char(' ') + sql.mid(7);
            config = buildConfig(columns, entry.destinationTable, sql, entry.sourceTable);
            for (const OdbcSourceColumn &column : columns)
                if (column.isMapped())
                    options.columnTypes.insert(column.destinationName.trimmed().toLower(),
                                               odbcImportTypeToDuckDb(column.typeKey, column.decimals));
            options.maxRows = limit.value_or(0);
        } catch (const std::exception &error) {
            entry.running = false;
            entry.elapsedMs = entry.timer.elapsed();
            entry.error = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
            QTimer::singleShot(0, this, [runOne, index] { (*runOne)(index + 1); });
            return;
        }
        options.replaceExisting = replace_->isChecked();
        options.cancelled = cancel_.get();
        QPointer<OdbcImportScreen> self(this);
        options.onProgress = [self, index](qint64 rows) {
            QMetaObject::invokeMethod(
                qApp,
                [self, index, rows] {
                    if (self && index < self->progress_.size() && self->progress_[index].running) {
                        self->progress_[index].rowsDone = rows;
                        self->showProgress(index);
                    }
                },
                Qt::QueuedConnection);
        };
        runInBackground<OdbcImportResult>(
            this,
            [manager = manager_.share(), connection = connection_, sql, config, options, cancel = cancel_] {
                return importOdbcQueryToDuckDb(*manager, *connection, sql, config.tableName, config, options);
            },
            [this, index, imported, runOne](std::optional<OdbcImportResult> result, const QString &error) {
                Progress &e = progress_[index];
                e.running = false;
                e.elapsedMs = e.timer.elapsed();
                if (result) {
                    e.done = true;
                    e.rowsDone = result->rowCount();
                    imported->tables.append(result->tables);
                } else {
                    e.error = cancel_ && cancel_->load() ? QStringLiteral("Import cancelled. No table was created.")
                                                         : redactSecrets(error);
                }
                // A cancel stops the run: the tables after this one are left unstarted.
                const bool stop = cancel_ && cancel_->load();
                (*runOne)(stop ? int(progress_.size()) : index + 1);
            });
    };
    (*runOne)(0);
}

std::optional<OdbcImportResult> openOdbcImportWizard(QWidget *parent, DuckDbManager &manager,
                                                     const QString &projectPath) {
    OdbcImportScreen screen(manager, projectPath, parent);
    screen.exec();
    return screen.returnedResult();
}

std::optional<OdbcImportResult> openOdbcWizardForAddTable(QWidget *view, const ImportWizardContext &context) {
    if (!context.manager)
        return std::nullopt;
    QPointer<QWidget> guard(view);
    std::optional<OdbcImportResult> result = openOdbcImportWizard(view, *context.manager, context.projectPath);
    if (!result || !guard)
        return result;
    if (context.reloadTables)
        context.reloadTables(result->tableName());
    Notice::show(view, odbcImportedNotice(*result), ThemeHelper::getSuccessColor());
    return result;
}

} // namespace kto
