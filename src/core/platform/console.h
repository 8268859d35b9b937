#pragma once

#include <QString>
#include <cstdio>

namespace kto {

// Diagnostics go to standard output, one line each.
inline void printLine(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace kto
