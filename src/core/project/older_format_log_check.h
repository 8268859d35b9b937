#pragma once

#include <QString>

namespace kto {

class Connection;

// The engine's older storage format writes write-ahead logs that name no file: it would replay any log over any
// file of that format. A session of ours on such a project therefore marks its log: at its open it stores a fresh
// mark in the file and checkpoints, then writes the same mark again, which only its log holds until the next
// checkpoint. A log beside the project is judged by replaying it into a private copy: it is the project's own when
// it adds the mark the file holds.
struct OlderFormatLogVerdict {
    enum class Kind {
        own,        // it adds the mark the project file holds
        notOwn,     // it adds another mark, or the engine cannot apply it to this file
        cannotTell, // it adds no mark: written by an older release or another program, or after a checkpoint
        engineSays, // its replay fails as the engine's open will (a damaged entry): the open says so
    };
    Kind kind = Kind::cannotTell;
    QString why;   // for notOwn: in words
    QString holds; // what it would change, as read from the copy: "the new table w1 (1 row), ..."
};

// For a project in the older format with a log beside it, under the project's lock. Needs room for a copy of the
// file in the temporary folder; throws DuckDbException when it cannot be made.
OlderFormatLogVerdict judgeOlderFormatLog(const QString &projectPath);

// Marks the log of a session on a project of the older format, and keeps the engine from checkpointing on its own
// (which would fold the mark into the file and leave the log after it unmarked). Nothing for a file that holds no
// project's tables. True when it marked.
bool markOlderFormatLog(Connection &conn);

// For a statement the session ran: after a checkpoint the log is marked again.
bool isCheckpointStatement(const QString &sql);

} // namespace kto
