#pragma once

#include "builder/builder_dialogs.h"

#include <QDialog>
#include <QSet>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace kto {

// The loop settings of a group: name, loop mode, the upstream field to loop on and which append tables to
// clear before the first iteration. Saving refuses an incomplete loop with a notice.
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
    // The part below the mode segments: notes, loop field and the append tables to clear; none for None.
    void buildLoopPart();
    // The table the caller offered, else the one the group stored.
    QString driverTable() const;

    FlowGroupSettingsRequest request_;
    MacroLoopMode mode_;
    QString sourceColumn_;
    QSet<QString> clearSelected_;
    QLineEdit *name_;
    QVBoxLayout *loopPart_;
    QWidget *loopBody_ = nullptr;
    std::optional<FlowGroupConfig> result_;
};

} // namespace kto
