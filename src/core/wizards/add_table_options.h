#pragma once

#include "importers/add_table_import_file_kind.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// One source of the Add Table chooser, named by its action id ("excel", "csv", "parquet", "json",
// "google_sheets", "print_report", "pdf_report", "import_kto", "import_acl", "import_arbutus",
// "rest_api", "odbc").
struct AddTableOptionDef {
    QString id;
    QString label;
    QString subtitle;
};

struct AddTableOptionSection {
    QString title;
    QList<AddTableOptionDef> options;
};

// The chooser's sections in display order: the Korvel mode's, and the ACL mode's smaller set.
QList<AddTableOptionSection> ktoAddTableSections();
QList<AddTableOptionSection> aclAddTableSections();

// What the Korvel chooser closes with: the action, and the detected file's path and delimiter where the
// action takes them.
struct AddTableDialogResult {
    QString actionId;
    std::optional<QString> filePath;
    std::optional<QString> delimiter;
    bool operator==(const AddTableDialogResult &) const = default;
};

// The user's choice always wins: the detected file goes to any action that takes a file (the delimiter
// only to "csv"), and to no other.
AddTableDialogResult addTableDialogResultFor(const QString &actionId,
                                             const std::optional<AddTableImportFileDetection> &detection);
bool addTableActionTakesFile(const QString &actionId);

// "Excel", "CSV / delimited", "Parquet", "JSON", "PDF report", "Print report"; any other id as it is.
QString addTableLabelForActionId(const QString &actionId);
// The wizard a detected kind suggests; none for text that could be either, and for unknown files.
std::optional<QString> addTablePrimaryActionForKind(AddTableImportFileKind kind);
QString addTableKindLabel(AddTableImportFileKind kind);
// "File appears to be CSV / delimited." or, for a low-confidence guess, "Best guess: text.".
QString addTableDetectionHeadline(const AddTableImportFileDetection &detection);

// The detection panel's wizard buttons in order: the first filled ("Open ... wizard"), the others
// outlined ("Open as ... instead").
struct AddTableDetectionButton {
    QString actionId;
    QString text;
    bool filled = false;
    bool operator==(const AddTableDetectionButton &) const = default;
};
QList<AddTableDetectionButton> addTableDetectionButtons(const AddTableImportFileDetection &detection);

} // namespace kto
