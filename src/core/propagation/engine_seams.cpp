#include "propagation/engine_seams.h"

#include "model/codecs/benford_task_config.h"
#include "project/duckdb_type_inference.h"
#include "propagation/field_propagation_engine.h"
#include "propagation/field_propagation_rules.h"
#include "variables/variable_propagation.h"

namespace kto {

std::optional<QString> duckDbExpressionCategory(const QString &formula, const QList<AclField> &fields) {
    // A double-quoted name is a field to DuckDB, not a text, so the field-aware reading of the obvious
    // cases comes first.
    if (std::optional<QString> obvious = obviousExpressionCategory(formula, fields))
        return obvious;
    const std::optional<QString> type = DuckDbTypeInference::inferTypeViaDescribe(fields, formula, {});
    return type ? std::optional<QString>(DuckDbTypeInference::duckTypeToAclCategory(*type)) : std::nullopt;
}

void installFieldPropagationSeams(bool aclMode) {
    setExpressionCategoryInference(&duckDbExpressionCategory);
    setVariableRefresh(&VariablePropagation::refresh);
    setBenfordWorkflowIsAclMode(aclMode);
}

} // namespace kto
