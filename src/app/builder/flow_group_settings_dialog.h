#pragma once

// "Create Loop" / "Loop Settings": a loop group's name, its loop mode and field, and the append tables to
// clear before the first iteration.

#include "builder/flow_group_settings.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kto {

class FlowGroupSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit FlowGroupSettingsDialog(const FlowGroupDialogInputs &inputs, QWidget *parent = nullptr);

    std::optional<FlowGroupConfig> savedConfig() const { return result_; }
    const FlowGroupSettingsModel &model() const { return model_; }
    QLineEdit *nameField() const { return name_; }
    QPushButton *modeButton(MacroLoopMode mode) const;
    QComboBox *columnBox() const { return column_; }
    QList<QCheckBox *> clearSwitches() const { return switches_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }

    void trySave();

private:
    void rebuildLoopSection();

    FlowGroupSettingsModel model_;
    std::optional<FlowGroupConfig> result_;
    QLineEdit *name_;
    QButtonGroup *modes_;
    QWidget *loopSection_ = nullptr;
    QVBoxLayout *loopHost_;
    QComboBox *column_ = nullptr;
    QList<QCheckBox *> switches_;
    QPushButton *save_;
    QPushButton *cancel_;
};

// The saved configuration, or none on Cancel.
std::optional<FlowGroupConfig> showFlowGroupSettingsDialog(QWidget *context, const FlowGroupDialogInputs &inputs);

} // namespace kto
