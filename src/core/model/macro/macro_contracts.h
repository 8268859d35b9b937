#pragma once

// The records of a macro's input and output contracts and of the row loop a macro call may run, with
// their JSON forms. Readers never fail: a text that cannot be read gives the empty record.

#include "model/macro/ordered_text_map.h"
#include "model/codecs/macro_loop_mode.h"
#include "text/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace kto {

struct MacroNaming {
    // "m_" followed by the display name's alphanumeric words, each capitalised: customer ID -> m_CustomerId.
    static QString suggestInternalName(const QString &displayName);
    // The name without a leading "m_" (when more follows it), trimmed.
    static QString suggestOutputName(const QString &name);
};

// A manual parameter value as typed: trimmed, and surrounding single quotes (with their doubled inner
// quotes) taken off, repeatedly.
QString normalizeMacroManualValue(const QString &value);

// A fresh contract entry id: the prefix, "_" and the current time in microseconds.
QString newMacroContractId(const QString &prefix);

// A text key of a contract definition that holds another JSON type spoils the text it belongs to.
struct MacroSpoiledText : std::runtime_error {
    MacroSpoiledText() : std::runtime_error("unreadable macro configuration") {}
};

struct MacroInputFieldDef {
    QString id;
    QString displayName;
    QString description;
    QString dataType = QStringLiteral("Text");
    bool required = true;
    QString internalName;

    // Throws MacroSpoiledText for a text key of another type.
    static MacroInputFieldDef fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const MacroInputFieldDef &) const = default;
};

struct MacroParameterDef {
    QString id;
    QString displayName;
    QString description;
    QString dataType = QStringLiteral("Text");
    bool required = true;
    std::optional<QString> defaultValue;
    QString internalName;

    static MacroParameterDef fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const MacroParameterDef &) const = default;
};

struct MacroOutputFieldDef {
    QString id;
    QString sourceField;
    QString outputName;

    static MacroOutputFieldDef fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const MacroOutputFieldDef &) const = default;
};

// The Input task's contract: {"macroInput": {"fields": [...], "parameters": [...]}}.
struct MacroInputConfig {
    QList<MacroInputFieldDef> fields;
    QList<MacroParameterDef> parameters;

    static MacroInputConfig parse(const QString &text);
    // The unwrapped object {"fields": [...], "parameters": [...]}; throws MacroSpoiledText.
    static MacroInputConfig fromContractObject(const Json &object);
    Json toJson() const;
    bool isEmpty() const { return fields.isEmpty() && parameters.isEmpty(); }
};

// The Output task's contract: {"macroOutput": {"fields": [...]}}.
struct MacroOutputConfig {
    QList<MacroOutputFieldDef> fields;

    static MacroOutputConfig parse(const QString &text);
    static MacroOutputConfig fromContractObject(const Json &object);
    Json toJson() const;
};

enum class MacroParamValueSource { variable, manual };

struct MacroParamBinding {
    MacroParamValueSource source = MacroParamValueSource::manual;
    QString value;
    std::optional<QString> variableName;

    static MacroParamBinding fromJson(const Json &map);
    Json toJson() const;
    bool hasValue() const;
    bool operator==(const MacroParamBinding &) const = default;
};

using MacroBindingMap = OrderedTextMap<MacroParamBinding>;

struct MacroLoopConfig {
    MacroLoopMode mode = MacroLoopMode::none;
    QString driverTable;
    QString targetInputField;
    QString sourceColumn;

    static MacroLoopConfig fromJson(const Json &map);
    Json toJson() const;
    // Messages for loop settings that cannot run; none for mode none.
    QStringList validate(const QStringList &contractFieldNames, const QStringList &upstreamColumns) const;
    MacroLoopConfig copyWith(const std::optional<QString> &driverTable,
                             const std::optional<QString> &targetInputField) const;

    // "none", "every", "distinct".
    static QString modeToWire(MacroLoopMode mode);
    // "none", "everyRow", "distinctRow".
    static QString modeValueName(MacroLoopMode mode);
    static MacroLoopMode _modeFromJson(const QString &text);
    // The trimmed key of the first mapping whose trimmed column equals the trimmed source column.
    static std::optional<QString> targetInputFieldForSourceColumn(const TextMap &fieldMappings,
                                                                  const QString &sourceColumn);
    bool operator==(const MacroLoopConfig &) const = default;
};

// Reading helpers shared by the macro codecs.
namespace macro_json {
// The text form of a JSON value: a string as it is, null as empty, anything else as its JSON text.
QString textForm(const Json &value);
// A text key: absent or null gives none, a string its text, any other type throws MacroSpoiledText.
std::optional<QString> strictText(const Json &object, const char *key);
// An object's entries with non-empty key and value texts (null counts as empty).
TextMap nonEmptyTextEntries(const Json &object);
// An object's entries with non-empty keys, values as text (null as empty).
TextMap keyedTextEntries(const Json &object);
// An object's entries whose value is an object, read as bindings.
MacroBindingMap bindingEntries(const Json &object);
Json textMapToJson(const TextMap &map);
Json bindingsToJson(const MacroBindingMap &map);
} // namespace macro_json

} // namespace kto
