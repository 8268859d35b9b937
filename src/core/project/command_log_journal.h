#pragma once

#include "project/command_log_writer.h"

#include <QDateTime>
#include <QString>
#include <mutex>
#include <vector>

namespace kto {

class DuckDbManager;

// What a statement of a run will write once it has committed (its table metadata), journaled before
// the statement is sent.
struct CommandLogIntent {
    qint64 logId = -1;
    LoggedSideWrites sideWrites;
};

// A small file beside the project that holds what the command-log writer was handed and has not yet
// put in the database: each row and each end (with its statement's table metadata) is appended as one
// line the moment it is handed over, with a plain write. That survives a killed process (the data is
// with the system already) but not a power loss, which can take whatever the system had not yet
// written out; the statement path never waits for the disk. The writer empties the journal whenever
// the database holds everything, and the next open of the project puts back what it lacks
// (see recover). After a power loss the engine's commit of a run's statement (which it syncs) may
// outlive the journal lines of that run that the system had not written out: such a table then has
// no log row and no metadata.
class CommandLogJournal {
public:
    explicit CommandLogJournal(QString path);
    ~CommandLogJournal();
    CommandLogJournal(const CommandLogJournal &) = delete;
    CommandLogJournal &operator=(const CommandLogJournal &) = delete;

    // "<project file>.cmdlog".
    static QString pathFor(const QString &projectPath);
    const QString &path() const { return path_; }

    // The file is made by the first append. A failure is reported once; the log itself goes on.
    void append(const CommandLogRow &row);
    void append(const CommandLogEnd &end);
    // Kept through every clear until the end of its entry is appended: the end may then be lost to a
    // kill inside the engine's commit, and the next open finishes the entry from it (see recover).
    void append(const CommandLogIntent &intent);
    // Everything appended so far is in the database.
    void clear();
    // The project closes with everything written: the file goes.
    void remove();

    struct Contents {
        std::vector<CommandLogWriter::Entry> entries;
        std::vector<CommandLogIntent> intents;
        int unreadableLines = 0; // a line the kill cut short
    };
    static Contents read(const QString &path);

    struct Recovery {
        int restored = 0;    // rows and ends the database lacked
        int interrupted = 0; // rows of statements that never ended
    };
    // At the open of a project: writes into its command log what the journal holds and the log lacks
    // (a row missing or still pending gets the journal's form of it, an end its table metadata too).
    // A row still pending whose statement the commit mark names did commit (the process ended inside
    // the engine's commit or just after it): it reads success and gets its intent's metadata. Every
    // other row still pending is marked interrupted, with the time of this open: it can only be left
    // by a process that ended in the middle of its statement, since nothing else has the file open.
    // Removes the journal when done; a file without a command log has nothing to recover.
    static Recovery recover(DuckDbManager &manager, const QString &journalPath, const QDateTime &openedAt);
    // The error message of an interrupted row.
    static QString interruptedMessage(const QDateTime &openedAt);
    // The summary of a row whose statement committed without its end being recorded.
    static QString committedMessage(const QDateTime &openedAt);

    // The one-row table that a statement of a run updates with its log id inside its own transaction,
    // so the mark commits exactly when the statement does. Made sure of once per session; false in a
    // file without a command log.
    static bool ensureCommitMark(DuckDbManager &manager);
    // Binds the log id; changes one row.
    static QString markCommitSql();

private:
    void write(const QByteArray &line);
    void writeLocked(const QByteArray &line);

    QString path_;
    std::mutex mutex_;
    int fd_ = -1;
    bool failed_ = false;
    qint64 openIntentId_ = -1;
    QByteArray openIntent_; // its line, written again after a clear
};

} // namespace kto
