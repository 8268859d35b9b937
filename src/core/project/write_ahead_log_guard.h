#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// The files the engine and this program keep beside a project (its write-ahead log, the command-log
// journal, the lock file) are opened by name and written to. One that is a symbolic link, a file with more
// than one hard link or no plain file would have them written into whatever it names, outside the
// project: the project is then not opened.
std::optional<QString> projectSidecarRefusal(const QString &projectPath);

// What the engine's write-ahead log holds, read from its layout: a version entry, then entries of a size,
// a checksum and a body, each change ending in a flush entry. The engine replays the changes whose flush
// entry it reaches and drops the rest without a word.
struct WriteAheadLogReadout {
    enum class State { whole, cutShort, unreadable, empty };
    State state = State::whole;
    qint64 size = 0;
    qint64 replayable = 0;         // bytes up to the end of the last complete change
    bool namesItsDatabase = false; // its version entry holds the identifier of the database file it was written for
};
WriteAheadLogReadout readWriteAheadLog(const QString &walPath);

// What the log's changes are, as far as its entries can be read without applying them: "the new table w1,
// changes to the tables t, kto_meta.command_log, the removal of the table old"; empty when none can be read.
QString writeAheadLogHoldings(const QString &walPath);

// Around the engine's open of a project whose write-ahead log is there: the log is copied before the
// engine replays it, and the copy is kept when the replay fails or drops work. A log that is not the
// project's is put aside, never applied: in the project's format every log names the database file and
// checkpoint it follows, and the engine refuses one that names another; one that names none was written
// for a file of another format. A plain copy of the project names the same file, and a project of the older format
// has logs that name nothing: a log is also judged by the mark our sessions leave in it (see judgeSessionLog), and an
// older-format one nothing can tell of is neither applied nor lost unasked.
class WriteAheadLogReplay {
public:
    // Before the engine opens the project, with the project's lock held.
    explicit WriteAheadLogReplay(const QString &projectPath);

    // Why the log beside the project is not the project's, where its kind does not fit the project's format;
    // none when there is no log, or it fits (the engine then judges the file it names).
    static std::optional<QString> misfitReason(const QString &projectPath);

    // The user chose to apply the log now beside the project, which nothing could tell to be its own: the next
    // open applies it, as long as it is unchanged.
    static void applyAtNextOpen(const QString &projectPath);
    // Whether a refusal of the open is that of a log nothing could tell to be the project's (the window then asks).
    static bool isUnjudgedRefusal(const QString &text);
    // A project opened read-only cannot have a log put aside: a log beside it that is not its own is left out of
    // what the engine shows instead, and this says so. None when the log is the project's own, for the engine to
    // apply to what it shows.
    static std::optional<QString> leftOutOfReadOnlyView(const QString &projectPath);
    // The user chose to set aside that log instead: it is kept under the name of a log that is not the project's,
    // with the command-log entries of its session, and what was done is returned, to be said.
    static QString setAsideAsChosen(const QString &projectPath);

    // The engine refused the log as another database file's or an older copy's: it is put aside, and true
    // returned, so that the project can be opened without it. False for any other failure.
    bool setAsideRefused(const QString &engineError);

    // Said to the user once the project is open: what was put aside, what the replay dropped.
    QStringList opened();
    // Added to the engine's refusal of the open: where the copy of the log is.
    QString failedNote() const;
    // The engine's refusal of a log one of whose entries fails its checksum, said plainly: nothing of the log
    // was applied and the project was not opened. None for any other failure.
    std::optional<QString> damagedRefusal(const QString &engineError) const;
    // Whether a refusal of the open is that of a damaged log (the window then offers to set the log aside).
    static bool isDamagedRefusal(const QString &text);

private:
    struct Unjudged {};
    WriteAheadLogReplay(const QString &projectPath, Unjudged);
    void setAside(const QString &text);
    QString notOursText(const QString &why) const;
    // False when the log was put aside; throws when nothing can tell whether an older-format project's log is its own.
    bool judgeByMark(const QString &projectPath, bool olderFormat);

    QString walPath_;
    QString journalPath_;
    QString journalSetAsidePath_;
    std::optional<WriteAheadLogReadout> readout_;
    QString copyPath_;
    QString setAsidePath_;
    QString setAsideText_;
};

} // namespace kto
