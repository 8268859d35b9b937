/*
 * Builds the text for a failed operation and appends at most one hint, picked by matching the
 * driver's error text.
 */
#include "wizards/odbc/odbc_wizard_failure.h"

#include "importers/odbc/access_table_lister.h"

namespace kto {

QString odbcFailureMessage(const QString &operation, const QString &error) {
    QString text = operation + QStringLiteral(" failed: ") + error;
    // Tested in order and the first match wins, so an error that fits several gets one hint.
    if (isOfficeOdbcCatalogBlockedError(error))
        text += QStringLiteral("\n\nMicrosoft Office may be blocking ODBC catalog calls.");
    else if (isAccessInformationSchemaCatalogError(error))
        text += QStringLiteral("\n\nThe Access ODBC driver misinterpreted INFORMATION_SCHEMA.");
    else if (isAccessMSysObjectsPermissionError(error))
        text += QStringLiteral("\n\nAccess denied read permission on MSysObjects.");
    return text;
}

} // namespace kto
