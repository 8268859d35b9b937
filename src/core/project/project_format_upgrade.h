#pragma once

#include <QString>
#include <optional>

namespace kto {

// The engine's storage format that a project file is in, read from its main header; none for a file too short to
// have one or no engine file at all.
std::optional<quint64> projectStorageFormat(const QString &path);

// From this format on, the engine writes the database file's identifier and checkpoint iteration into every
// write-ahead log and refuses to replay another file's log; new projects are made in it.
constexpr quint64 kFormatWithLogIdentity = 67;

// Rewrites a project made in an older format into the one above, so that from then on its write-ahead log is
// judged by its identity. Only for a project that is closed whole (no write-ahead log beside it) and held under
// the caller's lock: the copy is made beside it, checked table by table against the original, and put in its
// place by one rename, so the project's name always names either the original or the whole copy. A failure
// (a full disk, an object the engine cannot copy) leaves the original as it was. Returns what was done or why
// it was not, for the open's log.
QString upgradeProjectFormat(const QString &projectPath);

} // namespace kto
