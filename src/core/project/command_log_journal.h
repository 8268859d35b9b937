#pragma once

#include "project/command_log_writer.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>

namespace kto {

class DuckDbManager;

// A small file beside the project that holds what the command-log writer was handed and has not yet
// put in the database: each row and each end (with its statement's table metadata) is appended as one
// line the moment it is handed over, with a plain write. A statement that commits with its own row
// leaves only its pending row here, and a line naming the pending row that its finished copy replaces
// when the writer had already written it (see CommandLogReplacement). That survives a killed process (the data is
// with the system already) but not a power loss, which can take whatever the system had not yet
// written out; the statement path never waits for the disk. The writer empties the journal whenever
// the database holds everything, and the next open of the project puts back what it lacks
// (see recover). A session that can write the project takes room for the journal up front (see reserve), so
// that a disk its own work fills still takes the lines that say what became of that work.
class CommandLogJournal {
public:
    explicit CommandLogJournal(QString path);
    ~CommandLogJournal();
    CommandLogJournal(const CommandLogJournal &) = delete;
    CommandLogJournal &operator=(const CommandLogJournal &) = delete;

    // "<project file>.cmdlog".
    static QString pathFor(const QString &projectPath);
    const QString &path() const { return path_; }

    // Makes the file and takes room for a run's lines in it: kReserve, but never more than an eighth of what the
    // disk has left, so that the room taken is not what a run on a nearly full disk then lacks. Where the file
    // system takes no such reservation, the lines take their room as they come.
    static constexpr qint64 kReserve = 256 * 1024;
    void reserve();
    // Otherwise the file is made by the first append. A failure is reported once; the log itself goes on.
    void append(const CommandLogRow &row);
    void append(const CommandLogEnd &end);
    void append(const CommandLogReplacement &replacement);
    // Everything appended so far is in the database.
    void clear();
    // The database did not take something appended: from now on the file keeps every line, for the next open
    // to put back what the database lacks.
    void keep();
    // The project closes: the file goes, unless it is kept.
    void remove();

    struct Contents {
        std::vector<CommandLogWriter::Entry> entries;
        std::vector<CommandLogReplacement> replacements;
        int unreadableLines = 0;       // a line the kill cut short
        bool diskRefusedLines = false; // the disk was full when a line was to be written
    };
    static Contents read(const QString &path);

    struct Recovery {
        int restored = 0;    // rows and ends the database lacked, and pending rows a finished copy replaced
        int interrupted = 0; // rows of statements that never ended
        QStringList interruptedStatements; // their command texts, in the log's order
        // The one interrupted statement made a table in one statement (an import's load): since it never finished,
        // the engine kept none of it, and the table is as it was before or was never made.
        struct UnkeptTable {
            QString name;
            bool exists = false; // the table as it was before the statement
            bool import = false; // the statement read a file into it
        };
        std::optional<UnkeptTable> unkeptTable;
        // What the person who opens the project must read: the rows marked interrupted, naming the statement;
        // none when no row was.
        std::optional<QString> interruptedNotice() const;
        // The last failed statement whose end the command log lacked until now: the run that ended there could
        // not write it (a full disk, or the engine gave up on the project).
        struct LostFailure {
            QString statement;
            QString error;
            std::optional<QString> flowName;
            std::optional<QString> task;
            std::optional<UnkeptTable> unkeptTable; // as for an interrupted statement
        };
        std::optional<LostFailure> lostFailure;
        // Says which run stopped where and what of it was not kept; none without a lost failure.
        std::optional<QString> lostFailureNotice() const;
        // The journal could not take every line of its session: the log may lack them.
        bool diskRefusedLines = false;
        std::optional<QString> refusedLinesNotice() const;
    };
    // At the open of a project: deletes each pending row whose finished copy is in the log, writes into
    // the log what the journal holds and the log lacks (a row missing or still pending gets the journal's
    // form of it, an end its table metadata too), then marks every row still pending as interrupted, with
    // the time of this open. A pending row can
    // only be left by a process that ended in the middle of its statement, since nothing else has the
    // file open. Removes the journal when done; a file without a command log has nothing to recover.
    static Recovery recover(DuckDbManager &manager, const QString &journalPath, const QDateTime &openedAt);
    // The error message of an interrupted row.
    static QString interruptedMessage(const QDateTime &openedAt);

private:
    void write(const QByteArray &line);
    bool openFile(); // mutex_ held
    void takeRoom(); // mutex_ held

    QString path_;
    std::mutex mutex_;
    int fd_ = -1;
    bool failed_ = false;
    bool kept_ = false;
    bool written_ = false; // a line since the file was last emptied
    qint64 reserved_ = 0;
};

} // namespace kto
