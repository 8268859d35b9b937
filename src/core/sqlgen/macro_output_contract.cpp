#include "sqlgen/macro_output_contract.h"

#include "sqlgen/sql_utils.h"
#include "text/json.h"

#include <QStringList>

namespace kto {

QList<MacroOutputField> parseMacroOutputFields(const QString &text) {
    QList<MacroOutputField> fields;
    const Json root = parseJson(text);
    if (!root.is_object() || !root.contains("macroOutput"))
        return fields;
    const Json &contract = root["macroOutput"];
    if (!contract.is_object() || !contract.contains("fields") || !contract["fields"].is_array())
        return fields;
    for (const Json &field : contract["fields"])
        fields.append({jsonString(field, "sourceField"), jsonString(field, "outputName")});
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
