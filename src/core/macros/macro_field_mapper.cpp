/*
 * Derives field lists from macro contracts and finds those contracts for a stored macro. The
 * mapper works on its arguments alone: contract fields become typed fields, or are laid over the
 * upstream fields by renaming and appending. The loader opens the project, reads the macro's
 * record, takes the contracts from its flow and falls back to the contract texts stored beside it.
 * It then joins them with the mappings, bindings and loop of the caller's skeleton. Unreadable
 * contract text leads to an empty contract, not to an error.
 */
#include "macros/macro_field_mapper.h"

#include "macros/macro_store.h"
#include "project/duckdb_manager.h"
#include "text/json.h"

#include <QHash>
#include <QSet>

namespace kto {

QString MacroFieldMapper::_aclCategoryForDataType(const QString &dataType) {
    // Character is the fallback for any type not listed. The comparison is exact, so "number" in
    // lower case ends up there too.
    QString category = QStringLiteral("Character");
    if (dataType == QLatin1String("Number") || dataType == QLatin1String("Integer") ||
        dataType == QLatin1String("Decimal"))
        category = QStringLiteral("Numeric");
    else if (dataType == QLatin1String("Date"))
        category = QStringLiteral("Datetime");
    else if (dataType == QLatin1String("Boolean"))
        category = QStringLiteral("Logical");
    return normalizeAclFieldCategory(category);
}

FieldList MacroFieldMapper::fieldsFromInputConfig(const MacroInputConfig &contract) {
    FieldList fields;
    // A contract knows no positions or lengths, hence the zeros. Only Decimal gets a number of
    // decimals, namely 2; Number and Integer leave it unset.
    for (const MacroInputFieldDef &field : contract.fields)
        fields.append(AclField(field.internalName, _aclCategoryForDataType(field.dataType), 0, 0,
                               field.dataType == QLatin1String("Decimal") ? std::optional<int>(2) : std::nullopt));
    return fields;
}

FieldList MacroFieldMapper::fieldsFromOutputConfig(const MacroOutputConfig &contract, const FieldList &upstream) {
    if (contract.fields.isEmpty())
        return upstream;
    // Maps source names to output names for the pass over the upstream fields. If two entries
    // share a source field, the later one replaces the earlier. Names must match exactly here,
    // case included.
    QHash<QString, QString> outputNameBySource;
    for (const MacroOutputFieldDef &entry : contract.fields)
        outputNameBySource.insert(entry.sourceField, entry.outputName);
    FieldList fields;
    QSet<QString> matched;
    // Walking the upstream list keeps its order. Upstream A, B with a contract of B to Total and C
    // to Extra gives A, Total, Extra: B is renamed in place, and C, which has no upstream field,
    // is appended by the second loop.
    for (const AclField &field : upstream) {
        auto it = outputNameBySource.constFind(field.name());
        if (it == outputNameBySource.constEnd()) {
            fields.append(field);
            continue;
        }
        matched.insert(field.name());
        fields.append(AclField(*it, normalizeAclFieldCategory(field.type()), field.startPosition(), field.length(),
                               field.decimals()));
    }
    for (const MacroOutputFieldDef &entry : contract.fields)
        if (!matched.contains(entry.sourceField))
            fields.append(AclField(entry.outputName, normalizeAclFieldCategory(QStringLiteral("Character")), 0, 0));
    return fields;
}

FieldList MacroFieldMapper::instanceOutputFields(const QList<AclField> &macroOutputFields, const FieldList &upstream) {
    FieldList fields = upstream;
    QSet<QString> present;
    for (const AclField &field : upstream)
        present.insert(field.name().toLower());
    for (const AclField &field : macroOutputFields) {
        const QString key = field.name().toLower();
        if (key.isEmpty() || present.contains(key))
            continue;
        // Recording the added name also drops repeats within the macro's own list. Upstream Amount
        // with macro fields AMOUNT, Rate and rate gives Amount, Rate.
        present.insert(key);
        fields.append(field);
    }
    return fields;
}

MacroContracts MacroContractLoader::parseContractsFromFlowJson(const QString &flowJson) {
    MacroContracts contracts;
    if (flowJson.trimmed().isEmpty())
        return contracts;
    const Json root = parseJson(flowJson);
    if (!root.is_object())
        return contracts;
    auto tasks = root.find("tasks");
    if (tasks == root.end() || !tasks->is_array())
        return contracts;
    for (const Json &task : *tasks) {
        if (!task.is_object())
            continue;
        const QString type = jsonValueText(task.value("type", Json()));
        const QString inputData = jsonValueText(task.value("inputData", Json()));
        // A task without configuration text is passed over, so it cannot replace a contract that
        // an earlier task of the same type supplied.
        if (inputData.isEmpty())
            continue;
        if (type == QLatin1String("Input"))
            contracts.input = MacroInputConfig::parse(inputData);
        else if (type == QLatin1String("Output"))
            contracts.output = MacroOutputConfig::parse(inputData);
    }
    return contracts;
}

MacroInputConfig MacroContractLoader::_parseInputContractJson(const QString &text) {
    try {
        return MacroInputConfig::fromContractObject(parseJson(text));
    } catch (const std::exception &) {
        return {};
    }
}

MacroOutputConfig MacroContractLoader::_parseOutputContractJson(const QString &text) {
    try {
        return MacroOutputConfig::fromContractObject(parseJson(text));
    } catch (const std::exception &) {
        return {};
    }
}

std::optional<MacroCallingConfig> MacroContractLoader::loadCallingSnapshot(DuckDbManager &manager,
                                                                           const QString &projectPath,
                                                                           const QString &rawMacroId,
                                                                           const MacroCallingConfig &skeleton) {
    const QString macroId = rawMacroId.trimmed();
    if (macroId.isEmpty())
        return std::nullopt;
    // The project has to be open before the store is asked for the record.
    manager.ensureOpen(projectPath);
    const std::optional<MacroRecord> record = MacroStore::getById(manager, macroId);
    if (!record)
        return std::nullopt;
    MacroContracts contracts = parseContractsFromFlowJson(record->flowJson);
    // The flow takes precedence; the stored contract text is used only where the flow gave
    // nothing. Input and output are decided separately, so one may come from the flow and the
    // other from the record.
    if (contracts.input.isEmpty() && record->inputContractJson && !record->inputContractJson->trimmed().isEmpty())
        contracts.input = _parseInputContractJson(*record->inputContractJson);
    if (contracts.output.fields.isEmpty() && record->outputContractJson &&
        !record->outputContractJson->trimmed().isEmpty())
        contracts.output = _parseOutputContractJson(*record->outputContractJson);
    // The id, name and contracts come from the record, everything about the particular call from
    // the skeleton. The skeleton's own id and name are ignored.
    return MacroCallingConfig::fromContracts(record->macroId, record->name, contracts.input, contracts.output,
                                             skeleton.fieldMappings, skeleton.parameters, skeleton.loop,
                                             skeleton.fieldValues, skeleton.loopValueField);
}

} // namespace kto
