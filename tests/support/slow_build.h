#pragma once

namespace kto::test {

// How many times slower than a plain build the sanitizer builds run. Bounds on wall time are multiplied
// by it: the faults they catch (a UI thread blocked for seconds) still fail, the cost of the
// instrumentation does not.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowBuildFactor = 5;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowBuildFactor = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kSlowBuildFactor = 5;
#elif __has_feature(address_sanitizer)
inline constexpr int kSlowBuildFactor = 3;
#else
inline constexpr int kSlowBuildFactor = 1;
#endif
#else
inline constexpr int kSlowBuildFactor = 1;
#endif

// A time after which a test gives up waiting (for a dialog, a condition, a reply), stretched for this
// build: a wait that would never end still fails, a slow instrumented one on a loaded machine does not.
constexpr int slowBuildMs(int ms) { return ms * kSlowBuildFactor; }

} // namespace kto::test
