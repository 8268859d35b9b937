#pragma once

#include <QString>

namespace kto {

// A message as the command log keeps it. The engine quotes the input line it failed on, and a damaged file's
// line can be megabytes long or a run of NUL bytes, which it writes out as "\0" one by one: such a run becomes
// one "\0" with its count, and a line still longer than kMaxMessageLine keeps its start and says how much
// was cut. An engine's stack traces are left out, a failure for want of disk space begins with kDiskFull, and
// one after which the engine refuses every statement on the project (it "has been invalidated") says so next.
// Other text stays as it is.
inline constexpr qsizetype kMaxMessageLine = 500;
inline const QString kDiskFull = QStringLiteral("The disk is full: free some space on it and run again. ");
inline const QString kProjectGivenUp =
    QStringLiteral("The engine gave up on the project after a fatal error, so nothing more runs on it: open the "
                   "project again to go on; what was not yet saved when it failed is not in it. ");
// Whether the engine's message says it refuses every statement on the project from now on.
bool engineGaveUpOnProject(const QString &message);
QString readableMessage(const QString &message);

} // namespace kto
