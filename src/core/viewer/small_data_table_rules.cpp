/*
 * Decides how the small grid writes a field's values and header: a computed field is recognised
 * first, which fixes its header text and keeps its values as plain text, while numeric fields get
 * number formatting.
 */
#include "viewer/small_data_table_rules.h"

#include "model/task/acl_field.h"
#include "project/import_preview_cell_format.h"

namespace kto::SmallDataTableRules {

bool isComputedField(const AclField &field) {
    return field.aclFieldType() && field.aclFieldType()->trimmed().toUpper() == QLatin1String("COMPUTED");
}

bool isNumericField(const AclField &field) {
    // Has to come first: a computed field whose type is Numeric would otherwise pass the next
    // test.
    if (isComputedField(field))
        return false;
    if (field.type() == QLatin1String("Numeric"))
        return true;
    if (!field.aclFieldType())
        return false;
    const QString word = field.aclFieldType()->trimmed().toUpper();
    return word == QLatin1String("PRINT") || word == QLatin1String("NUMERIC") || word == QLatin1String("FLOAT") ||
           word == QLatin1String("MICRO") || word == QLatin1String("PACKED");
}

QString formatFieldValue(const QVariant &value, const AclField &field) {
    if (!value.isValid() || value.isNull())
        return {};
    if (!isNumericField(field))
        return value.toString();
    // A field without decimals is shown with 0 of them.
    return formatNumericCellDisplay(value, field.decimals().value_or(0));
}

QString headerDetail(const AclField &field) {
    if (isComputedField(field))
        return QStringLiteral("Computed Field");
    return field.type() + QStringLiteral(" (") + QString::number(field.length()) + QLatin1Char(')');
}

} // namespace kto::SmallDataTableRules
