#pragma once

// Finds an installed ACL Zivavador: the Windows registry first (through "cmd /c reg query", which on a
// machine without it simply finds nothing), then the usual install folders.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kto {

class AclRegistryDetector {
public:
    static std::optional<QString> detectAclInstallation();

    static std::optional<QString> _searchRegistry();
    // The query's output when it ends with exit code 0 and prints something.
    static std::optional<QString> _executeRegistryQuery(const QString &query);
    static std::optional<QString> _parseRegistryOutput(const QString &output);
    static std::optional<QString> _extractAclPath(const QString &value);
    static std::optional<QString> _searchCommonPaths();

    static const QStringList &registryQueries();
    static const QStringList &commonPaths();
    // Tests look at files through this; it tells whether a (Windows or native) path names a file.
    static std::function<bool(const QString &)> fileExists;
};

// What the settings page shows under the path field.
struct AclPathValidation {
    bool valid = false;
    std::optional<QString> error;
    bool operator==(const AclPathValidation &) const = default;
};
// The text as typed: empty is no error; an existing file must be named "aclwin.exe" (any case) after
// its last "\"; a missing file is "File does not exist".
AclPathValidation validateAclPath(const QString &text, const std::function<bool(const QString &)> &exists);

} // namespace kto
