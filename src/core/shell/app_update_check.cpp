#include "shell/app_update_check.h"

#include "shell/app_version.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace kto {

namespace {
// A made-up address in the reserved .example domain until the product's site is settled; deployments set
// KTO_UPDATE_URL.
const char *const kDefaultDownloadsPage = "https://korvel-zivavador.example/downloads";
} // namespace

QUrl AppUpdateCheck::downloadsPageUrl() {
    const QString overridden = qEnvironmentVariable("KTO_UPDATE_URL").trimmed();
    return QUrl(overridden.isEmpty() ? QString::fromLatin1(kDefaultDownloadsPage) : overridden);
}

std::optional<QString> AppUpdateCheck::parseLatestVersionFromHtml(const QString &html) {
    static const QRegularExpression marker(QStringLiteral(R"(<!--\s*kto-latest-version:\s*([\d.]+)\s*-->)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = marker.match(html);
    if (!match.hasMatch())
        return std::nullopt;
    const QString version = match.captured(1).trimmed();
    if (version.isEmpty() || !parseSemanticVersion(version))
        return std::nullopt;
    return version;
}

std::optional<std::array<int, 3>> AppUpdateCheck::parseSemanticVersion(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral(R"((\d+)\.(\d+)\.(\d+))"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    std::array<int, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[static_cast<size_t>(i)] = match.captured(i + 1).toInt(&ok);
        if (!ok)
            return std::nullopt; // a number too large for an int
    }
    return parts;
}

bool AppUpdateCheck::isRemoteVersionNewer(const QString &remote, const QString &running) {
    const auto theirs = parseSemanticVersion(remote);
    const auto ours = parseSemanticVersion(running);
    return theirs && ours && *theirs > *ours; // lexicographic: major, then minor, then patch
}

bool AppUpdateCheck::isRemoteVersionNewer(const QString &remote) { return isRemoteVersionNewer(remote, appVersion()); }

void AppUpdateCheck::fetchLatestVersionFromDownloadsPage(VersionCallback done, const QUrl &url, int timeoutMs) {
    auto *manager = new QNetworkAccessManager();
    QNetworkReply *reply = manager->get(QNetworkRequest(url));
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    timer->start(timeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager, done = std::move(done)] {
        std::optional<QString> version;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200)
            version = parseLatestVersionFromHtml(QString::fromUtf8(reply->readAll()));
        reply->deleteLater();
        manager->deleteLater();
        done(version);
    });
}

void AppUpdateCheck::checkForAppUpdate(std::function<void(std::optional<AppUpdateCheckResult>)> done, const QUrl &url,
                                       int timeoutMs) {
    fetchLatestVersionFromDownloadsPage(
        [done = std::move(done)](std::optional<QString> version) {
            if (version && isRemoteVersionNewer(*version))
                done(AppUpdateCheckResult{*version});
            else
                done(std::nullopt);
        },
        url, timeoutMs);
}

void AppUpdateCheck::checkForAppUpdateNow(std::function<void(ManualAppUpdateCheckOutcome)> done, const QUrl &url,
                                          int timeoutMs) {
    fetchLatestVersionFromDownloadsPage(
        [done = std::move(done)](std::optional<QString> version) {
            if (!version)
                done(ManualAppUpdateCheckOutcome::failed());
            else if (isRemoteVersionNewer(*version))
                done(ManualAppUpdateCheckOutcome::updateAvailable(*version));
            else
                done(ManualAppUpdateCheckOutcome::upToDate(*version));
        },
        url, timeoutMs);
}

} // namespace kto
