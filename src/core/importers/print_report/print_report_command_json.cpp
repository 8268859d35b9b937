#include "importers/print_report/print_report_command_json.h"

#include "text/json.h"

namespace kto {

QString taskNameAsTableName(const QString &taskName) {
    QString name = taskName;
    for (QChar &c : name) {
        const bool word = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
        if (!word)
            c = u'_';
    }
    return name;
}

QString resolvePrintReportOutputTableName(const QString &outputTableName, const QString &printReportJson,
                                          const QString &taskName) {
    const Json definition = parseJson(printReportJson);
    const QString stored = definition.is_object() && definition.contains("import")
                               ? jsonString(definition["import"], "toTable").trimmed()
                               : QString();
    const QString output = outputTableName.trimmed();
    if (stored.isEmpty())
        return output.isEmpty() ? taskNameAsTableName(taskName) : output;
    const bool isDefault = output.isEmpty() || output == taskName || output == taskNameAsTableName(taskName);
    return isDefault ? stored : output;
}

QString printReportJsonForSqlCommand(const QString &printReportJson) {
    Json definition = parseJson(printReportJson);
    if (definition.is_discarded())
        return printReportJson;
    if (definition.is_object()) {
        definition.erase("formatVersion");
        definition.erase("sourceType");
        if (definition.contains("import") && definition["import"].is_object()) {
            definition["import"].erase("toFil");
            definition["import"].erase("toTable");
        }
    }
    return fromStd(definition.dump(2));
}

} // namespace kto
