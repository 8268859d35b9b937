#pragma once

#include <QString>
#include <optional>

namespace kto {

// Why a project file cannot be opened safely as it lies on disk, read from its headers alone: a file that ends
// inside a block or before the catalog its active header points to was cut short (a partial copy, a full disk), and the
// engine would open it and fail later, on the first read of a missing block, after a run had already begun writing.
// None when the file looks whole, is new or empty, or is no engine file at all (the engine then says why itself).
std::optional<QString> projectFileDamageReason(const QString &path);

} // namespace kto
