#include "model/macro/macro_contracts.h"
#include "text/json.h"

#include <QRegularExpression>
#include <chrono>

namespace kto {

// ---- naming --------------------------------------------------------------------------------------------

QString MacroNaming::suggestInternalName(const QString &displayName) {
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    QString name = QStringLiteral("m_");
    for (const QString &part : displayName.trimmed().split(separators, Qt::SkipEmptyParts))
        name += part.left(1).toUpper() + part.mid(1).toLower();
    return name;
}

QString MacroNaming::suggestOutputName(const QString &rawName) {
    QString name = rawName.trimmed();
    if (name.startsWith(QLatin1String("m_")) && name.size() > 2)
        return name.mid(2);
    return name;
}

QString normalizeMacroManualValue(const QString &raw) {
    QString value = raw.trimmed();
    while (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")).trimmed();
    return value;
}

QString newMacroContractId(const QString &prefix) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return prefix + QLatin1Char('_') + QString::number(micros);
}

// ---- JSON helpers --------------------------------------------------------------------------------------

namespace macro_json {

QString textForm(const Json &value) { return jsonValueText(value); }

std::optional<QString> strictText(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw MacroSpoiledText();
    return fromStd(it->get<std::string>());
}

TextMap nonEmptyTextEntries(const Json &object) {
    TextMap map;
    if (!object.is_object())
        return map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = fromStd(it.key());
        const QString value = textForm(it.value());
        if (!key.isEmpty() && !value.isEmpty())
            map.insert(key, value);
    }
    return map;
}

TextMap keyedTextEntries(const Json &object) {
    TextMap map;
    if (!object.is_object())
        return map;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.key().empty())
            map.insert(fromStd(it.key()), textForm(it.value()));
    return map;
}

MacroBindingMap bindingEntries(const Json &object) {
    MacroBindingMap map;
    if (!object.is_object())
        return map;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().is_object())
            map.insert(fromStd(it.key()), MacroParamBinding::fromJson(it.value()));
    return map;
}

Json textMapToJson(const TextMap &map) {
    Json object = Json::object();
    for (const auto &[key, value] : map)
        object[toStd(key)] = toStd(value);
    return object;
}

Json bindingsToJson(const MacroBindingMap &map) {
    Json object = Json::object();
    for (const auto &[key, binding] : map)
        object[toStd(key)] = binding.toJson();
    return object;
}

} // namespace macro_json

using macro_json::strictText;
using macro_json::textForm;

namespace {

QString idOr(const Json &map, const char *prefix) {
    const std::optional<QString> id = strictText(map, "id");
    return id && !id->trimmed().isEmpty() ? *id : newMacroContractId(QString::fromLatin1(prefix));
}

bool requiredOf(const Json &map) {
    auto it = map.find("required");
    return !(it != map.end() && it->is_boolean() && !it->get<bool>());
}

template <typename Def>
QList<Def> readDefinitions(const Json &object, const char *key) {
    QList<Def> list;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array())
        return list;
    for (const Json &element : *it)
        if (element.is_object())
            list.append(Def::fromJson(element));
    return list;
}

template <typename Def>
Json definitionsToJson(const QList<Def> &list) {
    Json array = Json::array();
    for (const Def &definition : list)
        array.push_back(definition.toJson());
    return array;
}

// The contract object under `wrapper` of a configuration text; none when the text does not hold one.
std::optional<Json> wrappedContract(const QString &text, const char *wrapper) {
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const Json root = parseJson(text);
    if (!root.is_object())
        return std::nullopt;
    auto it = root.find(wrapper);
    if (it == root.end() || !it->is_object())
        return std::nullopt;
    return *it;
}

// Input fields and parameters share their naming and typing keys; a parameter adds a default value.
template <typename Def>
Def readFieldOrParameter(const Json &map, const char *idPrefix) {
    Def def;
    def.id = idOr(map, idPrefix);
    def.displayName = strictText(map, "displayName").value_or(QString());
    def.description = strictText(map, "description").value_or(QString());
    def.dataType = strictText(map, "dataType").value_or(QStringLiteral("Text"));
    def.required = requiredOf(map);
    if constexpr (requires { def.defaultValue; }) {
        if (auto it = map.find("defaultValue"); it != map.end() && !it->is_null())
            def.defaultValue = textForm(*it);
    }
    const std::optional<QString> internalName = strictText(map, "internalName");
    def.internalName = internalName ? *internalName : MacroNaming::suggestInternalName(def.displayName);
    return def;
}

template <typename Def>
Json writeFieldOrParameter(const Def &def) {
    Json json = Json::object();
    json["id"] = toStd(def.id);
    json["displayName"] = toStd(def.displayName);
    json["description"] = toStd(def.description);
    json["dataType"] = toStd(def.dataType);
    json["required"] = def.required;
    if constexpr (requires { def.defaultValue; })
        json["defaultValue"] = jsonOptional(def.defaultValue);
    json["internalName"] = toStd(def.internalName);
    return json;
}

} // namespace

// ---- contract entries ----------------------------------------------------------------------------------

MacroInputFieldDef MacroInputFieldDef::fromJson(const Json &map) {
    return readFieldOrParameter<MacroInputFieldDef>(map, "mif");
}

Json MacroInputFieldDef::toJson() const { return writeFieldOrParameter(*this); }

MacroParameterDef MacroParameterDef::fromJson(const Json &map) {
    return readFieldOrParameter<MacroParameterDef>(map, "mip");
}

Json MacroParameterDef::toJson() const { return writeFieldOrParameter(*this); }

MacroOutputFieldDef MacroOutputFieldDef::fromJson(const Json &map) {
    MacroOutputFieldDef def;
    def.id = idOr(map, "mof");
    def.sourceField = strictText(map, "sourceField").value_or(QString());
    const std::optional<QString> outputName = strictText(map, "outputName");
    def.outputName = outputName ? *outputName : MacroNaming::suggestOutputName(def.sourceField);
    return def;
}

Json MacroOutputFieldDef::toJson() const {
    return Json{{"id", toStd(id)}, {"sourceField", toStd(sourceField)}, {"outputName", toStd(outputName)}};
}

// ---- contracts -----------------------------------------------------------------------------------------

MacroInputConfig MacroInputConfig::fromContractObject(const Json &object) {
    MacroInputConfig config;
    if (!object.is_object())
        return config;
    config.fields = readDefinitions<MacroInputFieldDef>(object, "fields");
    config.parameters = readDefinitions<MacroParameterDef>(object, "parameters");
    return config;
}

MacroInputConfig MacroInputConfig::parse(const QString &text) {
    try {
        if (const std::optional<Json> contract = wrappedContract(text, "macroInput"))
            return fromContractObject(*contract);
    } catch (const std::exception &) {}
    return {};
}

Json MacroInputConfig::toJson() const {
    return Json{
        {"macroInput", Json{{"fields", definitionsToJson(fields)}, {"parameters", definitionsToJson(parameters)}}}};
}

MacroOutputConfig MacroOutputConfig::fromContractObject(const Json &object) {
    MacroOutputConfig config;
    if (object.is_object())
        config.fields = readDefinitions<MacroOutputFieldDef>(object, "fields");
    return config;
}

MacroOutputConfig MacroOutputConfig::parse(const QString &text) {
    try {
        if (const std::optional<Json> contract = wrappedContract(text, "macroOutput"))
            return fromContractObject(*contract);
    } catch (const std::exception &) {}
    return {};
}

Json MacroOutputConfig::toJson() const { return Json{{"macroOutput", Json{{"fields", definitionsToJson(fields)}}}}; }

// ---- parameter bindings --------------------------------------------------------------------------------

MacroParamBinding MacroParamBinding::fromJson(const Json &map) {
    MacroParamBinding binding;
    const std::optional<QString> source = strictText(map, "source");
    binding.source = source && source->compare(QLatin1String("variable"), Qt::CaseInsensitive) == 0
                         ? MacroParamValueSource::variable
                         : MacroParamValueSource::manual;
    if (auto it = map.find("value"); it != map.end())
        binding.value = textForm(*it);
    if (auto it = map.find("variableName"); it != map.end() && !it->is_null())
        binding.variableName = textForm(*it);
    return binding;
}

Json MacroParamBinding::toJson() const {
    Json json = Json::object();
    json["source"] = source == MacroParamValueSource::variable ? "variable" : "manual";
    json["value"] = toStd(value);
    if (variableName)
        json["variableName"] = toStd(*variableName);
    return json;
}

bool MacroParamBinding::hasValue() const {
    if (source == MacroParamValueSource::manual)
        return !normalizeMacroManualValue(value).isEmpty();
    return !variableName.value_or(QString()).trimmed().isEmpty();
}

// ---- row loop ------------------------------------------------------------------------------------------

QString MacroLoopConfig::modeToWire(MacroLoopMode mode) {
    switch (mode) {
    case MacroLoopMode::everyRow: return QStringLiteral("every");
    case MacroLoopMode::distinctRow: return QStringLiteral("distinct");
    case MacroLoopMode::none: break;
    }
    return QStringLiteral("none");
}

QString MacroLoopConfig::modeValueName(MacroLoopMode mode) {
    switch (mode) {
    case MacroLoopMode::everyRow: return QStringLiteral("everyRow");
    case MacroLoopMode::distinctRow: return QStringLiteral("distinctRow");
    case MacroLoopMode::none: break;
    }
    return QStringLiteral("none");
}

MacroLoopMode MacroLoopConfig::_modeFromJson(const QString &text) { return macroLoopModeFromText(text); }

MacroLoopConfig MacroLoopConfig::fromJson(const Json &map) {
    MacroLoopConfig loop;
    if (!map.is_object())
        return loop;
    auto text = [&map](const char *key) {
        auto it = map.find(key);
        return it == map.end() ? QString() : textForm(*it);
    };
    loop.mode = _modeFromJson(text("mode"));
    loop.driverTable = text("driverTable");
    loop.targetInputField = text("targetInputField");
    loop.sourceColumn = text("sourceColumn");
    return loop;
}

Json MacroLoopConfig::toJson() const {
    Json json = Json::object();
    json["mode"] = toStd(modeValueName(mode));
    auto put = [&json](const char *key, const QString &value) {
        if (!value.trimmed().isEmpty())
            json[key] = toStd(value.trimmed());
    };
    put("driverTable", driverTable);
    put("targetInputField", targetInputField);
    put("sourceColumn", sourceColumn);
    return json;
}

QStringList MacroLoopConfig::validate(const QStringList &contractFieldNames, const QStringList &upstreamColumns) const {
    QStringList messages;
    if (mode == MacroLoopMode::none)
        return messages;
    if (driverTable.trimmed().isEmpty())
        messages << QStringLiteral("Select a driver table for the loop.");
    if (targetInputField.trimmed().isEmpty())
        messages << QStringLiteral("Select a Macro Input field for the loop value.");
    else if (!contractFieldNames.contains(targetInputField.trimmed()))
        messages << QStringLiteral("Loop Input field is not in the Macro contract.");
    if (sourceColumn.trimmed().isEmpty())
        messages << QStringLiteral("Select an upstream column for the loop value.");
    else if (!upstreamColumns.contains(sourceColumn.trimmed()))
        messages << QStringLiteral("Loop column \"") + sourceColumn +
                        QStringLiteral("\" is not on the upstream table.");
    return messages;
}

MacroLoopConfig MacroLoopConfig::copyWith(const std::optional<QString> &newDriverTable,
                                          const std::optional<QString> &newTargetInputField) const {
    MacroLoopConfig copy = *this;
    if (newDriverTable)
        copy.driverTable = *newDriverTable;
    if (newTargetInputField)
        copy.targetInputField = *newTargetInputField;
    return copy;
}

std::optional<QString> MacroLoopConfig::targetInputFieldForSourceColumn(const TextMap &fieldMappings,
                                                                        const QString &sourceColumn) {
    const QString column = sourceColumn.trimmed();
    if (column.isEmpty())
        return std::nullopt;
    for (const auto &[key, value] : fieldMappings)
        if (value.trimmed() == column)
            return key.trimmed();
    return std::nullopt;
}

} // namespace kto
