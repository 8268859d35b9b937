#pragma once

// The add-table choosers' choices and what each starts, as data: the chooser dialogs (and the wizards
// behind them) are widgets of the importers; the page only maps a picked id to its action.

#include "model/settings/app_mode.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

enum class AddTableAction {
    excelWizard,
    googleSheetsWizard,
    csvWizard,
    parquetWizard,
    jsonWizard,
    printReport,
    pdfReport,
    importKtoProject,
    importAclProject,
    importArbutusTables,
    restApiWizard,
    odbcImport,
    // the ACL project's chooser
    aclExcelWizard,
    aclCsvWizard,
    aclPrintReport,
    aclImportAclProject,
};

struct AddTableChoice {
    QString group;
    QString id;
    QString label;
    QString subtitle;
    AddTableAction action;
};

QList<AddTableChoice> addTableChoices(AppMode mode);
// The action of a picked id; none for an id the mode's chooser does not offer.
std::optional<AddTableAction> addTableActionFor(AppMode mode, const QString &id);

// The import-complete dialog's title and text for the counts of a multi-object import.
struct ImportCompleteText {
    QString title;
    QString text;
};
ImportCompleteText importCompleteText(int tables, int scripts, int flows);

} // namespace kto
