/*
 * Checks how the live data view settings are read from JSON, kept within range and written back.
 * Reading fills in defaults, clamps the split ratio and understands several older keys for live
 * updating; writing uses one fixed key order.
 */
#include "model/flow/live_data_view_settings.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(LiveDataViewSettingsTest, ReadsClampsAndHonoursTheOlderKeys) {
    struct Case {
        const char *json;
        double splitRatio;
        bool liveUpdate;
    };
    // The ratio is held within 0.2 to 0.8, so 0.95 gives 0.8 and 0.1 gives 0.2, and missing or
    // null means 0.5. An explicit liveUpdate wins over the older keys, and the text "true" does
    // not count as true.
    const Case cases[] = {
        {R"({"splitRatio":0.95})", 0.8, false},
        {R"({"splitRatio":0.1})", 0.2, false},
        {R"({"splitRatio":1})", 0.8, false},
        {R"({"splitRatio":0.35})", 0.35, false},
        {R"({})", 0.5, false},
        {R"({"splitRatio":null})", 0.5, false},
        {R"({"followMode":"  Last_ADDED "})", 0.5, true},
        {R"({"followMode":"lastadded"})", 0.5, true},
        {R"({"followMode":"follow"})", 0.5, true},
        {R"({"followMode":"none"})", 0.5, false},
        {R"({"followLastAdded":true})", 0.5, true},
        {R"({"autoContinueOnSave":true})", 0.5, true},
        {R"({"liveUpdate":false,"followLastAdded":true})", 0.5, false},
        {R"({"liveUpdate":"true"})", 0.5, false},
        {R"({"liveUpdate":true})", 0.5, true},
    };
    for (const Case &c : cases) {
        const LiveDataViewSettings settings = LiveDataViewSettings::fromJson(Json::parse(c.json));
        EXPECT_DOUBLE_EQ(settings.splitRatio(), c.splitRatio) << c.json;
        EXPECT_EQ(settings.liveUpdate(), c.liveUpdate) << c.json;
    }
    const LiveDataViewSettings full =
        LiveDataViewSettings::fromJson(Json::parse(R"({"enabled":true,"selectedTaskId":"17","splitRatio":0.4})"));
    EXPECT_TRUE(full.enabled());
    EXPECT_EQ(full.selectedTaskId(), "17");
    EXPECT_EQ(LiveDataViewSettings::fromJson(Json()), LiveDataViewSettings());
    // The constructor clamps too, so the range does not depend on how the settings were made.
    EXPECT_DOUBLE_EQ(LiveDataViewSettings(false, 7, std::nullopt, false).splitRatio(), 0.8);
}

TEST(LiveDataViewSettingsTest, RejectsValuesOfTheWrongKind) {
    // Unlike liveUpdate, these keys refuse a value of the wrong kind, and so does a document that
    // is not an object.
    for (const char *json : {R"({"enabled":"yes"})", R"({"splitRatio":"0.5"})", R"({"selectedTaskId":5})", "[]"})
        EXPECT_THROW(LiveDataViewSettings::fromJson(Json::parse(json)), std::invalid_argument) << json;
}

TEST(LiveDataViewSettingsTest, WritesKeysInOrderAndSelectedTaskOnlyWhenSet) {
    // selectedTaskId is left out when unset instead of being written as null.
    EXPECT_EQ(dumpJson(LiveDataViewSettings().toJson()), R"({"enabled":false,"splitRatio":0.5,"liveUpdate":false})");
    EXPECT_EQ(dumpJson(LiveDataViewSettings(true, 0.25, QStringLiteral("9"), true).toJson()),
              R"({"enabled":true,"splitRatio":0.25,"selectedTaskId":"9","liveUpdate":true})");
}

} // namespace
