#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kto {

// Whether the bytes begin as a zip archive does (a local file header, or the end record of an empty one).
bool beginsAsZip(const QByteArray &head);

// What a file that is not a zip archive holds, told by its first bytes, in words for a message ("a PDF
// document", "only NUL bytes", "text"); none when it begins as a zip archive. Reads at most a few KiB, and of a
// compound file (an older Office document, or a workbook encrypted by its password) its directory.
std::optional<QString> nonZipFileKind(const QString &path);

} // namespace kto
