#pragma once

#include <exception>
#include <functional>
#include <string>

namespace kto::test {

// The message of what an action throws, or "no failure" when it returns: a case can then compare the
// whole message, and one that throws nothing fails with a readable difference.
inline std::string failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::exception &error) {
        return error.what();
    }
    return "no failure";
}

} // namespace kto::test
