#pragma once

#include <QString>

namespace kto {

class Connection;

// The engine replays any write-ahead log over a file of its older storage format, and in its current format any log
// of a file with the same identity, which a plain copy of the project shares with its original. A session of ours
// therefore marks its log: at its open it stores a fresh mark in the file and checkpoints, then writes the same mark
// again, which only its log holds until the next checkpoint. A log beside the project is judged by replaying it
// into a private copy: it is the project's own when it adds the mark the file holds.
struct SessionLogVerdict {
    enum class Kind {
        own,        // it adds the mark the project file holds
        notOwn,     // it adds another mark, or the engine cannot apply it to this file
        cannotTell, // it adds no mark: written by an older release or another program, or after a checkpoint
        engineSays, // its replay fails as the engine's open will (a damaged entry, another file's identity)
    };
    Kind kind = Kind::cannotTell;
    QString why;          // for notOwn: in words
    QString holds;        // what it would change: "the new table w1 (1 row), ..."
    bool replayed = true; // holds was read from the copy it was applied to, not from its entries
    QString detail;       // the engine's own words, said after the rest
};

// For a project with a log beside it, under the project's lock. A project of the older format is copied to the
// temporary folder for it, which needs room there; throws DuckDbException when the copy cannot be made.
SessionLogVerdict judgeSessionLog(const QString &projectPath);

// Marks the log of a session on a project (nothing for a file that holds no project's tables), and true when it
// marked. `holdCheckpoints` keeps the engine from checkpointing on its own, which would fold the mark into the file
// and leave the log after it unmarked: a project of the older format, whose unmarked logs the next open asks about.
bool markSessionLog(Connection &conn, bool holdCheckpoints);

// For a statement the session ran: after a checkpoint the log is marked again.
bool isCheckpointStatement(const QString &sql);

} // namespace kto
