/*
 * Holds the low-level steps for reading and replacing a project file: path mapping, strict and
 * lenient decoding, line splitting, trimming and the write itself. A rewrite starts with
 * readAclProjectForWrite, goes through one of the two splitters and ends in writeAclProjectFile,
 * directly or through its retrying wrapper. Both ends test for a working copy, because one may
 * appear between the read and the write.
 */
#include "acl/acl_project_text.h"

#include "platform/console.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QThread>

namespace kto {

// Callers take an empty result to mean that there is no working copy to test for.
QString aclWorkingCopyPath(const QString &projectPath) {
    if (!projectPath.endsWith(QLatin1String(".acl"), Qt::CaseInsensitive))
        return {};
    return projectPath.left(projectPath.size() - 4) + QStringLiteral(".AC");
}

// Writers call this first. A path ending in ".ac" has no working copy by aclWorkingCopyPath's
// rule, but the ".ACL" path made here does, so the later test for unsaved changes can take place.
QString aclWriteTargetPath(const QString &projectPath) {
    if (projectPath.endsWith(QLatin1String(".ac")))
        return projectPath.left(projectPath.size() - 3) + QStringLiteral(".ACL");
    return projectPath;
}

std::optional<QByteArray> readWholeFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll has no failure result of its own, so the error state is what separates a broken read
    // from an empty file, which is returned as empty bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool isValidUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder does its work when the result is turned into a QString, so this otherwise unused
    // variable is needed before hasError means anything.
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

QString decodeUtf8Lenient(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

QStringList splitStreamLines(const QString &text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.mid(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise add an empty line.
        // "a\r\nb\rc\n" gives a, b and c.
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// Joining the result with LF gives back exactly the same text, CRs included; saveScript depends on
// this to leave the other sections as they were.
QStringList splitAtLineFeeds(const QString &text) { return text.split(QLatin1Char('\n')); }

// QChar::isSpace does not count U+FEFF, so it is named here; left in place, it would hide a "^" at
// the start of a line.
bool isAclSpace(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

QString trimAclLine(const QString &line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isAclSpace(line.at(begin)))
        ++begin;
    // The end > begin test stops a line of blanks from being trimmed past its start; such a line
    // becomes empty.
    while (end > begin && isAclSpace(line.at(end - 1)))
        --end;
    return (begin == 0 && end == line.size()) ? line : line.mid(begin, end - begin);
}

AclWriteResult writeAclProjectFile(const QString &targetPath, const QByteArray &content) {
    const QString workingCopy = aclWorkingCopyPath(targetPath);
    if (!workingCopy.isEmpty() && QFileInfo::exists(workingCopy))
        return {AclWriteStatus::failed,
                QStringLiteral("the project has unsaved changes in ACL Zivavador (") + workingCopy + QLatin1Char(')')};
    // QSaveFile collects the new bytes in a temporary file, so the target keeps its old text until
    // commit.
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly))
        return {file.errorString().contains(QLatin1String("being used by another process")) ? AclWriteStatus::locked
                                                                                            : AclWriteStatus::failed,
                file.errorString()};
    if (file.write(content) != content.size()) {
        // Read before cancelWriting, which sets an error message of its own.
        const QString error = file.errorString();
        file.cancelWriting();
        return {AclWriteStatus::failed, error};
    }
    if (QFileInfo::exists(targetPath)) {
        const QString backup = targetPath + QStringLiteral(".bak");
        // QFile::copy does not overwrite an existing file, so the old backup has to go first. The
        // copy is made before commit, while the target still holds the previous text.
        QFile::remove(backup);
        if (!QFile::copy(targetPath, backup)) {
            file.cancelWriting();
            return {AclWriteStatus::failed, QStringLiteral("could not keep the previous file as ") + backup};
        }
    }
    if (!file.commit()) {
        const QString error = file.errorString();
        return {error.contains(QLatin1String("being used by another process")) ? AclWriteStatus::locked
                                                                               : AclWriteStatus::failed,
                error};
    }
    return {AclWriteStatus::written, {}};
}

bool writeAclProjectFileWithRetry(const QString &targetPath, const QByteArray &content, int pauseMs) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const AclWriteResult result = writeAclProjectFile(targetPath, content);
        if (result.status == AclWriteStatus::written)
            return true;
        printLine(QStringLiteral("ACL project write failed (attempt %1): %2").arg(attempt).arg(result.error));
        // Only a locked file is worth waiting for. The third attempt returns without a pause, so
        // the default of 500 ms blocks the calling thread for about a second at most.
        if (result.status != AclWriteStatus::locked || attempt == 3)
            return false;
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
    return false;
}

std::optional<QString> readAclProjectForWrite(const QString &targetPath, const QString &operation) {
    if (!QFileInfo::exists(targetPath)) {
        printLine(operation + QStringLiteral(": project file not found: ") + targetPath);
        return std::nullopt;
    }
    const QString workingCopy = aclWorkingCopyPath(targetPath);
    if (!workingCopy.isEmpty() && QFileInfo::exists(workingCopy)) {
        printLine(operation + QStringLiteral(": refused while ACL Zivavador holds unsaved changes (") + workingCopy +
                  QLatin1Char(')'));
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = readWholeFile(targetPath);
    if (!bytes) {
        printLine(operation + QStringLiteral(": cannot read ") + targetPath);
        return std::nullopt;
    }
    // Decoding bad bytes leniently would put U+FFFD in their place, and the rewrite would then
    // store that loss in sections nobody meant to change.
    if (!isValidUtf8(*bytes)) {
        printLine(operation + QStringLiteral(": not valid UTF-8, left untouched: ") + targetPath);
        return std::nullopt;
    }
    return QString::fromUtf8(*bytes);
}

} // namespace kto
