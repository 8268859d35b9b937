#pragma once

#include "editors/task_editor_model.h"

namespace kto {

// The Count editor: the task's filter expression. A leading first-N token ("FIRSTX:" and digits) is kept
// through an edit and written back in front of the expression; the editor offers no control for it.
class CountEditorModel : public TaskEditorModel {
public:
    CountEditorModel(QString taskName, const QString &storedFilter);

    const QString &expression() const { return expression_; }
    void setExpression(const QString &expression) { expression_ = expression; }
    bool hasFirstN() const { return firstN_; }
    const QString &firstNCount() const { return firstNCount_; }

    // The stored form: "FIRSTX:<n>" first when the task had one, then the trimmed expression.
    QString filterText() const;

    TaskEditResult currentValues() const override;
    // Never refused: an empty filter counts every record.
    TaskEditorSaveOutcome save() const override;
    // "filter": the filter text as it would be stored.
    QVariantMap captureForViewTables() const override;

private:
    QString taskName_;
    QString expression_;
    QString firstNCount_;
    bool firstN_ = false;
};

} // namespace kto
