/*
 * Runs the ODBC import wizard as one dialog with three pages: loading, failed and the wizard
 * itself. A background bootstrap fills the drivers and data sources, then showStep becomes the one
 * place that switches steps and brings the indicator, buttons and errors in line. The steps work
 * on the same `state_` by reference, so what one step stores is what the next reads. Next goes
 * through a check for each step, and closing goes through reject, while "View imported data"
 * accepts the dialog and leaves a result for the caller.
 */
#include "wizards/odbc_import_screen.h"
#include "text/count_text.h"

#include "importers/odbc/odbc_discovery.h"
#include "secrets/import_secrets_manager_link.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/import_wizard_launcher.h"
#include "wizards/odbc/odbc_driver_step.h"
#include "wizards/odbc/odbc_wizard_step_indicator.h"
#include "wizards/odbc/odbc_wizard_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

// The values are indexes into `pages_`, so the constructor must add the pages in this order.
enum Page { loadingPage, failedPage, wizardPage };

// A step scrolls on its own, over the page's canvas.
QScrollArea *scrolling(QWidget *step) {
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false); // the page's canvas shows through
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *holder = new QWidget;
    // The style sheet selects by this name, so the transparent background applies to the holder
    // and is not passed on to the widgets of the step.
    holder->setObjectName(QStringLiteral("kto_odbc_step"));
    holder->setStyleSheet(QStringLiteral("QWidget#kto_odbc_step { background: transparent; }"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(24, 16, 24, 16);
    holderLayout->addWidget(step);
    // Takes up the spare height, so a short step stays at the top.
    holderLayout->addStretch();
    scroll->setWidget(holder);
    return scroll;
}

} // namespace

QString odbcImportedNotice(const OdbcImportResult &result) {
    const QString unread = odbcUnreadValuesText(result);
    // The separator is added only when there is something to report, so a complete import ends at
    // the parenthesis.
    const QString after = unread.isEmpty() ? QString() : QStringLiteral(". ") + unread;
    if (result.tables.size() == 1)
        return QStringLiteral("Imported \"") + result.tableName() + QStringLiteral("\" (") +
               rowsText(result.rowCount()) + QStringLiteral(")") + after;
    // Both word forms carry the closing parenthesis, which is why none is appended after them.
    return QStringLiteral("Imported ") + QString::number(result.tables.size()) + QStringLiteral(" tables (") +
           QString::number(result.rowCount()) +
           countedWord(result.rowCount(), QStringLiteral(" total row)"), QStringLiteral(" total rows)")) + after;
}

OdbcImportScreen::OdbcImportScreen(DuckDbManager &manager, const QString &projectPath, QWidget *parent)
    : QDialog(parent), state_(manager, projectPath.trimmed()) {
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
        // Selecting by object name keeps the rule off dialogs opened as children of this one, such
        // as the discard question.
        setStyleSheet(
            QStringLiteral("QDialog#%1 { background: %2; }").arg(objectName(), cssColor(theme.scheme.surface)));
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildLoadingPage());
    pages_->addWidget(buildFailedPage());
    pages_->addWidget(buildWizardPage());
    layout->addWidget(pages_, 1);
    // Runs once the event loop turns, so the caller can connect to bootstrapFinished first; with
    // `this` as context the call is dropped if the dialog is gone by then.
    QTimer::singleShot(0, this, &OdbcImportScreen::bootstrap);
}

OdbcImportScreen::~OdbcImportScreen() {
    // The steps are child widgets that the base class destructor deletes later, so importStep_ is
    // still alive here.
    importStep_->cancelImport();
    // The connection closes when the last job holding it ends.
    state_.connection.reset();
}

QFrame *OdbcImportScreen::buildTitleBar() {
    const AppTheme &theme = AppTheme::current();
    auto *titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("kto_import_title"));
    titleBar->setStyleSheet(QStringLiteral("QFrame#kto_import_title { background: %1; border-bottom: 1px solid %2; }")
                                .arg(odbcCss(theme.appBarBackground), odbcCss(theme.scheme.outlineVariant)));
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
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(odbcCss(withOpacity(theme.appBarForeground, 0.75))));
    titles->addWidget(subtitle);
    titleLayout->addLayout(titles, 1);
    // The path was trimmed on construction, so one made of blanks counts as no project and gets no
    // link.
    if (!state_.projectPath.isEmpty()) {
        // The title bar is built before the steps, so connectionStep_ is still null here; the
        // lambda reads the member when it is called, by which time buildSteps has set it. Raising
        // the counter hands the step a new revision on each call.
        auto *link = new ImportSecretsManagerLink(
            state_.projectPath, [this] { connectionStep_->setSecretListRevision(++secretRevision_); }, true, titleBar);
        link->setForegroundColor(theme.appBarForeground);
        titleLayout->addWidget(link);
    }
    return titleBar;
}

QWidget *OdbcImportScreen::buildLoadingPage() {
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
    return loading;
}

QWidget *OdbcImportScreen::buildFailedPage() {
    auto *failed = new QWidget;
    auto *failedLayout = new QVBoxLayout(failed);
    failedLayout->addStretch();
    auto *failedTitle = odbcHeading(QStringLiteral("Could not load ODBC"));
    failedTitle->setAlignment(Qt::AlignCenter);
    failedLayout->addWidget(failedTitle);
    bootstrapError_ = new QLabel;
    bootstrapError_->setWordWrap(true);
    bootstrapError_->setAlignment(Qt::AlignCenter);
    // Lets the user select the error and copy it.
    bootstrapError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failedLayout->addWidget(bootstrapError_);
    auto *retry = new QPushButton(MaterialIcons::icon(QStringLiteral("refresh"), ThemeHelper::getOnPrimaryColor()),
                                  QStringLiteral("Retry"));
    // Retry repeats the whole bootstrap, which goes back to the loading page first.
    connect(retry, &QPushButton::clicked, this, &OdbcImportScreen::bootstrap);
    failedLayout->addWidget(retry, 0, Qt::AlignCenter);
    failedLayout->addStretch();
    return failed;
}

QWidget *OdbcImportScreen::buildWizardPage() {
    auto *wizard = new QWidget;
    auto *wizardLayout = new QVBoxLayout(wizard);
    wizardLayout->setContentsMargins(0, 0, 0, 0);
    wizardLayout->setSpacing(0);
    indicator_ = new OdbcWizardStepIndicator;
    wizardLayout->addWidget(indicator_);
    // Creates `steps_`, so it has to run before `steps_` is added to the layout below.
    buildSteps();
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(odbcCss(AppTheme::current().scheme.outlineVariant)));
    wizardLayout->addWidget(line);
    wizardLayout->addWidget(steps_, 1);
    wizardLayout->addWidget(buildFooter());
    return wizard;
}

// The steps in the order of OdbcWizardStep, each on a page of `steps_`.
void OdbcImportScreen::buildSteps() {
    driverStep_ = new OdbcDriverStep(state_);
    connectionStep_ = new OdbcConnectionStep(state_);
    tablesStep_ = new OdbcTableSelectionStep(state_);
    mappingStep_ = new OdbcColumnMappingStep(state_);
    // Takes the connection step by reference, so that one must be created first.
    importStep_ = new OdbcImportStep(state_, *connectionStep_);
    // Signal to signal: the dialog emits its own signal of the same name, so users of the screen
    // need not know the steps.
    connect(connectionStep_, &OdbcConnectionStep::testFinished, this, &OdbcImportScreen::testFinished);
    connect(tablesStep_, &OdbcTableSelectionStep::tablesListed, this, &OdbcImportScreen::tablesListed);
    connect(mappingStep_, &OdbcColumnMappingStep::mappingLoaded, this, &OdbcImportScreen::mappingLoaded);
    // Showing the import step again is how Back is disabled when a run starts and enabled when it
    // ends.
    connect(importStep_, &OdbcImportStep::runStateChanged, this, [this] { showStep(OdbcWizardStep::import); });
    connect(importStep_, &OdbcImportStep::importFinished, this, &OdbcImportScreen::importFinished);
    connect(importStep_, &OdbcImportStep::viewImportedData, this, &OdbcImportScreen::viewImportedData);
    steps_ = new QStackedWidget;
    // showStep uses the enum value as page index, so this list must keep the order of
    // OdbcWizardStep.
    for (QWidget *step :
         std::initializer_list<QWidget *>{driverStep_, connectionStep_, tablesStep_, mappingStep_, importStep_})
        steps_->addWidget(scrolling(step));
}

QFrame *OdbcImportScreen::buildFooter() {
    auto *footer = new QFrame;
    footer->setObjectName(QStringLiteral("kto_odbc_footer"));
    footer->setStyleSheet(QStringLiteral("QFrame#kto_odbc_footer { border-top: 1px solid %1; }")
                              .arg(odbcCss(AppTheme::current().scheme.outlineVariant)));
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 10, 16, 10);
    back_ = new QPushButton(MaterialIcons::icon(QStringLiteral("arrow_back"), ThemeHelper::getOnPrimaryColor()),
                            QStringLiteral("Back"));
    connect(back_, &QPushButton::clicked, this, &OdbcImportScreen::goBack);
    footerLayout->addWidget(back_);
    footerLayout->addStretch();
    next_ = new QPushButton(QStringLiteral("Next"));
    // Enter presses Next.
    next_->setDefault(true);
    next_->setProperty("primary", true);
    connect(next_, &QPushButton::clicked, this, &OdbcImportScreen::goNext);
    footerLayout->addWidget(next_);
    return footer;
}

// Loads the ODBC engine and lists drivers and data sources in the background, then shows either
// the wizard or the error. Both outcomes emit bootstrapFinished, so a waiting caller must not take
// it as success.
void OdbcImportScreen::bootstrap() {
    pages_->setCurrentIndex(loadingPage);
    runInBackground<std::pair<QList<WindowsOdbcDriver>, QList<WindowsOdbcDsn>>>(
        this,
        [] {
            // Comes before the two listings; the worker touches no member of the dialog, and the
            // results reach `state_` only in the callback below.
            ensureOdbcEngineLibrary();
            return std::pair{listWindowsOdbcDrivers(), listWindowsOdbcDsns()};
        },
        [this](auto found, const QString &error) {
            if (!found) {
                bootstrapError_->setText(error);
                pages_->setCurrentIndex(failedPage);
                emit bootstrapFinished();
                return;
            }
            state_.drivers = found->first;
            state_.dsns = found->second;
            // Preselecting a driver also makes hasProgress true, so from here on closing the
            // wizard asks first, even before the user has chosen anything.
            state_.selectedDriver = state_.drivers.isEmpty() ? std::nullopt : std::optional(state_.drivers.first());
            pages_->setCurrentIndex(wizardPage);
            showStep(OdbcWizardStep::driver);
            emit bootstrapFinished();
        });
}

// Makes the window match `step`. It is also called for the step already shown, to refresh it, so
// it must not assume that the step changed.
void OdbcImportScreen::showStep(OdbcWizardStep step) {
    state_.step = step;
    // Only ever rises: going back from mapping to connection leaves it at mapping, and the
    // indicator keeps those steps coloured.
    if (state_.furthest < step)
        state_.furthest = step;
    steps_->setCurrentIndex(int(step));
    back_->setVisible(step != OdbcWizardStep::driver);
    next_->setVisible(step != OdbcWizardStep::import);
    next_->setText(step == OdbcWizardStep::mapping ? QStringLiteral("Continue") : QStringLiteral("Next"));
    // While an import runs the user can move neither way; goBack repeats this test because it can
    // also be called directly.
    back_->setEnabled(!importStep_->importing());
    next_->setEnabled(!importStep_->importing());
    indicator_->showSteps(state_.step, state_.furthest);
    state_.errors.show();
    // Only the step coming into view is refreshed, as earlier steps may have changed the shared
    // state since it was last shown.
    switch (step) {
    case OdbcWizardStep::driver: driverStep_->refresh(); break;
    case OdbcWizardStep::connection: connectionStep_->refresh(); break;
    case OdbcWizardStep::selectTables: tablesStep_->refresh(); break;
    case OdbcWizardStep::mapping: mappingStep_->refresh(); break;
    case OdbcWizardStep::import: importStep_->refresh(); break;
    }
}

// A move forward starts without the errors of the step left.
void OdbcImportScreen::moveTo(OdbcWizardStep step) {
    state_.errors.clear();
    showStep(step);
}

// Next tests the requirements of the step shown, and moves on only when they hold.
void OdbcImportScreen::goNext() {
    switch (state_.step) {
    case OdbcWizardStep::driver: leaveDriverStep(); return;
    case OdbcWizardStep::connection: leaveConnectionStep(); return;
    case OdbcWizardStep::selectTables: leaveTablesStep(); return;
    case OdbcWizardStep::mapping: leaveMappingStep(); return;
    // Next is hidden on the last step, but goNext is public and may still be called there; it then
    // does nothing.
    case OdbcWizardStep::import: return;
    }
}

// The DSN is chosen anew from the driver each time: the first data source that uses it.
void OdbcImportScreen::leaveDriverStep() {
    if (!state_.selectedDriver) {
        state_.errors.set(QStringLiteral("driver"), QStringLiteral("Select a driver."));
        return;
    }
    const QList<WindowsOdbcDsn> matching = dsnsMatchingDriver(state_.dsns, state_.selectedDriver);
    // Without a match the wizard still moves on, with no data source selected. With data sources A
    // and B both using the driver, A is taken, even if B was picked on an earlier visit.
    state_.selectedDsn = matching.isEmpty() ? std::nullopt : std::optional(matching.first());
    moveTo(OdbcWizardStep::connection);
}

void OdbcImportScreen::leaveConnectionStep() {
    // A successful test alone is not enough: the later steps use the connection it opened, so that
    // must still be held.
    if (state_.test && state_.test->ok && state_.connection) {
        moveTo(OdbcWizardStep::selectTables);
        // Started after the move, so the table step is already in view while its list loads; it
        // runs again each time the user passes here.
        tablesStep_->loadTables();
    } else {
        state_.errors.set(QStringLiteral("test"), QStringLiteral("Test the connection before continuing."));
    }
}

void OdbcImportScreen::leaveTablesStep() {
    if (state_.selected.isEmpty()) {
        state_.errors.set(QStringLiteral("tables"), QStringLiteral("Select at least one table."));
        return;
    }
    // Gives each selected table a destination name before the mapping step is shown; names from an
    // earlier visit stay.
    for (const QString &table : state_.selected)
        state_.ensureDestinationName(table);
    moveTo(OdbcWizardStep::mapping);
    mappingStep_->loadMapping();
}

void OdbcImportScreen::leaveMappingStep() {
    // Checked on leaving, since edits in the mapping step can create or remove a clash. Only
    // selected tables count, so the name of a deselected one blocks nothing.
    if (const std::optional<QString> duplicate = state_.duplicateDestinationMessage()) {
        state_.errors.set(QStringLiteral("destNames"), duplicate);
        return;
    }
    moveTo(OdbcWizardStep::import);
}

void OdbcImportScreen::goBack() {
    // On the first step the subtraction below would give -1, which is no step.
    if (state_.step == OdbcWizardStep::driver || importStep_->importing())
        return;
    // Uses showStep and not moveTo, so errors already set are not cleared by going back. From
    // mapping (3) this leads to selectTables (2).
    showStep(OdbcWizardStep(int(state_.step) - 1));
}

// Returns true when the window may close: there is nothing to lose, or the user chose to copy or
// discard.
bool OdbcImportScreen::confirmDiscard() {
    if (!state_.hasProgress())
        return true;
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Discard ODBC import?"));
    box.setText(QStringLiteral("Discard ODBC import?"));
    box.setInformativeText(QStringLiteral(
        "You have unsaved connection settings. Copy the connection string to reuse later, or discard and close."));
    QPushButton *stay = box.addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
    // The doubled ampersand shows as a single one; one alone would mark a keyboard shortcut.
    QPushButton *copy = box.addButton(QStringLiteral("Copy connection && close"), QMessageBox::ActionRole);
    QPushButton *discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(stay);
    box.exec();
    if (box.clickedButton() == copy) {
        // Must happen before the dialog closes, as the text comes from the connection step.
        QApplication::clipboard()->setText(displayConnectionString());
        return true;
    }
    // Stay and dismissing the box with Escape both end here as false, so the wizard remains open.
    return box.clickedButton() == discard;
}

// QDialog sends both Escape and the window's close button through reject, so this one override
// guards those ways out.
void OdbcImportScreen::reject() {
    if (importStep_->importing()) {
        // Leaving mid-table would leave the run's outcome unseen; Cancel stops it between blocks.
        odbcErrorNotice(this, QStringLiteral("An import is running: press \"Cancel import\" first."));
        return;
    }
    // On the loading and failed pages no wizard input is at stake, so they close without a
    // question.
    if (pages_->currentIndex() == wizardPage && !confirmDiscard())
        return;
    state_.connection.reset(); // the last holder disconnects
    QDialog::reject();
}

void OdbcImportScreen::viewImportedData() {
    // Copied into the dialog's own member, which is the only thing that tells the caller of an
    // import; a wizard left through reject returns none, even if tables were imported. Calling
    // accept also skips the discard question.
    returned_ = importStep_->importResult();
    state_.connection.reset();
    accept();
}

std::optional<OdbcImportResult> openOdbcImportWizard(QWidget *parent, DuckDbManager &manager,
                                                     const QString &projectPath) {
    OdbcImportScreen screen(manager, projectPath, parent);
    // Blocks in a nested event loop until the dialog closes. The result is then copied out before
    // the local screen is destroyed.
    screen.exec();
    return screen.returnedResult();
}

std::optional<OdbcImportResult> openOdbcWizardForAddTable(QWidget *view, const ImportWizardContext &context) {
    if (!context.manager)
        return std::nullopt;
    // The view may be deleted while the wizard's nested event loop runs. In that case the result
    // is still returned, but neither the reload nor the notice is attempted.
    QPointer<QWidget> guard(view);
    std::optional<OdbcImportResult> result = openOdbcImportWizard(view, *context.manager, context.projectPath);
    if (!result || !guard)
        return result;
    if (context.reloadTables)
        context.reloadTables(result->tableName());
    // One unread value is enough to switch the notice from the success colour to the warning
    // colour and to the larger of the two final values.
    const bool lost = result->unreadValues() > 0;
    Notice::show(view, odbcImportedNotice(*result),
                 lost ? ThemeHelper::getWarningColor() : ThemeHelper::getSuccessColor(), lost ? 6000 : 4000);
    return result;
}

} // namespace kto
