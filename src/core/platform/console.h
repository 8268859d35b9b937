#pragma once

#include <QString>
#include <atomic>
#include <cstdio>

namespace kto {

// A filter every printed line passes through (the secrets subsystem masks resolved values with it);
// none until one is installed.
using ConsoleLineFilter = QString (*)(const QString &);
inline std::atomic<ConsoleLineFilter> consoleLineFilter{nullptr};

// Diagnostics go to standard output, one line each.
inline void printLine(const QString &line) {
    const ConsoleLineFilter filter = consoleLineFilter.load(std::memory_order_acquire);
    const QByteArray bytes = (filter ? filter(line) : line).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace kto
