// Minimal readers for the task status rules; see the header.
#include "model/status_config_readers.h"

#include "model/acl_field.h"
#include "text/json.h"

#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace kto::status_config {

namespace {

// The text form of a JSON value as the stored configurations read it: a string as it is, anything else
// as its JSON text (numbers in decimal).
QString textForm(const Json &value) {
    if (value.is_null())
        return {};
    return value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
}

// The value under the first of the keys that is present and not null.
const Json *firstPresent(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        auto it = object.find(key);
        if (it != object.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

QStringList trimmedNonEmpty(const QString &text, QChar separator) {
    QStringList items;
    for (const QString &item : text.split(separator)) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

QStringList trimmedTextList(const Json &array) {
    QStringList items;
    for (const Json &element : array) {
        const QString text = textForm(element).trimmed();
        if (!element.is_null() && !text.isEmpty())
            items.append(text);
    }
    return items;
}

Json objectOrNull(const QString &text) {
    const Json json = parseJson(text);
    return json.is_object() ? json : Json();
}

// ---- Macro calling configuration --------------------------------------------------------------------

struct SpoiledText : std::runtime_error {
    SpoiledText() : std::runtime_error("unreadable configuration") {}
};

// A text key of a contract definition: a present non-text value spoils the whole configuration.
std::optional<QString> strictText(const Json &object, const char *key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw SpoiledText();
    return fromStd(it->get<std::string>());
}

QString suggestInternalName(const QString &displayName) {
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    QString name = QStringLiteral("m_");
    for (const QString &part : displayName.trimmed().split(separators, Qt::SkipEmptyParts))
        name += part.left(1).toUpper() + part.mid(1).toLower();
    return name;
}

QString normalizeManualValue(QString value) {
    value = value.trimmed();
    while (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")).trimmed();
    return value;
}

struct ContractEntry {
    QString internalName;
    bool required = true;
    std::optional<QString> defaultValue;
};

ContractEntry readContractEntry(const Json &object, bool isParameter) {
    for (const char *key : {"id", "description", "dataType"})
        strictText(object, key);
    const QString displayName = strictText(object, "displayName").value_or(QString());
    ContractEntry entry;
    entry.internalName = strictText(object, "internalName").value_or(suggestInternalName(displayName));
    auto required = object.find("required");
    entry.required = !(required != object.end() && required->is_boolean() && !required->get<bool>());
    if (isParameter) {
        auto value = object.find("defaultValue");
        if (value != object.end() && !value->is_null())
            entry.defaultValue = textForm(*value);
    }
    return entry;
}

QList<ContractEntry> readContractList(const Json &call, const char *key, bool isParameters) {
    QList<ContractEntry> entries;
    auto list = call.find(key);
    if (list != call.end() && list->is_array())
        for (const Json &element : *list)
            if (element.is_object())
                entries.append(readContractEntry(element, isParameters));
    return entries;
}

struct MacroCall {
    QString macroId;
    QMap<QString, QString> fieldMappings;
    QMap<QString, bool> boundParameters; // internal name -> the binding has a value
    QList<ContractEntry> inputFields;
    QList<ContractEntry> inputParameters;
    bool loopIsOn = false;
    QString driverTable, targetInputField, sourceColumn;
    QMap<QString, QString> fieldValues;
};

bool bindingHasValue(const Json &binding) {
    auto source = binding.find("source");
    if (source != binding.end() && !source->is_null() && !source->is_string())
        throw SpoiledText();
    const bool isVariable = source != binding.end() && source->is_string() &&
                            fromStd(source->get<std::string>()).compare(QLatin1String("variable"),
                                                                         Qt::CaseInsensitive) == 0;
    if (isVariable) {
        auto name = binding.find("variableName");
        return name != binding.end() && !textForm(*name).trimmed().isEmpty();
    }
    auto value = binding.find("value");
    return value != binding.end() && !normalizeManualValue(textForm(*value)).isEmpty();
}

bool loopModeIsOn(const QString &mode) {
    static const QSet<QString> on = {"everyrow", "every_row", "every record", "every",
                                     "distinctrow", "distinct_row", "distinct"};
    return on.contains(mode.trimmed().toLower());
}

void readLoop(const Json &loop, MacroCall &call) {
    if (!loop.is_object())
        return;
    auto text = [&loop](const char *key) {
        auto it = loop.find(key);
        return it == loop.end() ? QString() : textForm(*it);
    };
    call.loopIsOn = loopModeIsOn(text("mode"));
    call.driverTable = text("driverTable");
    call.targetInputField = text("targetInputField");
    call.sourceColumn = text("sourceColumn");
}

MacroCall readMacroCallUnchecked(const Json &call) {
    MacroCall result;
    auto text = [&call](const char *key) {
        auto it = call.find(key);
        return it == call.end() ? QString() : textForm(*it);
    };
    result.macroId = text("macroId");
    if (auto m = call.find("fieldMappings"); m != call.end() && m->is_object())
        for (auto it = m->begin(); it != m->end(); ++it) {
            const QString key = fromStd(it.key());
            const QString value = textForm(it.value());
            if (!key.isEmpty() && !value.isEmpty())
                result.fieldMappings.insert(key, value);
        }
    if (auto p = call.find("parameters"); p != call.end() && p->is_object())
        for (auto it = p->begin(); it != p->end(); ++it)
            if (it.value().is_object())
                result.boundParameters.insert(fromStd(it.key()), bindingHasValue(it.value()));
    result.inputFields = readContractList(call, "inputFields", false);
    result.inputParameters = readContractList(call, "inputParameters", true);
    if (auto out = call.find("outputFields"); out != call.end() && out->is_array())
        for (const Json &element : *out)
            if (element.is_object())
                AclField::fromJson(element); // an unreadable field spoils the configuration
    if (auto loop = call.find("loop"); loop != call.end())
        readLoop(*loop, result);
    if (auto values = call.find("fieldValues"); values != call.end() && values->is_object())
        for (auto it = values->begin(); it != values->end(); ++it)
            if (!it.key().empty())
                result.fieldValues.insert(fromStd(it.key()), textForm(it.value()));
    return result;
}

MacroCall readMacroCall(const QString &text) {
    if (text.trimmed().isEmpty())
        return {};
    const Json root = parseJson(text);
    if (!root.is_object())
        return {};
    auto call = root.find("macroCall");
    if (call == root.end() || !call->is_object())
        return {};
    try {
        return readMacroCallUnchecked(*call);
    } catch (const std::exception &) {
        return {};
    }
}

bool loopSettingsHold(const MacroCall &call) {
    QStringList contractNames;
    for (const ContractEntry &field : call.inputFields)
        contractNames.append(field.internalName);
    const QStringList upstreamColumns = call.fieldMappings.values();
    return !call.driverTable.trimmed().isEmpty() && !call.targetInputField.trimmed().isEmpty() &&
           contractNames.contains(call.targetInputField.trimmed()) && !call.sourceColumn.trimmed().isEmpty() &&
           upstreamColumns.contains(call.sourceColumn.trimmed());
}

// ---- Join Table -------------------------------------------------------------------------------------

QString normalizeJoinOperator(const Json *op) {
    if (!op || op->is_null())
        return QStringLiteral("=");
    if (!op->is_string())
        throw SpoiledText();
    const QString text = fromStd(op->get<std::string>()).trimmed();
    if (text.toLower() == QLatin1String("fuzzy"))
        return QStringLiteral("Fuzzy");
    static const QSet<QString> operators = {"=", "<>", ">", ">=", "<", "<="};
    return operators.contains(text) ? text : QStringLiteral("=");
}

// Reading a Fuzzy condition's options fails on values of the wrong kind, which drops all conditions.
void checkFuzzyOptions(const Json &options) {
    if (!options.is_object())
        return;
    const std::optional<QString> strength = strictText(options, "strength");
    strictText(options, "method");
    if (strength && strength->trimmed().toLower() == QLatin1String("custom")) {
        auto threshold = options.find("threshold");
        if (threshold != options.end() && !threshold->is_null() && !threshold->is_number())
            throw SpoiledText();
    }
    for (const char *flag : {"ignoreCase", "trimSpaces", "includeMatchScore"}) {
        auto it = options.find(flag);
        if (it != options.end() && !it->is_null() && !it->is_boolean())
            throw SpoiledText();
    }
}

QStringList joinConditionOperators(const QString &jsonText) {
    const Json root = parseJson(jsonText);
    if (!root.is_object())
        return {};
    QStringList operators;
    try {
        strictText(root, "mode");
        auto conditions = root.find("conditions");
        if (conditions == root.end() || !conditions->is_array())
            return {};
        for (const Json &condition : *conditions) {
            if (!condition.is_object())
                continue;
            auto op = condition.find("op");
            const QString normalized = normalizeJoinOperator(op == condition.end() ? nullptr : &*op);
            if (normalized == QLatin1String("Fuzzy"))
                if (auto options = condition.find("fuzzy"); options != condition.end())
                    checkFuzzyOptions(*options);
            const QString left = strictText(condition, "left").value_or(QString()).trimmed();
            const QString right = strictText(condition, "right").value_or(QString()).trimmed();
            if (!left.isEmpty() && !right.isEmpty())
                operators.append(normalized);
        }
    } catch (const std::exception &) {
        return {};
    }
    return operators;
}

} // namespace

bool doFlowIsConfigured(const QString &inputData) {
    const QString text = inputData.trimmed();
    if (text.isEmpty())
        return false;
    const Json json = text.startsWith(QLatin1Char('{')) ? objectOrNull(text) : Json();
    if (!json.is_object())
        return true; // an older configuration: the whole text is the flow name
    auto member = [&json](const char *key, const char *fallbackKey) {
        const Json *value = firstPresent(json, {key, fallbackKey});
        return value ? textForm(*value).trimmed() : QString();
    };
    return !member("flow_id", "flowId").isEmpty() || !member("flow_name", "flowName").isEmpty();
}

QString macroCallingId(const QString &inputData) { return readMacroCall(inputData).macroId.trimmed(); }

bool macroIsConfiguredForRun(const QString &inputData) {
    const MacroCall call = readMacroCall(inputData);
    if (call.macroId.trimmed().isEmpty())
        return false;
    if (call.loopIsOn && call.fieldValues.isEmpty() && !loopSettingsHold(call))
        return false;
    for (const ContractEntry &field : call.inputFields)
        if (field.required && call.fieldValues.value(field.internalName).trimmed().isEmpty() &&
            call.fieldMappings.value(field.internalName).trimmed().isEmpty())
            return false;
    for (const ContractEntry &parameter : call.inputParameters)
        if (parameter.required && !call.boundParameters.value(parameter.internalName, false) &&
            parameter.defaultValue.value_or(QString()).trimmed().isEmpty())
            return false;
    return true;
}

bool pythonConfigIsRunnable(const QString &inputData) {
    const QString text = inputData.trimmed();
    const Json json = text.startsWith(QLatin1Char('{')) ? objectOrNull(text) : Json();
    if (!json.is_object())
        return !text.isEmpty(); // the whole text names the plug-in, and nothing is required
    const Json *plugin = firstPresent(json, {"plugin", "pluginKey"});
    if (!plugin || textForm(*plugin).trimmed().isEmpty())
        return false;
    QSet<QString> mapped;
    const Json *mappings = firstPresent(json, {"field_mappings", "fieldMappings", "mappings"});
    if (mappings && mappings->is_object())
        for (auto it = mappings->begin(); it != mappings->end(); ++it) {
            const QString key = fromStd(it.key()).trimmed();
            const Json &value = it.value();
            const bool hasFields = value.is_array() ? !trimmedTextList(value).isEmpty()
                                                    : !value.is_null() && !textForm(value).trimmed().isEmpty();
            if (!key.isEmpty() && hasFields)
                mapped.insert(key);
        }
    const Json *required = firstPresent(json, {"required_inputs", "requiredInputs"});
    if (required && required->is_array())
        for (const QString &input : trimmedTextList(*required))
            if (!mapped.contains(input))
                return false;
    return true;
}

bool joinJoinsFuzzyWithoutEquality(const QString &inputData) {
    const QString text = inputData.trimmed();
    if (text.isEmpty())
        return false;
    QStringList parts = text.split(QLatin1Char('|'));
    for (QString &part : parts)
        part = part.trimmed();
    // The marker counts only at its fixed place: after the seven core parts, with something behind it.
    const qsizetype marker = parts.indexOf(QStringLiteral("JC1"));
    if (marker < 7 || marker + 1 >= parts.size())
        return false; // no conditions block: any conditions come from the key lists and are equalities
    const QStringList operators = joinConditionOperators(parts.mid(marker + 1).join(QLatin1Char('|')));
    return operators.contains(QStringLiteral("Fuzzy")) && !operators.contains(QStringLiteral("="));
}

bool findReplaceConfigIsComplete(const QString &inputData) {
    const Json json = objectOrNull(inputData.trimmed());
    if (!json.is_object())
        return false;
    auto text = [&json](const char *key) {
        auto it = json.find(key);
        return it == json.end() ? QString() : textForm(*it);
    };
    for (const char *key : {"findTaskId", "replaceTaskId", "findWithinField", "findValueField"})
        if (text(key).isEmpty())
            return false;
    if (text("replaceMode").trimmed().toLower() != QLatin1String("append"))
        return !text("replaceWithField").isEmpty();
    auto append = json.find("appendFields");
    return append != json.end() && append->is_array() && !trimmedTextList(*append).isEmpty();
}

bool unpivotConfigIsComplete(const QString &inputData) {
    const QStringList segments = inputData.split(QLatin1Char('|'));
    auto segment = [&segments](int i) { return i < segments.size() ? segments.at(i).trimmed() : QString(); };
    const QString attribute = segment(2);
    const QString value = segment(3);
    return !trimmedNonEmpty(segment(0), QLatin1Char(',')).isEmpty() &&
           !trimmedNonEmpty(segment(1), QLatin1Char(',')).isEmpty() && !attribute.isEmpty() &&
           !value.isEmpty() && attribute != value;
}

bool uniqueConfigHasKeyFields(const QString &inputData) {
    return !trimmedNonEmpty(inputData.section(QLatin1Char('|'), 0, 0), QLatin1Char(',')).isEmpty();
}

bool textToColumnsConfigIsComplete(const QString &inputData) {
    if (inputData.isEmpty())
        return false;
    const QStringList segments = inputData.split(QLatin1Char('|'));
    auto segment = [&segments](int i) { return i < segments.size() ? segments.at(i) : QString(); };
    if (segment(0).trimmed().isEmpty())
        return false;
    const QString count = (segment(3).isEmpty() ? QStringLiteral("3") : segment(3)).trimmed();
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{[^}]+\\}\\}"));
    bool isNumber = false;
    const int columns = count.toInt(&isNumber);
    if (!placeholder.match(count).hasMatch() && !(isNumber && columns >= 1 && columns <= 20))
        return false;
    // An encoded custom delimiter is non-empty exactly when its decoded form is.
    return segment(2).trimmed().toLower() != QLatin1String("custom") || !segment(5).isEmpty();
}

} // namespace kto::status_config
