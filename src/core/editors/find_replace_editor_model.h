#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/find_replace_config.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Find and Replace editor without its widgets. F (the find table) and R (the lookup table) follow the
// task's connections; the user picks the fields, the match mode and the replace or append target.
class FindReplaceEditorModel : public TaskEditorModel {
public:
    // The task itself gives its name, configuration, connections and per-connection field lists.
    FindReplaceEditorModel(const RaruzazizTask &task, const QList<RaruzazizTask> &allTasks);

    const FindReplaceConfig &config() const { return cfg_; }
    bool hasTwoInputs() const { return liveInputs_.size() >= 2; }
    QString findTaskLabel() const { return taskLabel(cfg_.findTaskId()); }
    QString replaceTaskLabel() const { return taskLabel(cfg_.replaceTaskId()); }
    // The stored names first, so a field chosen earlier stays offered, then the input's fields.
    QStringList findFieldNames() const;
    QStringList replaceFieldNames() const;
    static QString findModeLabel(FindReplaceFindMode mode);
    bool offersReplaceMultiple() const;

    void chooseFindWithin(const QString &name) { cfg_ = cfg_.copyWith({}, {}, name); }
    void chooseFindValue(const QString &name) { cfg_ = cfg_.copyWith({}, {}, {}, name); }
    void chooseFindMode(FindReplaceFindMode mode) { cfg_ = cfg_.copyWith({}, {}, {}, {}, mode); }
    void setCaseInsensitive(bool on) { cfg_ = cfg_.copyWith({}, {}, {}, {}, {}, on); }
    void setMatchWholeWord(bool on) { cfg_ = cfg_.copyWith({}, {}, {}, {}, {}, {}, on); }
    void chooseReplaceMode(FindReplaceReplaceMode mode) { cfg_ = cfg_.copyWith({}, {}, {}, {}, {}, {}, {}, mode); }
    void chooseReplaceWith(const QString &name) { cfg_ = cfg_.copyWith({}, {}, {}, {}, {}, {}, {}, {}, name); }
    void setReplaceMultiple(bool on) { cfg_ = cfg_.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, on); }
    // Selecting appends the name at the end of the append fields; deselecting removes it.
    void toggleAppendField(const QString &name);

    TaskEditResult currentValues() const override;
    // Without two inputs there is no Save; with them it is greyed out until the configuration is complete.
    bool offersSave() const override { return hasTwoInputs(); }
    bool canSave() const override { return hasTwoInputs() && cfg_.isComplete(); }
    TaskEditorSaveOutcome save() const override;

private:
    QString taskLabel(const QString &id) const;
    FieldList fieldsFor(const QString &id, const FieldList &handed) const;

    QString title_;
    QStringList liveInputs_;
    QList<RaruzazizTask> tasks_;
    FieldList findFields_;
    FieldList replaceFields_;
    FindReplaceConfig cfg_;
};

} // namespace kto
