/*
 * Looks for aclwin.exe on a Windows machine, first through registry queries and then in a fixed
 * list of folders. Each query runs in a child process, its text output is scanned line by line,
 * and values that look like paths are turned into candidate files. A candidate counts only if
 * fileExists confirms it, so stale registry entries are passed over. The first hit ends the
 * search. validateAclPath stands apart and judges a path supplied by the caller.
 */
#include "acl/acl_registry_detector.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <iostream>

namespace kto {

namespace {

void say(const QString &line) { std::cout << line.toStdString() << std::endl; }

} // namespace

// A replaceable function through which the class makes all its file checks, so assigning another
// one changes the result of both searches. The default accepts regular files only, not folders.
std::function<bool(const QString &)> AclRegistryDetector::fileExists = [](const QString &path) {
    return QFileInfo(path).isFile();
};

// The order is the order of trial: queries after the first one that leads to an existing file are
// not run. The WOW6432Node keys are where 64-bit Windows keeps the entries of 32-bit programs. The
// list is built once, on the first call.
const QStringList &AclRegistryDetector::registryQueries() {
    static const QStringList queries{
        QStringLiteral(
            "reg query \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\" /s /f \"ACL Zivavador\" /k"),
        QStringLiteral(
            "reg query \"HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\" /s /f \"ACL "
            "Zivavador\" /k"),
        QStringLiteral("reg query \"HKLM\\SOFTWARE\\ACL Software Ltd\" /s"),
        QStringLiteral("reg query \"HKLM\\SOFTWARE\\WOW6432Node\\ACL Software Ltd\" /s"),
        QStringLiteral("reg query \"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\aclwin.exe\""),
    };
    return queries;
}

// Tried from top to bottom, so with several installations the earliest entry that exists wins.
const QStringList &AclRegistryDetector::commonPaths() {
    static const QStringList paths{
        QStringLiteral("C:\\Program Files\\ACL Zivavador\\aclwin.exe"),
        QStringLiteral("C:\\Program Files (x86)\\ACL Zivavador\\aclwin.exe"),
        QStringLiteral("C:\\Program Files\\ACL Software Ltd\\ACL Zivavador\\aclwin.exe"),
        QStringLiteral("C:\\Program Files (x86)\\ACL Software Ltd\\ACL Zivavador\\aclwin.exe"),
        QStringLiteral("C:\\ACL Zivavador\\aclwin.exe"),
        QStringLiteral("C:\\ACL\\aclwin.exe"),
        QStringLiteral("C:\\Program Files\\ACL\\aclwin.exe"),
        QStringLiteral("C:\\Program Files (x86)\\ACL\\aclwin.exe"),
        QStringLiteral("C:\\Program Files\\ACL Software\\ACL for Windows 17\\ACLWin.exe"),
        QStringLiteral("C:\\Program Files (x86)\\ACL Software\\ACL for Windows 17\\ACLWin.exe"),
        QStringLiteral("C:\\Program Files\\ACL Software\\ACL for Windows 18\\ACLWin.exe"),
        QStringLiteral("C:\\Program Files (x86)\\ACL Software\\ACL for Windows 18\\ACLWin.exe"),
        QStringLiteral("C:\\Program Files\\ACL Software\\ACL for Windows 19\\ACLWin.exe"),
        QStringLiteral("C:\\Program Files (x86)\\ACL Software\\ACL for Windows 19\\ACLWin.exe"),
    };
    return paths;
}

// The folder list is consulted only when no registry query led to a file. An exception from either
// search is printed and reported as nothing found, so callers need to handle only nullopt.
std::optional<QString> AclRegistryDetector::detectAclInstallation() {
    try {
        if (std::optional<QString> found = _searchRegistry())
            return found;
        return _searchCommonPaths();
    } catch (const std::exception &error) {
        say(QStringLiteral("Error detecting ACL installation: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// A query that fails, prints nothing or names no existing file simply hands over to the next one.
std::optional<QString> AclRegistryDetector::_searchRegistry() {
    for (const QString &query : registryQueries())
        if (const std::optional<QString> output = _executeRegistryQuery(query))
            if (std::optional<QString> path = _parseRegistryOutput(*output))
                return path;
    return std::nullopt;
}

std::optional<QString> AclRegistryDetector::_executeRegistryQuery(const QString &query) {
    QProcess process;
    process.start(QStringLiteral("cmd"), {QStringLiteral("/c"), query});
    // Waits up to 5 seconds for the start and, further down, up to 15 for the end, so the calling
    // thread can be blocked for a while on each query.
    if (!process.waitForStarted(5000)) {
        say(QStringLiteral("Error executing registry query: ") + process.errorString());
        return std::nullopt;
    }
    process.waitForFinished(15000);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // reg ends with a non-zero code when the key is missing, which is the usual case on a machine
    // without the program, so nothing is printed here.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || output.trimmed().isEmpty())
        return std::nullopt;
    return output;
}

std::optional<QString> AclRegistryDetector::_parseRegistryOutput(const QString &output) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.contains(QLatin1String("InstallLocation")) || line.contains(QLatin1String("InstallPath")) ||
            line.contains(QLatin1String("InstallDir"))) {
            // A value line holds name, type and data. "InstallLocation REG_SZ C:\Program
            // Files\ACL" splits into four parts; joining from the third on restores "C:\Program
            // Files\ACL", blank included. Fewer than three parts means there is no data.
            const QStringList parts = line.split(blanks, Qt::SkipEmptyParts);
            if (parts.size() >= 3)
                if (std::optional<QString> path = _extractAclPath(parts.mid(2).join(QLatin1Char(' ')).trimmed()))
                    return path;
        }
        if (line.toLower().contains(QLatin1String("acl")) &&
            (line.contains(QLatin1Char('\\')) || line.contains(QLatin1Char(':'))))
            if (std::optional<QString> path = _extractAclPath(line))
                return path;
    }
    return std::nullopt;
}

std::optional<QString> AclRegistryDetector::_extractAclPath(const QString &value) {
    QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The quotes must go before the ending is compared, or a quoted path to aclwin.exe would not
    // match.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("uninstall")) || lower.contains(QLatin1String("unins"))) {
        const qsizetype cut = text.lastIndexOf(QLatin1Char('\\'));
        if (cut > 0)
            text = text.left(cut);
    }
    if (text.toLower().endsWith(QLatin1String("aclwin.exe")) && fileExists(text))
        return text;
    // From here the text is taken as a folder. Two spellings directly in it and two in each of
    // four subfolders make ten candidates, with the folder itself tried first.
    QStringList candidates{text + QStringLiteral("\\aclwin.exe"), text + QStringLiteral("\\ACLWin.exe")};
    for (const char *sub : {"bin", "exec", "program files", "aclwin"})
        for (const char *exe : {"aclwin.exe", "ACLWin.exe"})
            candidates.append(text + QLatin1Char('\\') + QLatin1String(sub) + QLatin1Char('\\') + QLatin1String(exe));
    for (const QString &candidate : candidates)
        if (fileExists(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<QString> AclRegistryDetector::_searchCommonPaths() {
    for (const QString &path : commonPaths())
        if (fileExists(path))
            return path;
    return std::nullopt;
}

// An empty text returns the default result without calling `exists`. Existence is tested before
// the name, so a missing file gets that message even when it is called aclwin.exe.
AclPathValidation validateAclPath(const QString &text, const std::function<bool(const QString &)> &exists) {
    if (text.isEmpty())
        return {};
    if (!exists(text))
        return {false, QStringLiteral("File does not exist")};
    // The file name after the last "\" (and, on this platform, its own separator).
    const QString name = text.split(QLatin1Char('\\')).last().split(QDir::separator()).last();
    // The name is compared in lower case, so "C:\ACL\ACLWin.exe" is accepted.
    if (name.toLower() == QLatin1String("aclwin.exe"))
        return {true, std::nullopt};
    return {false, QStringLiteral("Selected file is not aclwin.exe")};
}

} // namespace kto
