#pragma once

// The loop group settings dialog without its widgets: what the caller prepares from the canvas (the
// upstream table and its fields, the Extract Data append targets, a new loop's first configuration), the
// dialog's choices and the checks of Save.

#include "sqlgen/flow_group_config.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace kto {

class BuilderFlow;

struct FlowGroupAppendClearTarget {
    QString taskName;
    QString tableName;
    bool operator==(const FlowGroupAppendClearTarget &) const = default;
};

struct FlowGroupDialogInputs {
    FlowGroupConfig initial;
    QStringList driverColumns;
    std::optional<QString> driverTable;
    QList<FlowGroupAppendClearTarget> appendTargets;
    bool isNew = false;
};

// What the dialog offers for the member tasks: the one task outside the group that feeds it (none when
// no task or several different ones do), its non-blank output field names and every appended-to table of
// the members once. `existing` is the group being edited; without it a new loop "Loop" is prepared.
FlowGroupDialogInputs flowGroupDialogInputs(const BuilderFlow &flow, const QStringList &memberTaskIds,
                                            const std::optional<FlowGroupConfig> &existing, qint64 nowMs);

inline const QString kGroupLoopVariable = QStringLiteral("vGroupField");

class FlowGroupSettingsModel {
public:
    explicit FlowGroupSettingsModel(FlowGroupDialogInputs inputs);

    const FlowGroupDialogInputs &inputs() const { return inputs_; }
    QString title() const;
    QString saveLabel() const;

    QString name;
    MacroLoopMode loopMode = MacroLoopMode::none;
    QString sourceColumn;
    QSet<QString> clearAppendSelected;

    bool showsLoopSection() const { return loopMode != MacroLoopMode::none; }
    bool showsClearSection() const { return showsLoopSection() && !inputs_.appendTargets.isEmpty(); }
    QString fieldLabel() const;
    QString loopNote() const;
    QString formulaNote() const;

    // The saved configuration, or the orange notice that keeps the dialog open.
    std::variant<FlowGroupConfig, QString> save() const;

private:
    FlowGroupDialogInputs inputs_;
};

} // namespace kto
