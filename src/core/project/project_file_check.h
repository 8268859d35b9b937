#pragma once

#include <QString>
#include <optional>

namespace kto {

// Why a project file cannot be opened safely as it lies on disk, read from its headers: a file that ends
// inside a block or before the catalog its active header points to was cut short (a partial copy, a full disk), and the
// engine would open it and fail later, on the first read of a missing block, after a run had already begun writing.
// A file whose headers point past its end is read through by the engine, read-only, before it is called damaged:
// one the engine reads whole is not. None when the file is whole, new or empty, or no engine file at all (the
// engine then says why itself).
std::optional<QString> projectFileDamageReason(const QString &path);

// Whether the engine file holds the tables a project keeps its saved scripts and flows in (kto_meta.sql_scripts,
// kto_meta.flows), asked of the engine read-only, so that a file that is no project is refused before anything
// writes to it or rewrites it. None when that cannot be told from the file alone: no file or no engine file, one
// another process holds, or one with a write-ahead log beside it, which only the open may judge.
std::optional<bool> holdsProjectTables(const QString &path);
// The refusal of an engine file that is no project (another program made it).
QString notAProjectRefusal(const QString &path);

// Why this process cannot write the project as the engine does (the file, and beside it in its folder the
// write-ahead log and this program's lock file and journal): a read-only file system, or a file or folder
// this user may not write. None when it can.
std::optional<QString> projectReadOnlyReason(const QString &path);
// The refusal of a run, or of any logged command, in a project opened read-only for that reason.
QString readOnlyRefusal(const QString &projectPath, const QString &reason);

} // namespace kto
