#pragma once

#include <QString>
#include <QVariant>

namespace kto {

class AclField;

// How the small grid of a decoded data file with few records shows its fields.
namespace SmallDataTableRules {
inline constexpr int kMaxRows = 99;
inline constexpr int kPlaceholderRows = 5; // shown, empty and numbered, when the file has no records

bool isComputedField(const AclField &field);
// Numeric by category or by its layout type word; a computed field never is.
bool isNumericField(const AclField &field);
QString formatFieldValue(const QVariant &value, const AclField &field);
// The header's second line: "Numeric (12)", or "Computed Field".
QString headerDetail(const AclField &field);
} // namespace SmallDataTableRules

} // namespace kto
