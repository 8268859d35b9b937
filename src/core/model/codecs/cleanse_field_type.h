#pragma once

#include "model/task/acl_field.h"

#include <QString>

namespace kto {

// The target type words of a Cleanse Fields conversion.
struct CleanseFieldType {
    // Trimmed and upper-cased, cut before the first "(" (decimal(18,2) gives DECIMAL).
    static QString baseType(const QString &type);
};

// Any field type word to the target type word of a conversion (Numeric to DECIMAL, Character to VARCHAR, ...).
QString normalizeAclTypeToCleanseType(const QString &type);

// The output field of a changed field: category, length and decimals from the target type; start position,
// physical type and computed formula copied from the input field.
AclField cleanseTypeToAclFieldMeta(const QString &type, const AclField &inputField, const QString &name);

// Type texts reach SQL as they are, so they must be one of the known target words, or DECIMAL with
// 1 <= precision <= 38 and 0 <= scale <= precision. Gives the refusal message, or an empty text when valid.
QString cleanseTypeSqlProblem(const QString &type);

// SQL literal of the NULL replacement default of a type. Throws std::invalid_argument (with the message
// of cleanseTypeSqlProblem) when a DECIMAL type text is not valid.
QString defaultNullReplacementSql(const QString &type);

// SQL literal of a custom replacement value for a type. Numeric values must be plain numbers and numeric
// type texts valid; otherwise throws std::invalid_argument with a message for the user.
QString formatReplacementLiteral(const QString &value, const QString &type);

} // namespace kto
