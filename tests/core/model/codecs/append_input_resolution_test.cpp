/*
 * Covers the text form of append inputs, a comma-separated id list, a bar and an optional marker,
 * through parsing, formatting and syncing with the live inputs.
 */
#include "model/codecs/append_input_resolution.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(AppendInputResolution, ParsesAndFormats) {
    EXPECT_EQ(parseAppendInputData("t1, t2,,t3|SOURCETABLE"), (AppendInputResolution{{"t1", "t2", "t3"}, true}));
    // Blanks around the marker are ignored, but its case counts.
    EXPECT_EQ(parseAppendInputData("t1| SOURCETABLE "), (AppendInputResolution{{"t1"}, true}));
    EXPECT_EQ(parseAppendInputData("t1|sourcetable"), (AppendInputResolution{{"t1"}, false}));
    EXPECT_EQ(parseAppendInputData("t1"), (AppendInputResolution{{"t1"}, false}));
    EXPECT_EQ(parseAppendInputData(""), AppendInputResolution());
    EXPECT_EQ(formatAppendInputData({}, false), "|");
    EXPECT_EQ(formatAppendInputData({"t1", "t2"}, true), "t1,t2|SOURCETABLE");
}

// Stored ids keep their order, dead ones drop out and new ones go last: t3,t1,t9 with live
// t1,t2,t3 gives t3,t1,t2. Repeated and empty ids are dropped.
TEST(AppendInputResolution, KeepsStoredOrderOfLiveInputsAndAppendsNewOnes) {
    const struct {
        const char *stored;
        QStringList live;
        const char *synced;
    } cases[] = {
        {"t3,t1,t9|SOURCETABLE", {"t1", "t2", "t3"}, "t3,t1,t2|SOURCETABLE"},
        {"t1,t1,t2|", {"t2", "t1"}, "t1,t2|"},
        {"", {"t5", "", "t4", "t5"}, "t5,t4|"},
        {"t1| SOURCETABLE", {}, "|SOURCETABLE"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(syncedAppendInputData(c.stored, c.live), c.synced) << c.stored;
}

} // namespace
