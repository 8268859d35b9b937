#pragma once

#include <QString>
#include <optional>

namespace kto {

// A Do Flow task's configuration: stored as {"flow_id":...,"flow_name":...}; older tasks hold the
// flow's name as plain text.
struct DoFlowConfig {
    QString flowId;
    QString flowName;

    static DoFlowConfig parse(const std::optional<QString> &text);
    QString encode() const;
    bool isConfigured() const;
    // "Do Flow " and the trimmed name, or "Do Flow" for a blank name.
    static QString canvasTaskName(const QString &flowName);
};

} // namespace kto
