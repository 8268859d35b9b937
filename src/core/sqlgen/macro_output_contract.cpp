/*
 * Turns a macro's output contract into the column list of a SELECT. The parsed entries pass
 * unfiltered to the list builder, which trims them and ignores those that rename nothing.
 */
#include "sqlgen/macro_output_contract.h"

#include "model/macro/macro_contracts.h"
#include "sqlgen/sql_utils.h"
#include "text/json.h"

#include <QStringList>

namespace kto {

QList<MacroOutputField> parseMacroOutputFields(const QString &text) {
    // The macro subsystem's reader, so the SQL renames exactly what field propagation predicts.
    QList<MacroOutputField> fields;
    for (const MacroOutputFieldDef &field : MacroOutputConfig::parse(text).fields)
        fields.append({field.sourceField, field.outputName});
    return fields;
}

QString _macroOutputSelectList(const QList<MacroOutputField> &fields) {
    QStringList excluded;
    QStringList renames;
    for (const MacroOutputField &field : fields) {
        const QString source = field.sourceField.trimmed();
        const QString output = field.outputName.trimmed();
        if (source.isEmpty() || output.isEmpty() || source == output)
            continue;
        // One source may be returned under two names: it is excluded once but renamed twice. For
        // m_total to total the list is all columns except m_total, then m_total AS total, so
        // renamed columns move to the end while unlisted ones stay.
        if (!excluded.contains(quoteFieldName(source)))
            excluded.append(quoteFieldName(source));
        renames.append(quoteFieldName(source) + QStringLiteral(" AS ") + quoteFieldName(output));
    }
    if (excluded.isEmpty())
        return QStringLiteral("*");
    return QStringLiteral("* EXCLUDE (") + excluded.join(QStringLiteral(", ")) + QStringLiteral("), ") +
           renames.join(QStringLiteral(", "));
}

} // namespace kto
