#pragma once

#include <QString>
#include <QUrl>
#include <array>
#include <functional>
#include <optional>

namespace kto {

struct AppUpdateCheckResult {
    QString latestVersion;
};

struct ManualAppUpdateCheckOutcome {
    bool checkSucceeded = false;
    bool isNewer = false;
    std::optional<QString> latestVersion;

    static ManualAppUpdateCheckOutcome failed() { return {}; }
    static ManualAppUpdateCheckOutcome upToDate(const QString &v) { return {true, false, v}; }
    static ManualAppUpdateCheckOutcome updateAvailable(const QString &v) { return {true, true, v}; }
};

// Learns the newest version from the downloads page, which names it in an HTML comment
// "<!-- kto-latest-version: 1.4.1 -->". Every failure (no network, time-out, another status than 200, no
// usable marker) ends without a version and is never reported as an error. The callbacks run on the
// calling thread's event loop, which must be running.
class AppUpdateCheck {
public:
    using VersionCallback = std::function<void(std::optional<QString>)>;

    // The downloads page: KTO_UPDATE_URL when set, else the product's page.
    static QUrl downloadsPageUrl();
    static constexpr int kTimeoutMs = 8000;

    static void fetchLatestVersionFromDownloadsPage(VersionCallback done, const QUrl &url = downloadsPageUrl(),
                                                    int timeoutMs = kTimeoutMs);
    static void checkForAppUpdate(std::function<void(std::optional<AppUpdateCheckResult>)> done,
                                  const QUrl &url = downloadsPageUrl(), int timeoutMs = kTimeoutMs);
    static void checkForAppUpdateNow(std::function<void(ManualAppUpdateCheckOutcome)> done,
                                     const QUrl &url = downloadsPageUrl(), int timeoutMs = kTimeoutMs);

    static std::optional<QString> parseLatestVersionFromHtml(const QString &html);
    static std::optional<std::array<int, 3>> parseSemanticVersion(const QString &text);
    static bool isRemoteVersionNewer(const QString &remote, const QString &running);
    static bool isRemoteVersionNewer(const QString &remote);
};

} // namespace kto
