#pragma once

#include <QString>

namespace kto {

// A message as the command log keeps it. The engine quotes the input line it failed on, and a damaged file's
// line can be megabytes long or a run of NUL bytes, which it writes out as "\0" one by one: such a run becomes
// one "\0" with its count, and a line still longer than kMaxMessageLine keeps its start and says how much
// was cut. An engine's stack trace is left out, and a failure for want of disk space begins with kDiskFull.
// Other text stays as it is.
inline constexpr qsizetype kMaxMessageLine = 500;
inline const QString kDiskFull = QStringLiteral("The disk is full: free some space on it and run again. ");
QString readableMessage(const QString &message);

} // namespace kto
