#pragma once

#include "alteryx/alteryx_text_input.h"
#include "alteryx/alteryx_to_kto_workflow.h"

namespace kto {

// What the builder does with a converted workflow once the user has named it: the flow document checked
// and cleaned by the import sanitizer, and the statements that create its Text Input tables.
struct AlteryxImportPlan {
    Json flow = Json::object();
    QStringList errors; // nothing may be created unless this is empty
    QList<AlteryxTextInputStatement> textInputStatements;
};

// The converted workflow's trimmed name, or "Imported Alteryx Flow".
QString alteryxImportDefaultName(const AlteryxToKtoResult &result);
// Review rows whose outcome is not mappedDirect.
int alteryxRowsToReview(const QList<AlteryxImportMappingRow> &rows);
// takenTableNames: the project's tables and the tables other flows write, which neither a Text Input table
// nor a step of the converted flow may replace; the flow's tasks are named after their ids and the flow.
AlteryxImportPlan planAlteryxImport(const AlteryxToKtoResult &result, const QString &flowName,
                                    const QStringList &takenTableNames = {});

} // namespace kto
