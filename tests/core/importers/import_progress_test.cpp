#include "importers/import_progress.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Shown = std::optional<std::pair<QString, int>>;

// Each step's statement starts again from nothing; the whole import's share never falls back, not even when the
// engine's estimate of one statement does.
TEST(ImportProgress, TheWholeImportsShareNeverFallsBack) {
    ImportProgress progress;
    EXPECT_EQ(progress.shown(50), Shown());
    progress.begin("Reading the file", 5, 90);
    EXPECT_EQ(progress.shown(std::nullopt), Shown({"Reading the file", 5}));
    EXPECT_EQ(progress.shown(50), Shown({"Reading the file", 47}));
    EXPECT_EQ(progress.shown(20), Shown({"Reading the file", 47}));
    EXPECT_EQ(progress.shown(99), Shown({"Reading the file", 89}));
    progress.begin("Counting the values left empty", 90, 100);
    EXPECT_EQ(progress.shown(0), Shown({"Counting the values left empty", 90}));
    EXPECT_EQ(progress.shown(60), Shown({"Counting the values left empty", 96}));
    // A step that would begin below what was shown begins there.
    progress.begin("Checking the file", 0, 5);
    EXPECT_EQ(progress.shown(100), Shown({"Checking the file", 96}));
}

} // namespace
} // namespace kto
