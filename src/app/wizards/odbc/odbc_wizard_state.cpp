/*
 * Decides under which name each selected source table enters the project, and reports when two of
 * them would get the same one.
 */
#include "wizards/odbc/odbc_wizard_state.h"

namespace kto {

void OdbcWizardState::ensureDestinationName(const QString &table) {
    // A name already present is kept, so passing this step again does not undo the user's edit.
    if (!destinationNames.contains(table))
        destinationNames.insert(table, sanitizeDestinationTableName(table));
}

QString OdbcWizardState::destinationTableName(const QString &sourceTable) const {
    const QString typed = destinationNames.value(sourceTable).trimmed();
    return sanitizeDestinationTableName(typed.isEmpty() ? sourceTable : typed);
}

std::optional<QString> OdbcWizardState::duplicateDestinationMessage() const {
    QHash<QString, QString> seen; // lower-cased: the project compares table names without regard to case
    for (const QString &table : selected) {
        // Compares final names, not typed ones: "Sales" and "sales" share the key "sales" and
        // clash.
        const QString name = destinationTableName(table);
        const QString key = name.toLower();
        if (seen.contains(key))
            return QStringLiteral("Duplicate import name \"") + name + QStringLiteral("\" for \"") + seen.value(key) +
                   QStringLiteral("\" and \"") + table + QStringLiteral("\".");
        seen.insert(key, table);
    }
    return std::nullopt;
}

} // namespace kto
