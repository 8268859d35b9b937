#pragma once

#include "builder/builder_dialogs.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace kto {

// The loop settings of a group: name, loop mode, the upstream field to loop on, the driver table and
// which append tables to clear before the first round. Saving refuses an incomplete loop with a notice.
class FlowGroupSettingsDialog : public QDialog {
    Q_OBJECT
public:
    FlowGroupSettingsDialog(const FlowGroupSettingsRequest &request, QWidget *parent = nullptr);

    // The edited group once saved; none while the dialog is open or after Cancel.
    std::optional<FlowGroupConfig> result() const { return result_; }
    // Modal; none for Cancel.
    static std::optional<FlowGroupConfig> ask(QWidget *parent, const FlowGroupSettingsRequest &request);
    // "Add to loop?" with "No" and an emphasised "Yes": true only for Yes.
    static bool askAddToLoop(QWidget *parent, const QString &taskName, const QString &loopLabel);

private:
    void save();
    void updateEnabled();

    FlowGroupSettingsRequest request_;
    QLineEdit *name_;
    QComboBox *mode_;
    QComboBox *column_;
    QLineEdit *driver_;
    QList<std::pair<QCheckBox *, QString>> clearBoxes_;
    std::optional<FlowGroupConfig> result_;
};

} // namespace kto
