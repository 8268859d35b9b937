#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// One entry of a Set Variable task: a name, an SQL expression (or field shorthand) and a confirmed type.
struct SetVariableEntry {
    QString name;
    QString value;
    std::optional<QString> dataType = std::nullopt;

    bool isComplete() const { return !name.trimmed().isEmpty() && !value.trimmed().isEmpty(); }
    bool operator==(const SetVariableEntry &other) const = default;
};

// Reads the JSON array form, or else the older "name|value" form (always one entry). Never fails.
QList<SetVariableEntry> parseSetVariableConfig(const QString &text);
// Compact JSON array of {"name","value"[,"dataType"]}, trimmed texts, non-ASCII written as it is.
QString serializeSetVariableConfig(const QList<SetVariableEntry> &entries);

} // namespace kto
