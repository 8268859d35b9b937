#pragma once

#include <QString>

namespace kto {

// A message as the command log keeps it. The engine quotes the input line it failed on, and a damaged file's
// line can be megabytes long or a run of NUL bytes, which it writes out as "\0" one by one: such a run becomes
// one "\0" with its count, and a line still longer than kMaxMessageLine keeps its start and says how much
// was cut. An engine's stack traces are left out, a failure for want of disk space begins with kDiskFull, and
// one after which the engine refuses every statement on the project (it "has been invalidated") says so next,
// one of the engine's internal errors begins with kEngineInternalError after those, and one refused inside a
// transaction that an earlier failure aborted begins with kTransactionAborted. The program's cancel message becomes
// kStatementStopped, "std::bad_alloc" kOutOfMemory, and the engine's guess at a table meant, when it names one of
// its own catalog's (pg_sequences for sequences), is left out. Other text stays as it is.
inline constexpr qsizetype kMaxMessageLine = 500;
inline const QString kDiskFull = QStringLiteral("The disk is full: free some space on it and run again. ");
inline const QString kProjectGivenUp =
    QStringLiteral("The engine gave up on the project after a fatal error, so nothing more runs on it: open the "
                   "project again to go on; what was not yet saved when it failed is not in it. ");
// An assertion of the engine's own failed (its "INTERNAL Error"), which says nothing of the statement; the engine's
// advice about its own code is left out of the message that follows.
inline const QString kEngineInternalError =
    QStringLiteral("The engine stopped on an error inside itself, not on anything in the statement: open the project "
                   "again and run again; should it happen again, check the disk and the project file. ");
// The engine refuses every statement of a transaction after one of them failed, until it is rolled back.
inline const QString kTransactionAborted =
    QStringLiteral("A statement failed inside the transaction that BEGIN opened, so the engine runs nothing more in "
                   "it: run ROLLBACK to end it (its changes are undone), then run again. ");
// What the program's own "Query cancelled by user." says, as a whole message: a stop ended the statement, whoever
// asked for it (the Stop button, a signal to an unattended run).
inline const QString kStatementStopped = QStringLiteral("The statement was stopped before it finished.");
// What "std::bad_alloc" of the C++ library says.
inline const QString kOutOfMemory = QStringLiteral("there was not enough memory for it");
// Whether the engine's message says it refuses every statement on the project from now on.
bool engineGaveUpOnProject(const QString &message);
QString readableMessage(const QString &message);
// readableMessage for a write of the application's own bookkeeping (the command log, the table metadata): the
// engine's words for a commit it refused become the user's, and the exception's class is left out.
QString bookkeepingFailure(const QString &message);

} // namespace kto
