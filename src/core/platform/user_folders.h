#pragma once

#include <QString>

namespace kto {

// The per-user folders the application writes to.
class UserFolders {
public:
    // Where settings, keys, logs and recent lists live (created on demand by the callers).
    static QString appSupport();
    static QString documents();
    static QString temp();
    // A private per-user folder for fixed-name scratch files, created with mode 0700.
    static QString privateTemp();

    // Points the application-support folder elsewhere for this process (tests use a temporary folder);
    // an empty path restores the platform's folder.
    static void setAppSupportOverride(const QString &path);
};

} // namespace kto
