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
    // dump() would give the word null here, which the later blank checks would take for a real
    // value.
    if (value.is_null())
        return {};
    return value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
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
    // The exception ends in readMacroCall, which then returns an empty call.
    if (!it->is_string())
        throw SpoiledText();
    return fromStd(it->get<std::string>());
}

// Builds the name from the runs of ASCII letters and digits: "customer no." becomes "m_CustomerNo"
// and "Invoice ID" becomes "m_InvoiceId". A text without such characters gives just "m_".
QString suggestInternalName(const QString &displayName) {
    static const QRegularExpression separators(QStringLiteral("[^A-Za-z0-9]+"));
    QString name = QStringLiteral("m_");
    for (const QString &part : displayName.trimmed().split(separators, Qt::SkipEmptyParts))
        name += part.left(1).toUpper() + part.mid(1).toLower();
    return name;
}

// Strips enclosing single quotes layer by layer and turns doubled quotes into single ones:
// 'O''Brien' gives O'Brien, and a bare pair of quotes gives an empty text. The size test keeps a
// lone quote from being taken for a pair.
QString normalizeManualValue(QString value) {
    value = value.trimmed();
    while (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'")).trimmed();
    return value;
}

// One declared input of the called macro, either a field or a parameter. The internal name is the
// key under which mappings, fixed values and bindings are looked up.
struct ContractEntry {
    QString internalName;
    bool required = true;
    std::optional<QString> defaultValue;
};

ContractEntry readContractEntry(const Json &object, bool isParameter) {
    // Read only for the type check: a number in one of these keys spoils the configuration
    // although its value is not needed.
    for (const char *key : {"id", "description", "dataType"})
        strictText(object, key);
    const QString displayName = strictText(object, "displayName").value_or(QString());
    ContractEntry entry;
    // The derived name serves only when the key is missing or null; an empty stored name stays
    // empty.
    entry.internalName = strictText(object, "internalName").value_or(suggestInternalName(displayName));
    auto required = object.find("required");
    // Only a JSON false makes the entry optional. A missing key, a 0 or the text "false" leaves it
    // required.
    entry.required = !(required != object.end() && required->is_boolean() && !required->get<bool>());
    if (isParameter) {
        // A default may be of any JSON type, so 5 is kept as "5"; null means there is none.
        auto value = object.find("defaultValue");
        if (value != object.end() && !value->is_null())
            entry.defaultValue = textForm(*value);
    }
    return entry;
}

// A missing list gives no entries and elements that are no objects are skipped, but a spoiled
// element throws.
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
    // From a contract field's internal name to the upstream column that feeds it.
    QMap<QString, QString> fieldMappings;
    QMap<QString, bool> boundParameters; // internal name -> the binding has a value
    QList<ContractEntry> inputFields;
    QList<ContractEntry> inputParameters;
    bool loopIsOn = false;
    QString driverTable, targetInputField, sourceColumn;
    // From a contract field's internal name to a fixed value.
    QMap<QString, QString> fieldValues;
};

// A source of "variable", in any letter case, needs a variable name that is not blank; every other
// source, or none, needs a value.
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
    // The quotes are removed before the test, so a quoted blank such as ' ' counts as no value.
    auto value = binding.find("value");
    return value != binding.end() && !normalizeManualValue(textForm(*value)).isEmpty();
}

// The text must match after trimming and lowercasing: "EveryRow" turns the loop on, while an empty
// or unknown mode leaves it off.
bool loopModeIsOn(const QString &mode) {
    static const QSet<QString> on = {"everyrow", "every_row", "every record", "every",
                                     "distinctrow", "distinct_row", "distinct"};
    return on.contains(mode.trimmed().toLower());
}

// Anything but an object leaves the loop off and its three names empty.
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

// May throw on a spoiled part, so call it through readMacroCall, which catches that.
MacroCall readMacroCallUnchecked(const Json &call) {
    MacroCall result;
    auto text = [&call](const char *key) {
        auto it = call.find(key);
        return it == call.end() ? QString() : textForm(*it);
    };
    result.macroId = text("macroId");
    if (auto m = call.find("fieldMappings"); m != call.end() && m->is_object())
        for (auto it = m->begin(); it != m->end(); ++it) {
            // Pairs with an empty side are left out, so values() in loopSettingsHold lists no
            // empty column.
            const QString key = fromStd(it.key());
            const QString value = textForm(it.value());
            if (!key.isEmpty() && !value.isEmpty())
                result.fieldMappings.insert(key, value);
        }
    // A binding that is no object gets no entry and later reads as unbound.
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

// Blank text, a root that is no object, a missing macroCall and a spoiled configuration all give
// an empty MacroCall. Its empty macroId is what both public functions report as no macro chosen.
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
        // A partly read call is dropped as a whole, so the checks never work on half a
        // configuration.
        return {};
    }
}

// The target must be a declared input field and the source column one of the mapped upstream
// columns, compared with letter case. With m_CustomerNo mapped to CUST_NO, the source column
// CUST_NO holds and cust_no does not.
bool loopSettingsHold(const MacroCall &call) {
    QStringList contractNames;
    for (const ContractEntry &field : call.inputFields)
        contractNames.append(field.internalName);
    const QStringList upstreamColumns = call.fieldMappings.values();
    return !call.driverTable.trimmed().isEmpty() && !call.targetInputField.trimmed().isEmpty() &&
           contractNames.contains(call.targetInputField.trimmed()) && !call.sourceColumn.trimmed().isEmpty() &&
           upstreamColumns.contains(call.sourceColumn.trimmed());
}

} // namespace

QString macroCallingId(const QString &inputData) { return readMacroCall(inputData).macroId.trimmed(); }

bool macroIsConfiguredForRun(const QString &inputData) {
    const MacroCall call = readMacroCall(inputData);
    if (call.macroId.trimmed().isEmpty())
        return false;
    // The loop settings count only while the loop is on and no fixed field values are stored.
    if (call.loopIsOn && call.fieldValues.isEmpty() && !loopSettingsHold(call))
        return false;
    // A fixed value or a mapping is enough, but one holding only spaces does not count.
    for (const ContractEntry &field : call.inputFields)
        if (field.required && call.fieldValues.value(field.internalName).trimmed().isEmpty() &&
            call.fieldMappings.value(field.internalName).trimmed().isEmpty())
            return false;
    // A parameter without an entry in boundParameters reads as false and then depends on its
    // default.
    for (const ContractEntry &parameter : call.inputParameters)
        if (parameter.required && !call.boundParameters.value(parameter.internalName, false) &&
            parameter.defaultValue.value_or(QString()).trimmed().isEmpty())
            return false;
    return true;
}

} // namespace kto::status_config
