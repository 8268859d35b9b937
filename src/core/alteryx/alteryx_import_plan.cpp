#include "alteryx/alteryx_import_plan.h"

#include "model/codecs/join_table_config.h"
#include "model/flow/workflow_import_validator.h"

#include <QSet>

namespace kto {

namespace {

// A step's own table is named after its task, so two converted flows (whose ids come from their tools' ids,
// Task003 in both) would replace each other's tables, and a flow would refuse to replace a table another
// made (Task002_Names). Each task of the converted flow is named, and writes, under its id and the flow's
// name (Task003_Sales), with one "_2", "_3" ... for the whole flow where a name is taken. Open Table and
// Import Data tasks keep the tables they read.
void applyFlowScopedStepNames(Json &flow, const QString &flowName, const QStringList &takenNames) {
    if (!flow.is_object() || !flow.contains("tasks") || !flow["tasks"].is_array())
        return;
    QSet<QString> taken;
    for (const QString &name : takenNames)
        taken.insert(name.toLower());
    const auto scoped = [&](const Json &task, int round) {
        const QString name = alteryxTextInputTableName(flowName, jsonValueText(task.value("id", Json())));
        return round == 1 ? name : name + QStringLiteral("_%1").arg(round);
    };
    int round = 1;
    const auto free = [&](int n) {
        return std::none_of(flow["tasks"].begin(), flow["tasks"].end(),
                            [&](const Json &task) { return taken.contains(scoped(task, n).toLower()); });
    };
    while (!free(round))
        ++round;
    for (Json &task : flow["tasks"]) {
        const QString id = jsonValueText(task.value("id", Json()));
        if (id.isEmpty())
            continue;
        const QString name = scoped(task, round);
        const QString type = jsonString(task, "type");
        if (type != QLatin1String("Open Table") && type != QLatin1String("Import Data") &&
            jsonString(task, "outputTableName") == jsonString(task, "name"))
            task["outputTableName"] = toStd(name);
        task["name"] = toStd(name);
    }
}

} // namespace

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
    applyFlowScopedStepNames(flow, name, takenTableNames);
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
