#include "model/flow/live_data_view_settings.h"
#include "text/json.h"

#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

// The value under key when present and not null, checked to be of the kind `isKind` accepts.
const Json *checkedValue(const Json &map, const char *key, bool (Json::*isKind)() const noexcept) {
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return nullptr;
    if (!((*it).*isKind)())
        throw std::invalid_argument(std::string("liveDataView: '") + key + "' is of the wrong kind");
    return &*it;
}

bool isTrue(const Json &map, const char *key) {
    auto it = map.find(key);
    return it != map.end() && it->is_boolean() && it->get<bool>();
}

bool legacyLiveUpdate(const Json &map) {
    if (isTrue(map, "followLastAdded") || isTrue(map, "autoContinueOnSave"))
        return true;
    auto mode = map.find("followMode");
    if (mode == map.end() || mode->is_null())
        return false;
    const QString text =
        (mode->is_string() ? fromStd(mode->get<std::string>()) : fromStd(mode->dump())).trimmed().toLower();
    return text == QLatin1String("lastadded") || text == QLatin1String("last_added") || text == QLatin1String("follow");
}

} // namespace

LiveDataViewSettings::LiveDataViewSettings(bool enabled, double splitRatio, std::optional<QString> selectedTaskId,
                                           bool liveUpdate)
    : enabled_(enabled), splitRatio_(clampSplitRatio(splitRatio)), selectedTaskId_(std::move(selectedTaskId)),
      liveUpdate_(liveUpdate) {}

double LiveDataViewSettings::clampSplitRatio(double ratio) { return std::clamp(ratio, 0.2, 0.8); }

LiveDataViewSettings LiveDataViewSettings::fromJson(const Json &map) {
    if (map.is_null())
        return {};
    if (!map.is_object())
        throw std::invalid_argument("liveDataView is not an object");
    const Json *enabled = checkedValue(map, "enabled", &Json::is_boolean);
    const Json *ratio = checkedValue(map, "splitRatio", &Json::is_number);
    const Json *selected = checkedValue(map, "selectedTaskId", &Json::is_string);
    const bool liveUpdate = map.contains("liveUpdate") ? isTrue(map, "liveUpdate") : legacyLiveUpdate(map);
    return LiveDataViewSettings(enabled && enabled->get<bool>(), ratio ? ratio->get<double>() : 0.5,
                                selected ? std::optional<QString>(fromStd(selected->get<std::string>())) : std::nullopt,
                                liveUpdate);
}

Json LiveDataViewSettings::toJson() const {
    Json json = Json::object();
    json["enabled"] = enabled_;
    json["splitRatio"] = splitRatio_;
    if (selectedTaskId_)
        json["selectedTaskId"] = toStd(*selectedTaskId_);
    json["liveUpdate"] = liveUpdate_;
    return json;
}

} // namespace kto
