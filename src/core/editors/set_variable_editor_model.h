#pragma once

#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"
#include "variables/set_variable_config.h"

#include <QHash>
#include <functional>

namespace kto {

class DuckDbManager;

// The Set Variable editor without its widgets: rows of a name and a value, each with the type the engine
// confirmed for it. In the ACL mode names are stored with the task's suffix, which the rows do not show.
class SetVariableEditorModel : public TaskEditorModel {
public:
    struct Row {
        QString name;
        QString value;
        std::optional<QString> confirmedType;
    };
    // The engine's type of an expression over the input fields and variables, or none.
    using TypeProbe = std::function<std::optional<QString>(const FieldList &, const QString &expression,
                                                           const QList<TaskScalarVariable> &)>;

    SetVariableEditorModel(QString title, const QString &configText, FieldList inputFields,
                           QList<TaskScalarVariable> variables, bool aclMode);

    // The private in-memory probe of the variables code by default; tests give their own.
    void setTypeProbe(TypeProbe probe) { probe_ = std::move(probe); }
    // The probe bound on the open project, so a value may read the project's tables; it holds the
    // manager's shared handle, so it may run on another thread.
    static TypeProbe projectTypeProbe(DuckDbManager &project);

    // The engine's types of every value Save asks about, keyed by the probed text. The job holds copies
    // of what it needs, so the editor runs it off the UI thread and hands the answers back with
    // setProbedTypes; Save then asks the engine only about a value probed for nothing yet.
    using ProbedTypes = QHash<QString, std::optional<QString>>;
    std::function<ProbedTypes()> probeJob() const;
    void setProbedTypes(ProbedTypes types) { probed_ = std::move(types); }
    // Whether Save would ask the engine now (outside the ACL mode, with a value not yet probed).
    bool saveNeedsProbe() const;

    bool aclMode() const { return aclMode_; }
    // "_" and the trimmed task name in the ACL mode; empty otherwise.
    QString aclSuffix() const;
    const QList<Row> &rows() const { return rows_; }
    void addRow();
    // Removes the row, or empties it when it is the only one.
    void removeRow(int index);
    // A change of either text clears the row's confirmed type.
    void setName(int index, const QString &name);
    void setValue(int index, const QString &value);
    static QString typeLine(const Row &row);

    QString configurationText(const QList<std::optional<QString>> &types) const;
    TaskEditResult currentValues() const override;
    // Refuses a half-filled row; then, outside the ACL mode, asks the engine for every value's type and
    // refuses a value it cannot type. The ACL mode runs no probe: ACL types its variables itself.
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    QList<std::optional<QString>> rowTypes() const;
    // The text the engine is asked to type for a row's value.
    QString probeText(const Row &row) const;

    QString title_;
    FieldList inputFields_;
    QList<TaskScalarVariable> variables_;
    bool aclMode_;
    QList<Row> rows_;
    TypeProbe probe_;
    ProbedTypes probed_;
};

} // namespace kto
