#pragma once

// The text and file rules shared by every reader and writer of ACL project files: which file is read
// (the working copy while it exists), which file is written (always the project file), how bytes become
// lines, and how a rewrite lands on disk without ever leaving a half-written project.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// "x.acl" (any case) -> "x.AC"; empty when the path has no such ending.
QString aclWorkingCopyPath(const QString &projectPath);
// A final ".ac" (lower case exactly) becomes ".ACL"; any other path is unchanged.
QString aclWriteTargetPath(const QString &projectPath);

std::optional<QByteArray> readWholeFile(const QString &path);
bool isValidUtf8(const QByteArray &bytes);
// Invalid sequences become U+FFFD; never fails.
QString decodeUtf8Lenient(const QByteArray &bytes);

// Lines ending at LF, CR LF or a lone CR, terminators dropped; no empty line after a final break.
QStringList splitStreamLines(const QString &text);
// Cut at every LF only: a CR stays on its line and a final LF yields one last empty line.
QStringList splitAtLineFeeds(const QString &text);

// A line of the header that the application writes into every flow script it generates.
bool isGeneratedFlowScriptLine(const QString &line);

// Trims Unicode white space and the byte-order mark at both ends.
QString trimAclLine(const QString &line);
bool isAclSpace(QChar c);

// What a project-file writer found when it tried to put new text in place.
enum class AclWriteStatus { written, locked, failed };
struct AclWriteResult {
    AclWriteStatus status = AclWriteStatus::failed;
    QString error;
};

// The project file's bytes are replaced through a temporary file in the same folder and a rename, so a
// crash leaves either the old or the new text. The previous text is kept as "<file>.bak" first; when that
// copy fails, nothing is written and the earlier backup stays. Bytes equal to the file's are not written
// at all, so the backup keeps the version before the last real change. Refused while the working copy exists: the
// program that owns the format would overwrite our change, or we its. A failure is "locked" by the
// operating system's error code when another program holds the file.
AclWriteResult writeAclProjectFile(const QString &targetPath, const QByteArray &content);

// Up to three attempts, 500 ms apart, while another program holds the file; any other failure ends at
// once. `pauseMs` is the wait between attempts.
// `error` receives the last attempt's reason when all failed.
bool writeAclProjectFileWithRetry(const QString &targetPath, const QByteArray &content, int pauseMs = 500,
                                  QString *error = nullptr);

// Reads the writer's target: none when it is missing, not valid UTF-8 or shadowed by a working copy
// (each printed as a diagnostic line naming `operation`).
std::optional<QString> readAclProjectForWrite(const QString &targetPath, const QString &operation);

} // namespace kto
