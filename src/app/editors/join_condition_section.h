#pragma once

#include "editors/field_variable_f2_scope.h"

#include <QFrame>
#include <functional>

class QCheckBox;

namespace kto {

class JoinTableEditorModel;

// The Korvel mode's join condition section: the title with the Basic / Advanced switch, the column
// headings, one row per condition (two field drop-downs in Basic mode; two formulas and an operator, with
// the fuzzy options under a Fuzzy row, in Advanced mode), the red box of a Fuzzy join without an exact
// match, and "Add condition".
class JoinConditionSection : public QFrame {
    Q_OBJECT
public:
    // Asks whether to switch to Basic mode, dropping what it cannot keep.
    using Confirm = std::function<bool(const QString &question)>;

    // picker: the variables (and their form) F2 in a formula offers beside that side's fields.
    JoinConditionSection(JoinTableEditorModel &model, const FieldVariableF2Scope::Options &picker, Confirm confirm,
                         QWidget *parent = nullptr);

signals:
    // The conditions or the mode changed; `redraw` when the editor is to be drawn anew (all but typing).
    void changed(bool redraw);

private:
    QWidget *buildRow(int index);
    void switchMode(QCheckBox *toggle, bool advanced);
    // Typing keeps the field and its focus; only the red box follows the conditions.
    void report(bool redraw);

    JoinTableEditorModel &model_;
    FieldVariableF2Scope::Options picker_;
    Confirm confirm_;
    QWidget *fuzzyError_ = nullptr;
};

} // namespace kto
