#pragma once

#include "text/json_fwd.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace kto {

// One condition/value pair of a conditional field.
struct FieldCondition {
    QString condition;
    QString value;

    Json toJson() const;
    bool operator==(const FieldCondition &other) const = default;
};

// The one computed field of a Define Field task. Text forms ("|"-separated):
//   plain        name|formula
//   conditional  name|default|1|condition|value|...
//   static       name|formula|STATIC|source|1 or 0 (treat blank as null)
// each optionally followed by "|DFTYPE|<category>". A definition whose parts hold "|" themselves (DuckDB's
// || operator) is written as its JSON object instead, which reads back exactly.
class FieldDefinition {
public:
    // Throws std::invalid_argument with the user-facing message when the definition is not usable.
    FieldDefinition(QString fieldName, QString formula, bool isConditional = false, bool isStatic = false,
                    std::optional<QString> staticSourceField = std::nullopt, bool treatBlankAsNull = true,
                    QList<FieldCondition> conditions = {}, std::optional<QString> confirmedAclType = std::nullopt);

    const QString &fieldName() const { return fieldName_; }
    const QString &formula() const { return formula_; }
    bool isConditional() const { return isConditional_; }
    bool isStatic() const { return isStatic_; }
    const std::optional<QString> &staticSourceField() const { return staticSourceField_; }
    bool treatBlankAsNull() const { return treatBlankAsNull_; }
    const QList<FieldCondition> &conditions() const { return conditions_; }
    const std::optional<QString> &confirmedAclType() const { return confirmedAclType_; }

    // None for a missing, empty or unusable text.
    static std::optional<FieldDefinition> fromString(const QString &text);
    QString toString() const;
    Json toJson() const;
    QString toAclCode() const;

    static std::optional<QString> confirmedAclTypeFromConfig(const QString &text);
    // The text with its confirmed-type marker set to the category, or removed for an empty category.
    static QString withConfirmedAclType(const QString &text, const std::optional<QString> &category);
    // The confirmed category (or none) and the text without its trailing markers.
    static std::pair<std::optional<QString>, QString> _stripConfirmedType(const QString &text);

    bool operator==(const FieldDefinition &other) const = default;

private:
    static std::optional<FieldDefinition> fromJsonText(const Json &json);
    bool needsJsonForm() const;

    QString fieldName_;
    QString formula_;
    bool isConditional_;
    bool isStatic_;
    std::optional<QString> staticSourceField_;
    bool treatBlankAsNull_;
    QList<FieldCondition> conditions_;
    std::optional<QString> confirmedAclType_;
};

} // namespace kto
