#include "alteryx/alteryx_import_plan.h"

#include "model/codecs/join_table_config.h"
#include "model/flow/workflow_import_validator.h"

namespace kto {

QString alteryxImportDefaultName(const AlteryxToKtoResult &result) {
    const QString name = jsonString(result.flowJson, "workflowName").trimmed();
    return name.isEmpty() ? QStringLiteral("Imported Alteryx Flow") : name;
}

int alteryxRowsToReview(const QList<AlteryxImportMappingRow> &rows) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                          [](const AlteryxImportMappingRow &row) { return needsReview(row.outcome); }));
}

AlteryxImportPlan planAlteryxImport(const AlteryxToKtoResult &result, const QString &flowName,
                                    const QStringList &takenTableNames) {
    const QString name = flowName.trimmed();
    Json flow = result.flowJson;
    flow["workflowName"] = toStd(name);
    applyFlowScopedTextInputTableNames(flow, name, takenTableNames);
    const WorkflowImportValidationResult checked =
        WorkflowImportValidator::validateAndSanitize(flow, joinConfigSummary);
    AlteryxImportPlan plan;
    plan.errors = checked.errors;
    if (!checked.isValid())
        return plan;
    plan.flow = checked.sanitizedWorkflow;
    plan.textInputStatements = textInputCreateStatements(plan.flow);
    return plan;
}

} // namespace kto
