#pragma once

#include "editors/define_field_formula_check.h"
#include "editors/task_editor_model.h"

namespace kto {

// The Define Field editor: one computed field, as the value of a formula (basic), a default formula with
// ordered condition/value pairs (conditional) or the last non-blank value of a source field carried down
// (static). Save stores the entry text with the category the formula check confirmed.
class DefineFieldEditorModel : public TaskEditorModel {
public:
    struct Inputs {
        QString taskName;
        QString configuration;
        QList<AclField> inputFields;
        QList<TaskScalarVariable> variables;
        // The Quindle mode: the formula is DuckDB SQL, checked by the engine. ACL formulas are not.
        bool quindleMode = true;
        // References are inserted in the ACL spelling (%name%).
        bool aclMode = false;
        SessionVariableTypeReader sessionTypes = {};
        // The open project the formula is checked in (it may read the project's tables); none: a private one.
        DuckDbManager *project = nullptr;
    };
    explicit DefineFieldEditorModel(Inputs inputs);

    const QList<AclField> &inputFields() const { return inputs_.inputFields; }
    const QList<TaskScalarVariable> &variables() const { return inputs_.variables; }
    bool quindleMode() const { return inputs_.quindleMode; }
    bool aclMode() const { return inputs_.aclMode; }

    const QString &fieldName() const { return fieldName_; }
    void setFieldName(const QString &text) { fieldName_ = text; }
    const QString &formula() const { return formula_; }
    // A changed formula clears the shown check result.
    void setFormula(const QString &text);

    bool isConditional() const { return isConditional_; }
    // On turns static off; off empties the conditions.
    void setConditional(bool on);
    bool isStatic() const { return isStatic_; }
    // On turns conditional off, empties the conditions and takes the first input field as source when none
    // is set; off clears the source.
    void setStatic(bool on);
    const std::optional<QString> &staticSource() const { return staticSource_; }
    void setStaticSource(const std::optional<QString> &name) { staticSource_ = name; }

    const QList<FieldCondition> &conditions() const { return conditions_; }
    void addCondition(const FieldCondition &condition) { conditions_.append(condition); }
    void replaceCondition(int position, const FieldCondition &condition);
    void removeCondition(int position);
    // A drop at a place counted before the pair is taken out: below its old place it lands one higher.
    void moveCondition(int from, int to);

    // What the check is asked now; the check itself, with copies of everything it needs, for any thread.
    DefineFieldFormulaCheckInput checkInput() const;
    std::function<DefineFieldFormulaCheckResult()> formulaCheck() const;
    // Whether Save has to check the formula first (a named, non-static field with a formula).
    bool saveNeedsCheck() const;
    // The editor checks once on opening a stored formula in the Quindle mode.
    bool checksOnOpen() const;

    const std::optional<DefineFieldFormulaCheckResult> &checkResult() const { return checkResult_; }
    // The result of a check of the given input; Save uses it while the editor still asks the same.
    void setCheckResult(const DefineFieldFormulaCheckResult &result, const DefineFieldFormulaCheckInput &checked);
    void clearCheckResult() { checkResult_.reset(); }

    // The entry text without its confirmed type.
    QString fieldConfig() const;

    // The assist's suggestion was put into the editor: the saved task is the model's.
    void noteModelSuggestion() { fromModel_ = true; }

    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    // "fieldConfig": the entry text, unchecked and without its type.
    QVariantMap captureForViewTables() const override;

private:
    std::optional<QString> firstInputFieldName() const;
    DefineFieldFormulaCheckResult checkForSave() const;

    Inputs inputs_;
    QString fieldName_;
    QString formula_;
    bool isConditional_ = false;
    bool isStatic_ = false;
    std::optional<QString> staticSource_;
    QList<FieldCondition> conditions_;
    std::optional<DefineFieldFormulaCheckResult> checkResult_;
    std::optional<DefineFieldFormulaCheckInput> checkedInput_;
    bool fromModel_ = false;
};

} // namespace kto
