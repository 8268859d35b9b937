/*
 * Shows another project's items in sections and copies the picked ones into the target by one of
 * two routes, chosen by the kind of target. The Korvel route waits in the progress runner's nested
 * event loop and then lets finishImportRun() close the dialog. The ACL route hands the copy to a
 * background task and does the closing and reporting in its completion callback. Both lock the
 * controls for the run and unlock them afterwards, and a run that ends without a usable result
 * leaves the dialog open. The counts go to the caller's callback after the dialog has been
 * accepted.
 */
#include "project_transfer/import_from_project_dialog.h"

#include "project_transfer/acl_project_copy.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer/import_progress_dialog.h"
#include "project_transfer/selection_sections.h"
#include "project_transfer/transfer_notice.h"
#include "theme/app_theme.h"
#include "widgets/background_task.h"
#include "widgets/file_dialogs.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

namespace kto {

namespace {

// Each name fills the first two fields of its item and the third stays empty. The order of the
// names is kept, and an empty list gives an empty section list.
QList<SelectionSections::Item> itemsOf(const QStringList &names) {
    QList<SelectionSections::Item> items;
    for (const QString &name : names)
        items.append({name, name, {}});
    return items;
}

QFrame *divider() {
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

void ImportFromProjectDialog::showFor(QWidget *parent, const QString &targetAclPath,
                                      const ImportCompleteCallback &onImportComplete) {
    const QString source = FileDialogs::openFileName(parent, QStringLiteral("Select ACL Project to Import From"),
                                                     QFileInfo(targetAclPath).absolutePath(),
                                                     QStringLiteral("ACL projects (*.ACL *.acl)"));
    if (source.isEmpty())
        return;
    // Scripts, flows and sourceIsKto keep their defaults, so the other two sections get no items
    // and no secrets box is created.
    ProjectImportOffer offer;
    offer.sourcePath = source;
    offer.tables = ImportFromKtoHelper::importableAclTableNames(source);
    offer.tablesOnly = true;
    if (offer.tables.isEmpty()) {
        transferNotice(parent, QStringLiteral("No importable tables found in the selected project"),
                       NoticeTone::warning);
        return;
    }
    // The manager may be null here: with targetIsKto false, importSelected() does not take the
    // route that dereferences it.
    ImportFromProjectDialog dialog(nullptr, targetAclPath, false, offer, onImportComplete, parent);
    dialog.exec();
}

void ImportFromProjectDialog::showWithSource(QWidget *parent, DuckDbManager &manager, const QString &targetPath,
                                             const ProjectImportOffer &offer,
                                             const ImportCompleteCallback &onImportComplete) {
    // One non-empty list is enough to open the dialog; an offer with three scripts and no tables
    // or flows still shows.
    if (offer.tables.isEmpty() && offer.scripts.isEmpty() && offer.flows.isEmpty()) {
        transferNotice(parent, QStringLiteral("No importable items found in the selected project"),
                       NoticeTone::warning);
        return;
    }
    ImportFromProjectDialog dialog(&manager, targetPath, true, offer, onImportComplete, parent);
    dialog.exec();
}

// A Korvel target needs a non-null manager, since importIntoKto() dereferences it without a check.
// The offer is copied into the dialog, as its source path and kind are needed again when the
// import starts.
ImportFromProjectDialog::ImportFromProjectDialog(DuckDbManager *manager, const QString &targetPath, bool targetIsKto,
                                                 const ProjectImportOffer &offer,
                                                 ImportCompleteCallback onImportComplete, QWidget *parent)
    : QDialog(parent), manager_(manager), targetPath_(targetPath), targetIsKto_(targetIsKto), offer_(offer),
      onImportComplete_(std::move(onImportComplete)) {
    setObjectName(QStringLiteral("importFromProjectDialog"));
    setWindowTitle(offer.tablesOnly ? QStringLiteral("Import Tables from Another Project")
                                    : QStringLiteral("Import from Another Project"));
    resize(600, 600);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(windowTitle());
    title->setFont(AppTheme::font(TextRole::headlineSmall));
    layout->addWidget(title);
    // The file name: the last segment at either separator.
    const QString fileName =
        QString(offer.sourcePath).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    // For `C:\data\Sales.acl` this shows `Sales.acl`. QFileInfo would not split at the backslash
    // on a platform other than Windows.
    layout->addWidget(new QLabel(QStringLiteral("Source: ") + fileName));
    layout->addWidget(divider());
    sections_ = new SelectionSections(false);
    // The prefixes `table:`, `script:` and `flow:` are the keys with which importSelected() reads
    // the choice back, so both places must use the same strings.
    sections_->addSection(QStringLiteral("table:"), QStringLiteral("Tables"), QStringLiteral("table_chart"),
                          itemsOf(offer.tables));
    sections_->addSection(QStringLiteral("script:"), QStringLiteral("Scripts"), QStringLiteral("code"),
                          itemsOf(offer.scripts));
    sections_->addSection(QStringLiteral("flow:"), QStringLiteral("Flows"), QStringLiteral("account_tree"),
                          itemsOf(offer.flows));
    sections_->finish();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(sections_);
    layout->addWidget(scroll, 1);
    // Secrets can be copied only between two Korvel projects, and only scripts and flows use them.
    // In other cases, such as an ACL source or an offer of tables alone, copySecrets_ stays null,
    // and code that uses it has to check for that.
    if (targetIsKto && offer.sourceIsKto && (!offer.scripts.isEmpty() || !offer.flows.isEmpty())) {
        copySecrets_ = new QCheckBox(QStringLiteral("Also copy the stored secrets these scripts and flows use"));
        copySecrets_->setObjectName(QStringLiteral("copySecretsBox"));
        copySecrets_->setToolTip(QStringLiteral("Secrets encrypted under another user's key will need to be "
                                                "entered again in the Secrets Manager."));
        layout->addWidget(copySecrets_);
    }
    layout->addWidget(divider());
    const ImportDialogButtons buttons =
        addImportDialogButtons(layout, QStringLiteral("Import selected items"), QStringLiteral("importSelectedButton"),
                               QStringLiteral("importCancelButton"));
    cancel_ = buttons.cancel;
    import_ = buttons.import;
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(import_, &QPushButton::clicked, this, &ImportFromProjectDialog::importSelected);
}

// Locks or unlocks the controls around a run. The import button does not follow the selection: it
// is enabled even with nothing picked, which is why importSelected() tests for an empty choice
// itself.
void ImportFromProjectDialog::setImporting(bool importing) {
    sections_->setItemsEnabled(!importing);
    cancel_->setEnabled(!importing);
    import_->setEnabled(!importing);
    import_->setText(importing ? QStringLiteral("Importing") + QChar(0x2026) : QStringLiteral("Import selected items"));
    if (copySecrets_)
        copySecrets_->setEnabled(!importing);
}

// Reads the choice per section and passes it to the route for the target. With nothing picked, a
// notice appears and the dialog stays open and unlocked.
void ImportFromProjectDialog::importSelected() {
    const QStringList tables = sections_->selected(QStringLiteral("table:"));
    const QStringList scripts = sections_->selected(QStringLiteral("script:"));
    const QStringList flows = sections_->selected(QStringLiteral("flow:"));
    if (tables.isEmpty() && scripts.isEmpty() && flows.isEmpty()) {
        transferNotice(this, QStringLiteral("Please select at least one item to import"), NoticeTone::warning);
        return;
    }
    if (targetIsKto_)
        importIntoKto(tables, scripts, flows);
    else
        importIntoAcl(tables, scripts, flows);
}

void ImportFromProjectDialog::importIntoKto(const QStringList &tables, const QStringList &scripts,
                                            const QStringList &flows) {
    setImporting(true);
    // Shared between the work, which fills it on the worker thread, and this method, which reads
    // it after the runner has returned.
    auto result = std::make_shared<ProjectImportResult>();
    ProjectImportRequest request;
    request.sourcePath = offer_.sourcePath;
    request.targetPath = targetPath_;
    request.tables = tables;
    request.scripts = scripts;
    request.flows = flows;
    // Without a checkbox this is false; the null test must come before isChecked().
    request.copySecrets = copySecrets_ && copySecrets_->isChecked();
    DuckDbManager &manager = *manager_;
    // Copied into a local, like the manager reference, so that the work captures plain values and
    // not `this`.
    const bool fromKto = offer_.sourceIsKto;
    const ImportRunOutcome outcome = runImportWithProgress(
        this, fromKto ? QStringLiteral("Importing from Korvel project") : QStringLiteral("Importing from ACL project"),
        ImportCancelWording::project, manager,
        [&manager, request, result, fromKto](const AclImportCancelToken &token,
                                             const AclImportProgressCallback &progress) mutable {
            // Read at the start of each run and not when the dialog opens. Tables that an earlier,
            // cancelled run left in the target are therefore in the list when the user tries
            // again.
            request.presentTables = ImportFromKtoHelper::loadTableNames(manager, request.targetPath);
            request.presentScripts = ImportFromKtoHelper::loadScriptNames(manager, request.targetPath);
            request.presentFlows = ImportFromKtoHelper::loadFlowNames(manager, request.targetPath);
            // The request only points at the token, so it must not be used after the work has
            // returned.
            request.cancelToken = &token;
            request.onProgress = progress;
            *result = fromKto ? ImportFromKtoHelper::importFromKtoToKto(manager, request)
                              : ImportFromKtoHelper::importFromAclToKto(manager, request);
        });
    // Must precede finishImportRun(), which keeps the dialog open after a cancel or an error; the
    // controls would otherwise stay locked.
    setImporting(false);
    if (finishImportRun(this, outcome, QStringLiteral("Import error: "), result->problems, result->unreadableNotes) &&
        onImportComplete_)
        onImportComplete_(result->tables, result->scripts, result->flows);
}

void ImportFromProjectDialog::importIntoAcl(const QStringList &tables, const QStringList &scripts,
                                            const QStringList &flows) {
    setImporting(true);
    // Local copies for the [=] capture: naming offer_ or targetPath_ in the work would capture
    // `this` and make it read the dialog's members.
    const QString source = offer_.sourcePath, target = targetPath_;
    runInBackground<AclProjectCopy::Result>(
        this, [=] { return AclProjectCopy::run(source, target, tables, scripts, flows); },
        [this](std::optional<AclProjectCopy::Result> result, const QString &error) {
            setImporting(false);
            // No result means that the run as a whole failed. Errors of single items arrive in
            // result->errors instead and do not keep the dialog open.
            if (!result) {
                transferNotice(this, QStringLiteral("Error during import: ") + error, NoticeTone::error);
                return;
            }
            // Taken before accept(): the notices below belong to the parent, because this dialog
            // is closing.
            QWidget *anchor = parentWidget();
            accept();
            const QStringList &errors = result->errors;
            // The sum decides between a warning and an error. Two tables and one script give 3, so
            // one failed flow is a warning; with 0 imported the same failure is reported as a
            // failed import. A single error follows the prefix on its line, while several start on
            // a new line.
            const int imported = result->tables + result->scripts + result->flows;
            // Every item that failed, each with its reason.
            if (!errors.isEmpty() && imported > 0)
                transferNotice(anchor,
                               QStringLiteral("Some items failed to import:\n") + errors.join(QLatin1Char('\n')),
                               NoticeTone::warning, 0);
            else if (!errors.isEmpty())
                transferNotice(
                    anchor,
                    QStringLiteral("Import failed: ") +
                        (errors.size() == 1 ? errors.first() : QLatin1Char('\n') + errors.join(QLatin1Char('\n'))),
                    NoticeTone::error, 0);
            // Also called when all items failed, so the callback has to cope with three zeros.
            if (onImportComplete_)
                onImportComplete_(result->tables, result->scripts, result->flows);
        });
}

} // namespace kto
