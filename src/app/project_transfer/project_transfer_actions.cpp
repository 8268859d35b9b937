/*
 * Opens the dialog for each project import and for the export. The Korvel routes first require an
 * open project path. The project file imports then ask for a source file, gather its item names
 * into a ProjectImportOffer and show it with the callback from completeKtoImport. With
 * context.quindle false, tables are copied into the open ACL project instead, through a dialog of
 * its own. Completion callbacks hold a copy of the context, so they may run after the entry point
 * has returned, but the manager it points to must still exist. Korvel routes dereference
 * context.manager, so it must be set.
 */
#include "project_transfer/project_transfer_actions.h"

#include "acl/acl_project_parser.h"
#include "project/duckdb_manager.h"
#include "project_transfer/export_kto_project_dialog.h"
#include "project_transfer/import_from_arbutus_dialog.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer/import_from_project_dialog.h"
#include "project_transfer/transfer_notice.h"
#include "secrets/secrets_repository.h"
#include "widgets/file_dialogs.h"

#include <QFileInfo>
#include <QPointer>

namespace kto {

namespace {

// Tells whether a Korvel project is open and shows the warning itself when none is, so callers
// just return on false. A path of blanks counts as none.
bool requireKtoProject(QWidget *page, const ProjectTransferContext &context) {
    if (!context.ktoProjectPath.trimmed().isEmpty())
        return true;
    transferNotice(page, QStringLiteral("No Korvel project is currently open"), NoticeTone::warning);
    return false;
}

// After an import into the Korvel project: the lists, the secrets check (copied values may need
// re-entry), then the summary.
ImportCompleteCallback completeKtoImport(QWidget *page, const ProjectTransferContext &context) {
    // Becomes null once the page is destroyed, which a plain pointer captured by the callback
    // could not show.
    QPointer<QWidget> guard(page);
    return [guard, context](int tables, int scripts, int flows) {
        if (context.reloadAfterImport)
            context.reloadAfterImport();
        // The notices and the summary below belong to the page, so nothing more is done once it is
        // gone.
        if (!guard)
            return;
        // Tables alone skip the check: counts of 5, 0, 0 go straight to the summary, while 0, 1, 0
        // run it first.
        if (scripts + flows > 0) {
            try {
                SecretsImportValidator::validateOnProjectOpen(
                    *context.manager, context.ktoProjectPath, [guard](const QString &text) {
                        // Tested again because the page may have gone by the time this callback
                        // runs. The notice stays 6 seconds instead of the default 4.
                        if (guard)
                            transferNotice(guard, text, NoticeTone::warning, 6);
                    });
            } catch (const std::exception &error) {
                // The import is already done here, so a failed check ends as a notice and the
                // summary still follows.
                transferNotice(guard, secretsErrorText(error), NoticeTone::warning);
            }
        }
        if (guard && context.showImportComplete)
            context.showImportComplete(tables, scripts, flows);
    };
}

// Reads the names with the ACL parser. With tablesOnly set, scripts and flows are not read and
// their lists are left as they were.
void offerAclSource(QWidget *page, const ProjectTransferContext &context, const QString &source, bool tablesOnly) {
    ProjectImportOffer offer;
    offer.sourcePath = source;
    offer.tables = ImportFromKtoHelper::importableAclTableNames(source);
    if (!tablesOnly) {
        offer.scripts = AclProjectParser::getScriptNames(source);
        // Drops exact, case-sensitive matches of this name from what the user can pick. A list
        // without it is unchanged.
        offer.scripts.removeAll(QStringLiteral("TamsorScript"));
        offer.flows = AclProjectParser::getFlowNames(source);
    }
    offer.tablesOnly = tablesOnly;
    ImportFromProjectDialog::showWithSource(page, *context.manager, context.ktoProjectPath, offer,
                                            completeKtoImport(page, context));
}

// The counterpart of offerAclSource for a .kto source: the names are read through the manager, and
// sourceIsKto marks the offer so the dialog can tell the two kinds apart.
void offerKtoSource(QWidget *page, const ProjectTransferContext &context, const QString &source, bool tablesOnly) {
    ProjectImportOffer offer;
    offer.sourcePath = source;
    offer.sourceIsKto = true;
    offer.tables = ImportFromKtoHelper::loadTableNames(*context.manager, source);
    if (!tablesOnly) {
        offer.scripts = ImportFromKtoHelper::loadScriptNames(*context.manager, source);
        offer.flows = ImportFromKtoHelper::loadFlowNames(*context.manager, source);
    }
    offer.tablesOnly = tablesOnly;
    ImportFromProjectDialog::showWithSource(page, *context.manager, context.ktoProjectPath, offer,
                                            completeKtoImport(page, context));
}

// The folder a file dialog starts in: "/data/audit/main.kto" gives "/data/audit".
QString folderOf(const QString &path) { return path.isEmpty() ? QString() : QFileInfo(path).absolutePath(); }

} // namespace

void ProjectTransferActions::importFromAnotherProject(QWidget *page, const ProjectTransferContext &context) {
    if (!context.quindle) {
        // Tested before the hand-over below, which opens its dialog with this path as it stands.
        if (context.aclProjectPath.isEmpty()) {
            transferNotice(page, QStringLiteral("No ACL project is currently open"), NoticeTone::warning);
            return;
        }
        importTablesFromAclProject(page, context);
        return;
    }
    if (!requireKtoProject(page, context))
        return;
    const QString source =
        FileDialogs::openFileName(page, QStringLiteral("Select Project to Import From"),
                                  folderOf(context.ktoProjectPath), QStringLiteral("Projects (*.acl *.ACL *.kto)"));
    // An empty path means the user cancelled the file dialog, so the import ends without a notice.
    if (source.isEmpty())
        return;
    // Lowered first so that "Main.KTO" is also read as a Korvel project. Whatever does not end in
    // .kto goes to the ACL parser.
    if (source.toLower().endsWith(QLatin1String(".kto")))
        offerKtoSource(page, context, source, false);
    else
        offerAclSource(page, context, source, false);
}

void ProjectTransferActions::importTablesFromKtoProject(QWidget *page, const ProjectTransferContext &context) {
    if (!requireKtoProject(page, context))
        return;
    const QString source =
        FileDialogs::openFileName(page, QStringLiteral("Select KTO Project to Import Tables From"),
                                  folderOf(context.ktoProjectPath), QStringLiteral("Korvel projects (*.kto)"));
    if (!source.isEmpty())
        offerKtoSource(page, context, source, true);
}

void ProjectTransferActions::importTablesFromAclProject(QWidget *page, const ProjectTransferContext &context) {
    if (!context.quindle) {
        // An ACL project open: the copy goes file by file into it.
        ImportFromProjectDialog::showFor(page, context.aclProjectPath, [context](int tables, int scripts, int flows) {
            // The lists are reloaded before the summary, so they already show the new items when
            // it appears.
            if (context.reloadAfterImport)
                context.reloadAfterImport();
            if (context.showImportComplete)
                context.showImportComplete(tables, scripts, flows);
        });
        return;
    }
    if (!requireKtoProject(page, context))
        return;
    const QString source =
        FileDialogs::openFileName(page, QStringLiteral("Select ACL Project to Import Tables From"),
                                  folderOf(context.ktoProjectPath), QStringLiteral("ACL projects (*.acl *.ACL)"));
    if (!source.isEmpty())
        offerAclSource(page, context, source, true);
}

// The dialog reports a table count only, so the summary gets 0 for scripts and flows.
void ProjectTransferActions::importArbutusTables(QWidget *page, const ProjectTransferContext &context) {
    if (!requireKtoProject(page, context))
        return;
    ImportFromArbutusDialog::showFor(page, *context.manager, context.ktoProjectPath, [context](int tables) {
        if (context.reloadAfterImport)
            context.reloadAfterImport();
        if (context.showImportComplete)
            context.showImportComplete(tables, 0, 0);
    });
}

void ProjectTransferActions::exportProject(QWidget *page, const ProjectTransferContext &context) {
    // The trimmed path is both tested and handed on, so surrounding blanks never reach the export
    // dialog.
    const QString path = context.ktoProjectPath.trimmed();
    if (path.isEmpty()) {
        transferNotice(page, QStringLiteral("Open a Korvel project first."), NoticeTone::warning);
        return;
    }
    // Without a project name the file's name stands in, cut at its last dot: "Audit.v2.kto" gives
    // "Audit.v2".
    const QString name = context.ktoProjectName.trimmed().isEmpty() ? QFileInfo(path).completeBaseName()
                                                                    : context.ktoProjectName.trimmed();
    ExportKtoProjectDialog::showFor(page, *context.manager, name, path);
}

} // namespace kto
