#include "model/macro/macro_calling_config.h"
#include "text/json.h"

namespace kto {

using namespace macro_json;

namespace {

MacroCallingConfig readCall(const Json &call) {
    MacroCallingConfig config;
    auto text = [&call](const char *key) {
        auto it = call.find(key);
        return it == call.end() ? QString() : textForm(*it);
    };
    if (auto it = call.find("fieldMappings"); it != call.end())
        config.fieldMappings = nonEmptyTextEntries(*it);
    if (auto it = call.find("parameters"); it != call.end())
        config.parameters = bindingEntries(*it);
    auto array = [&call](const char *key) -> const Json * {
        auto it = call.find(key);
        return it != call.end() && it->is_array() ? &*it : nullptr;
    };
    if (const Json *fields = array("inputFields"))
        for (const Json &element : *fields)
            if (element.is_object())
                config.inputFields.append(MacroInputFieldDef::fromJson(element));
    if (const Json *parameters = array("inputParameters"))
        for (const Json &element : *parameters)
            if (element.is_object())
                config.inputParameters.append(MacroParameterDef::fromJson(element));
    if (const Json *fields = array("outputFields"))
        for (const Json &element : *fields)
            if (element.is_object())
                config.outputFields.append(AclField::fromJson(element));
    config.macroId = text("macroId");
    config.macroName = text("macroName");
    config.loopValueField = text("loopValueField");
    if (auto it = call.find("loop"); it != call.end() && it->is_object())
        config.loop = MacroLoopConfig::fromJson(*it);
    if (auto it = call.find("fieldValues"); it != call.end())
        config.fieldValues = keyedTextEntries(*it);
    return config;
}

} // namespace

MacroCallingConfig MacroCallingConfig::parse(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    try {
        const Json root = parseJson(text);
        if (!root.is_object())
            return {};
        auto call = root.find("macroCall");
        if (call == root.end() || !call->is_object())
            return {};
        return readCall(*call);
    } catch (const std::exception &) {
        return {};
    }
}

Json MacroCallingConfig::toJson() const {
    Json call = Json::object();
    call["macroId"] = toStd(macroId);
    call["macroName"] = toStd(macroName);
    call["fieldMappings"] = textMapToJson(fieldMappings);
    call["parameters"] = bindingsToJson(parameters);
    Json fields = Json::array();
    for (const MacroInputFieldDef &field : inputFields)
        fields.push_back(field.toJson());
    call["inputFields"] = fields;
    Json params = Json::array();
    for (const MacroParameterDef &parameter : inputParameters)
        params.push_back(parameter.toJson());
    call["inputParameters"] = params;
    Json outputs = Json::array();
    for (const AclField &field : outputFields)
        outputs.push_back(field.toJson());
    call["outputFields"] = outputs;
    if (loop.mode != MacroLoopMode::none)
        call["loop"] = loop.toJson();
    if (!fieldValues.isEmpty())
        call["fieldValues"] = textMapToJson(fieldValues);
    if (!loopValueField.trimmed().isEmpty())
        call["loopValueField"] = toStd(loopValueField.trimmed());
    Json root = Json::object();
    root["macroCall"] = call;
    return root;
}

QString MacroCallingConfig::encode() const { return dumpJson(toJson()); }

MacroCallingConfig MacroCallingConfig::copyWith(const MacroLoopConfig &newLoop) const {
    MacroCallingConfig copy = *this;
    copy.loop = newLoop;
    return copy;
}

MacroCallingConfig MacroCallingConfig::fromContracts(
    const QString &macroId, const QString &macroName, const MacroInputConfig &inputContract,
    const MacroOutputConfig &outputContract, const TextMap &fieldMappings, const MacroBindingMap &parameterBindings,
    const MacroLoopConfig &loop, const TextMap &fieldValues, const QString &loopValueField) {
    MacroCallingConfig config;
    config.macroId = macroId;
    config.macroName = macroName;
    config.inputFields = inputContract.fields;
    config.inputParameters = inputContract.parameters;
    for (const MacroOutputFieldDef &field : outputContract.fields)
        config.outputFields.append(
            AclField(field.outputName, normalizeAclFieldCategory(QStringLiteral("Character")), 0, 0));
    config.fieldMappings = fieldMappings;
    config.parameters = parameterBindings;
    config.loop = loop;
    config.fieldValues = fieldValues;
    config.loopValueField = loopValueField;
    return config;
}

QList<MacroInputFieldDef> MacroCallingConfig::unmappedRequiredFields() const {
    QList<MacroInputFieldDef> unmapped;
    for (const MacroInputFieldDef &field : inputFields)
        if (field.required && fieldValues.value(field.internalName).trimmed().isEmpty() &&
            fieldMappings.value(field.internalName).trimmed().isEmpty())
            unmapped.append(field);
    return unmapped;
}

QList<MacroParameterDef> MacroCallingConfig::unboundRequiredParameters() const {
    QList<MacroParameterDef> unbound;
    for (const MacroParameterDef &parameter : inputParameters) {
        if (!parameter.required)
            continue;
        const MacroParamBinding *binding = parameters.find(parameter.internalName);
        if ((!binding || !binding->hasValue()) && parameter.defaultValue.value_or(QString()).trimmed().isEmpty())
            unbound.append(parameter);
    }
    return unbound;
}

bool MacroCallingConfig::isConfiguredForRun() const {
    if (!hasMacro())
        return false;
    if (loop.mode != MacroLoopMode::none && fieldValues.isEmpty()) {
        QStringList names;
        for (const MacroInputFieldDef &field : inputFields)
            names.append(field.internalName);
        if (!loop.validate(names, fieldMappings.values()).isEmpty())
            return false;
    }
    return unmappedRequiredFields().isEmpty() && unboundRequiredParameters().isEmpty();
}

} // namespace kto
