#pragma once

#include "model/task/task_type.h"
#include "propagation/field_propagation_rules.h"

#include <memory>

namespace kto {

#define KTO_DECLARE_FIELD_RULES(ClassName)                                                                             \
    class ClassName : public FieldPropagationRules {                                                                   \
    public:                                                                                                            \
        std::optional<FieldList> calculateOutputFields(const FieldLists &inputFieldLists,                              \
                                                       const Json &configuration) const override;                      \
        QString description() const override;                                                                          \
                                                                                                                       \
    protected:                                                                                                         \
        InputArity inputArity() const override;                                                                        \
    };

KTO_DECLARE_FIELD_RULES(OpenTableFieldRules)
KTO_DECLARE_FIELD_RULES(DoScriptFieldRules)
KTO_DECLARE_FIELD_RULES(ExternalScriptFieldRules)
KTO_DECLARE_FIELD_RULES(ExtractDataFieldRules)
KTO_DECLARE_FIELD_RULES(AppendFieldRules)
KTO_DECLARE_FIELD_RULES(SortDataFieldRules)
KTO_DECLARE_FIELD_RULES(PythonFieldRules)
KTO_DECLARE_FIELD_RULES(JoinTableFieldRules)
KTO_DECLARE_FIELD_RULES(ExportToExcelFieldRules)
KTO_DECLARE_FIELD_RULES(ExportToDelimitedFieldRules)
KTO_DECLARE_FIELD_RULES(ExportToPngFieldRules)
KTO_DECLARE_FIELD_RULES(VisualizationFieldRules)
KTO_DECLARE_FIELD_RULES(CountFieldRules)
KTO_DECLARE_FIELD_RULES(TotalFieldRules)
KTO_DECLARE_FIELD_RULES(StatisticsFieldRules)
KTO_DECLARE_FIELD_RULES(BenfordAnalysisFieldRules)
KTO_DECLARE_FIELD_RULES(DuplicatesFieldRules)
KTO_DECLARE_FIELD_RULES(SummarizeFieldRules)
KTO_DECLARE_FIELD_RULES(SequenceFieldRules)
KTO_DECLARE_FIELD_RULES(CrossTabFieldRules)
KTO_DECLARE_FIELD_RULES(UnpivotFieldRules)
KTO_DECLARE_FIELD_RULES(UniqueFieldRules)
KTO_DECLARE_FIELD_RULES(TextToColumnsFieldRules)
KTO_DECLARE_FIELD_RULES(SampleFieldRules)
KTO_DECLARE_FIELD_RULES(RunningTotalsFieldRules)
KTO_DECLARE_FIELD_RULES(DefineFieldRules)
KTO_DECLARE_FIELD_RULES(SetVariableRules)
KTO_DECLARE_FIELD_RULES(CommentsRules)
KTO_DECLARE_FIELD_RULES(FlattenFileRules)
KTO_DECLARE_FIELD_RULES(CleanseFieldsRules)
KTO_DECLARE_FIELD_RULES(MacroInputFieldRules)
KTO_DECLARE_FIELD_RULES(MacroOutputFieldRules)
KTO_DECLARE_FIELD_RULES(MacroInstanceFieldRules)

#undef KTO_DECLARE_FIELD_RULES

// Find and Replace also checks the content of its inputs: both the find and the replace list must hold fields.
class FindReplaceFieldRules : public FieldPropagationRules {
public:
    std::optional<FieldList> calculateOutputFields(const FieldLists &inputFieldLists,
                                                   const Json &configuration) const override;
    bool validateInputFields(const FieldLists &inputFieldLists) const override;
    QString description() const override;

protected:
    InputArity inputArity() const override { return InputArity::atLeastTwo; }
};

struct TaskFieldRules {
    // A new rules object for the type; a type without rules of its own gets MacroInstanceFieldRules.
    static std::unique_ptr<FieldPropagationRules> getRulesForTaskType(TaskType type);
};

// Category, default length and decimals of a Define Field formula.
struct AclFieldTypeDetector {
    static QString detectFieldType(const QString &formula, const FieldList &inputFields);
    static qint64 getDefaultLength(const QString &category);
    static std::optional<int> getDefaultDecimals(const QString &category);
};

} // namespace kto
