#pragma once

#include "editors/join_condition_section_model.h"
#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"

#include <QMap>
#include <optional>

namespace kto {

// One input of a join as the editor shows it.
struct JoinInputSide {
    QString id;
    QString type;
    QString name;
    QString inputData;
    QString displayName; // an Open Table shows its table: "Vendors (VENDOR_MASTER)"
    FieldList fields;    // the task's output fields
};

enum class JoinVennStyle { inner, left, right, full };

// The ad hoc join of the table view: two project tables picked from drop-downs instead of two
// connected tasks. The sides always carry the ids "vt_join_left" and "vt_join_right".
struct JoinTableManualPick {
    QStringList tableNames; // in the order they are offered
    QString leftTable;
    QString rightTable;
};

// What "Run" hands to the table view: the trimmed output table, the configuration and the two tables.
struct JoinManualRun {
    QString outputTable;
    QString configuration;
    QString leftTable;
    QString rightTable;
};

// One card of the join type selector. The description is pieces of plain text and the two side names.
struct JoinTypeCard {
    enum class Piece { text, left, right };
    QString value;
    QString title;
    QList<std::pair<Piece, QString>> description;
    JoinVennStyle venn;
};

// The Join Table editor for a task of the flow, without its widgets. Side 0 is the primary (left) input,
// side 1 the secondary (right) one. In the Korvel mode rows match through the condition section; in the
// ACL mode through key fields picked on each side.
class JoinTableEditorModel : public TaskEditorModel {
public:
    JoinTableEditorModel(QString taskName, const QString &configText, const QStringList &inputConnections,
                         const QList<RaruzazizTask> &tasks, bool quindleMode);
    // Manual table pick mode: no inputs until the fields of both tables are loaded; taskName is the
    // initial output table name.
    JoinTableEditorModel(QString taskName, const QString &configText, JoinTableManualPick pick, bool quindleMode);

    bool quindleMode() const { return quindle_; }
    QString sideName(int side) const;       // "Left"/"Right" or "Primary"/"Secondary"
    QString tableTitle(int side) const;     // "Left Table: " + the input's display name
    QString keyFieldsLabel(int side) const; // "Left Key Fields" ...
    QString fieldListHeading() const;       // "Output Fields:" or "Available Fields:"
    QString switchTooltip() const;

    bool manualMode() const { return manual_.has_value(); }
    // Manual mode: the offered tables and the chosen one of a side ("Left table", "Right table").
    QStringList manualTableNames() const { return manual_ ? manual_->tableNames : QStringList(); }
    QString manualTable(int side) const;
    QString manualTableLabel(int side) const;
    // Choosing a table makes the fields stale: the view reloads them.
    void chooseManualTable(int side, const QString &name);
    bool manualLoading() const { return manualLoading_; }
    const QString &manualLoadError() const { return manualLoadError_; }
    // A reload starts: the ticket names it, so a reload that another one overtook changes nothing when it
    // completes late.
    quint64 beginManualReload();
    // Both tables' fields arrived: the sides are shown again with every field selected. False for an
    // overtaken reload.
    bool finishManualReload(quint64 ticket, const FieldList &leftFields, const FieldList &rightFields);
    bool failManualReload(quint64 ticket, const QString &error);
    const QString &outputTableName() const { return taskName_; }
    void setOutputTableName(const QString &name) { taskName_ = name; }
    // "Run": two equal tables, the join checks, then a blank output name refuse (in that order).
    QString manualRunProblem() const;
    std::optional<JoinManualRun> manualRun() const;

    const QList<JoinInputSide> &inputs() const { return inputs_; }
    bool hasBothInputs() const { return inputs_.size() >= 2; }
    // The notice shown instead of the editor while fewer than two inputs are connected; empty otherwise.
    QString missingInputsNotice() const;

    static const QList<JoinTypeCard> &joinTypeCards();
    const QString &joinType() const { return joinType_; }
    // The card shown selected: "FULL" shows the "OUTER" card, an unknown word the "INNER" one. Working
    // it out never changes the stored word.
    QString selectedJoinCard() const;
    void chooseJoinType(const QString &value) { joinType_ = value; }

    JoinConditionSectionModel &conditionSection() { return section_; }
    const JoinConditionSectionModel &conditionSection() const { return section_; }

    // ACL mode keys, kept in click order.
    QStringList keys(int side) const;
    void toggleKey(int side, const QString &fieldName);
    bool keyCountMismatch() const;
    // The red line above the sides while the key counts differ; empty otherwise.
    QString keyCountMismatchLine() const;

    bool isFieldSelected(int side, const QString &fieldName) const;
    void toggleField(int side, const QString &fieldName);
    void selectAllFields(int side);
    void clearAllFields(int side);

    // The inputs, key lists and task ids change places, and so do both sides of every condition (ordering
    // operators mirrored). The selections follow their tables; the join type stays. In manual mode the
    // tables change places instead and the view reloads their fields, which selects every field again.
    void switchSides();

    // The message that stops Save, or empty when the configuration may be saved.
    QString validationProblem() const;
    bool validationProblemIsError() const; // the fuzzy message is shown on red
    QString configurationText() const;
    JoinTableConfig config() const;
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    // A task with fewer than two inputs shows its notice with Delete and Close only.
    bool offersSave() const override { return manualMode() || hasBothInputs(); }

private:
    void readConfiguration(const QString &configText);
    QString &keyText(int side) { return side == 0 ? primaryKeys_ : secondaryKeys_; }
    const QString &keyText(int side) const { return side == 0 ? primaryKeys_ : secondaryKeys_; }
    const JoinInputSide *input(int side) const { return side >= 0 && side < inputs_.size() ? &inputs_[side] : nullptr; }
    static int countKeys(const QString &keys);

    QString taskName_;
    bool quindle_;
    QString primaryKeys_;
    QString secondaryKeys_;
    QString joinType_ = QStringLiteral("INNER");
    QString primaryTaskId_;
    QString secondaryTaskId_;
    QList<JoinInputSide> inputs_;
    QMap<QString, QStringList> selectedFields_; // by task id, so a selection follows its table
    JoinConditionSectionModel section_;
    std::optional<JoinTableManualPick> manual_;
    bool manualLoading_ = false;
    QString manualLoadError_;
    quint64 manualTicket_ = 0;
};

} // namespace kto
