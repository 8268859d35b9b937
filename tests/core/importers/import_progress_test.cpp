#include "importers/import_progress.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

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

// The engine tells nothing of its save of a table: that step's share fills with the time it takes and stops short of
// its end, whatever the step takes, until the next step begins.
TEST(ImportProgress, ATimedStepMovesWithItsTimeAndStopsShortOfItsEnd) {
    ImportProgress progress;
    progress.begin("Reading the file", 3, 55);
    EXPECT_EQ(progress.shown(100), Shown({"Reading the file", 55}));
    progress.beginTimed("Saving the table", 55, 75, 1);
    // Its statement's progress, which the engine no longer reports, is not what moves it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (progress.shown(0) != Shown({"Saving the table", 74}) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(progress.shown(0), Shown({"Saving the table", 74}));
    EXPECT_EQ(progress.shown(100), Shown({"Saving the table", 74}));
    progress.begin("Counting the values left empty", 75, 77);
    EXPECT_EQ(progress.shown(0), Shown({"Counting the values left empty", 75}));
}

} // namespace
} // namespace kto
