#pragma once

#include <gtest/gtest.h>

namespace kto::test {

// The exit code CTest reads as a skipped test (SKIP_RETURN_CODE of the suites' tests).
inline constexpr int kAllSkippedExitCode = 77;

// Runs the selected cases. A run in which every case skipped itself (a tool the machine lacks) and none
// failed exits with kAllSkippedExitCode, so CTest reports the suite as skipped, not as passed.
inline int runAllTests() {
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return kAllSkippedExitCode;
    return result;
}

} // namespace kto::test
