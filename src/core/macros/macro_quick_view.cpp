/*
 * Turns a stored macro record into display lines for a quick view, without touching the database.
 * It checks the flow text, takes the contracts from it or from the record's own contract texts,
 * and formats their fields and parameters.
 */
#include "macros/macro_quick_view.h"

#include "macros/macro_field_mapper.h"
#include "macros/macro_store.h"
#include "text/json.h"

namespace kto {

namespace {

QString typed(const QString &name, const QString &type) {
    return type.trimmed().isEmpty() ? name : name + QStringLiteral(" (") + type + QLatin1Char(')');
}

QString shownName(const QString &displayName, const QString &internalName) {
    return displayName.trimmed().isEmpty() ? internalName : displayName;
}

} // namespace

MacroQuickViewFacts macroQuickViewFacts(const MacroRecord &record, const QString &description) {
    MacroQuickViewFacts facts;
    facts.name = record.name;
    facts.macroId = record.macroId;
    facts.description = description;

    MacroContracts contracts;
    try {
        // Parsed directly because this call throws on bad text. The loader would only return empty
        // contracts, and an unreadable flow could not be told from one that has none.
        const Json root = Json::parse(toStd(record.flowJson));
        facts.flowReadable = root.is_object();
        if (facts.flowReadable) {
            auto tasks = root.find("tasks");
            if (tasks != root.end() && tasks->is_array())
                facts.taskCount = static_cast<int>(tasks->size());
            contracts = MacroContractLoader::parseContractsFromFlowJson(record.flowJson);
        }
    } catch (const std::exception &) {
        facts.flowReadable = false;
    }
    // This also runs after an unreadable flow, so the view can still list fields from the stored
    // contract texts.
    if (contracts.input.isEmpty() && record.inputContractJson && !record.inputContractJson->trimmed().isEmpty())
        contracts.input = MacroContractLoader::_parseInputContractJson(*record.inputContractJson);
    if (contracts.output.fields.isEmpty() && record.outputContractJson &&
        !record.outputContractJson->trimmed().isEmpty())
        contracts.output = MacroContractLoader::_parseOutputContractJson(*record.outputContractJson);

    // A required Decimal field shown as Amount gives "Amount (Decimal)"; an optional one gets " —
    // optional" added.
    for (const MacroInputFieldDef &field : contracts.input.fields)
        facts.inputFields << typed(shownName(field.displayName, field.internalName), field.dataType) +
                                 (field.required ? QString() : QStringLiteral(" — optional"));
    for (const MacroParameterDef &parameter : contracts.input.parameters) {
        QString line = typed(shownName(parameter.displayName, parameter.internalName), parameter.dataType);
        if (parameter.defaultValue && !parameter.defaultValue->isEmpty())
            line += QStringLiteral(" = ") + *parameter.defaultValue;
        facts.parameters << line;
    }
    for (const MacroOutputFieldDef &field : contracts.output.fields) {
        const QString out = field.outputName.trimmed().isEmpty() ? field.sourceField : field.outputName;
        // The arrow appears only for a real renaming: source Amount with output Total gives "Total
        // ← Amount", while equal names or a blank output name give the name alone.
        facts.outputFields << (field.sourceField.isEmpty() || field.sourceField == out
                                   ? out
                                   : out + QStringLiteral(" ← ") + field.sourceField);
    }
    return facts;
}

} // namespace kto
