#pragma once

#include "text/json_fwd.h"

#include <QString>
#include <optional>

namespace kto {

// The live data view beside the canvas, stored under "liveDataView" of the flow document.
class LiveDataViewSettings {
public:
    LiveDataViewSettings() = default;
    LiveDataViewSettings(bool enabled, double splitRatio, std::optional<QString> selectedTaskId, bool liveUpdate);

    bool enabled() const { return enabled_; }
    // Always within 0.2 to 0.8.
    double splitRatio() const { return splitRatio_; }
    const std::optional<QString> &selectedTaskId() const { return selectedTaskId_; }
    bool liveUpdate() const { return liveUpdate_; }

    static double clampSplitRatio(double ratio);

    // A null value gives the default record. Throws std::invalid_argument when `enabled` is present and not
    // a boolean, `splitRatio` not a number or `selectedTaskId` not a text. Without `liveUpdate`, the older
    // keys followLastAdded, followMode and autoContinueOnSave decide.
    static LiveDataViewSettings fromJson(const Json &map);
    Json toJson() const;

    bool operator==(const LiveDataViewSettings &other) const = default;

private:
    bool enabled_ = false;
    double splitRatio_ = 0.5;
    std::optional<QString> selectedTaskId_;
    bool liveUpdate_ = false;
};

} // namespace kto
