#pragma once

#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Sample editor without its widgets: the mode, the values of every mode (kept while the user switches),
// the amount column of the monetary unit mode and the configuration text.
class SampleEditorModel : public TaskEditorModel {
public:
    enum class Mode { randomRows, systematic, monetaryUnit };

    SampleEditorModel(QString title, const QString &configText, FieldList inputFields, bool aclMode);

    Mode mode() const { return mode_; }
    // The chips on offer: the monetary unit mode only outside the ACL mode.
    QList<Mode> offeredModes() const;
    static QString chipLabel(Mode mode);
    // Choosing the monetary unit mode picks the first numeric field when the amount column is not one.
    void chooseMode(Mode mode);

    QString rowCount, randomSeed; // Random Rows
    QString startRow, interval;   // Systematic Sample
    QString sampleSize, musSeed;  // Monetary Unit Sample
    const QString &amountColumn() const { return amountColumn_; }
    void chooseAmountColumn(const QString &name) { amountColumn_ = name; }

    const FieldList &inputFields() const { return inputFields_; }
    const FieldList &numericFields() const { return numericFields_; }
    // The orange text shown instead of the monetary unit inputs, or empty.
    QString monetaryUnitUnavailableText() const;

    QString configurationText() const;
    // The first failing check of the current mode, as the notice says it; empty when Save may go on.
    QString validationProblem() const;
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;

private:
    bool amountIsNumeric(const QString &name) const;

    QString title_;
    bool aclMode_;
    FieldList inputFields_;
    FieldList numericFields_;
    Mode mode_ = Mode::randomRows;
    QString amountColumn_;
};

} // namespace kto
