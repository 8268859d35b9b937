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
    // A run without a desktop session (cron, ssh) has no XDG_RUNTIME_DIR: Qt then warns on standard error
    // as it starts and falls back to <temp>/runtime-<user>. Called before the application object exists,
    // this gives Qt that folder, made private to the user, so it has nothing to say; a folder there that
    // is not the user's own is left to Qt to refuse. Does nothing when the variable is set.
    static void provideRuntimeFolder();

    // Points the application-support folder elsewhere for this process (tests use a temporary folder);
    // an empty path restores the platform's folder.
    static void setAppSupportOverride(const QString &path);
};

} // namespace kto
