#include "interpreter/commands/export_excel_options.h"

namespace kto {

void ExportExcelOptions::validate() const {
    auto require = [](bool holds, const char *message) {
        if (!holds)
            throw ExportExcelValidationException(QString::fromLatin1(message));
    };
    require(!sourceTableName.trimmed().isEmpty(), "sourceTableName must not be empty");
    require(!outputFolder.trimmed().isEmpty(), "outputFolder must not be empty");
    require(!fileName.trimmed().isEmpty(), "fileName must not be empty");
    require(groupingMode != ExportGroupingMode::alternatingGroups || !groupField.value_or(QString()).trimmed().isEmpty(),
            "groupField is required when groupingMode is alternatingGroups");
    require(includeAllFields || !selectedFieldNames.isEmpty(),
            "selectedFieldNames must not be empty when includeAllFields is false");
}

} // namespace kto
