/*
 * Tests the update check from reading a version marker in a page, through comparing it with the
 * running version, to fetching the page over HTTP. A small local server supplies fixed answers,
 * and a helper waits in an event loop until the asynchronous check reports back. Failures such as
 * an error status, a timeout or a refused connection must arrive as an ordinary unsuccessful
 * result.
 */
#include "shell/app_update_check.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <utility>

using namespace kto;

namespace {

TEST(AppUpdateCheck, ParsesTheFirstMarkerWithThreeNumbers) {
    // A version needs at least three numbers and may have a fourth, but a leading v is not
    // accepted in the marker. Case and extra blanks do not matter, and the first of two markers
    // wins even when the second is higher.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"<p><!--KTO-LATEST-VERSION:1.4.1--></p>", "1.4.1"},
        {"<!--  kto-latest-version:   2.0.1   -->", "2.0.1"},
        {"<!-- kto-latest-version: 1.5 -->", std::nullopt},
        {"<!-- kto-latest-version: 1.5.0.2 -->", "1.5.0.2"},
        {"<!-- kto-latest-version: 1.3.9 --><!-- kto-latest-version: 9.9.9 -->", "1.3.9"},
        {"<html>no marker</html>", std::nullopt},
        {"<!-- kto-latest-version: v1.2.3 -->", std::nullopt},
    };
    for (const auto &[html, version] : cases)
        EXPECT_EQ(AppUpdateCheck::parseLatestVersionFromHtml(html), version) << html.toStdString();
}

TEST(AppUpdateCheck, ComparesVersionsAsNumbers) {
    using V = std::array<int, 3>;
    EXPECT_EQ(AppUpdateCheck::parseSemanticVersion("1.5.2.7"), V({1, 5, 2}));
    // This parser is more lenient than the marker: blanks, a leading v and a suffix are ignored,
    // and a fourth number is dropped.
    EXPECT_EQ(AppUpdateCheck::parseSemanticVersion(" v2.0.1-beta "), V({2, 0, 1}));
    EXPECT_EQ(AppUpdateCheck::parseSemanticVersion("1.5"), std::nullopt);
    // The table rests on a running version of 1.4.0, the highest entry that is not newer, so it
    // needs adjusting when the version is raised. 1.10.0 is newer because 10 > 4 as numbers,
    // though as text it would sort lower.
    const std::vector<std::pair<QString, bool>> cases = {
        {"1.4.1", true},   {"1.4.0", false}, {"1.3.9", false}, {"1.10.0", true},
        {"1.5.0.2", true}, {"2.0.0", true},  {"0.9.9", false}, {"garbage", false},
    };
    for (const auto &[remote, newer] : cases)
        EXPECT_EQ(AppUpdateCheck::isRemoteVersionNewer(remote), newer) << remote.toStdString();
}

// Answers every request with one fixed HTTP response, optionally after a delay.
class OneShotHttpServer {
public:
    // The handlers run after the constructor has returned, so status and body are captured by
    // copy. No port is given, so the system picks a free one, which url() reads back.
    OneShotHttpServer(const QByteArray &status, const QByteArray &body, int delayMs = 0) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [=, this] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
                socket->readAll();
                // The socket is the timer's context object, so the delayed answer is dropped if
                // the socket is destroyed first.
                QTimer::singleShot(delayMs, socket, [=] {
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            });
        });
    }
    QUrl url() const { return QUrl(QString("http://127.0.0.1:%1/downloads").arg(server.serverPort())); }
    QTcpServer server;
};

// Turns the callback into a return value. The called flag matters when the callback runs before
// the loop starts: quitting a loop that is not running has no effect, and exec() would then wait
// forever.
ManualAppUpdateCheckOutcome runNow(const QUrl &url, int timeoutMs = 5000) {
    QEventLoop loop;
    ManualAppUpdateCheckOutcome outcome;
    bool called = false;
    AppUpdateCheck::checkForAppUpdateNow(
        [&](ManualAppUpdateCheckOutcome o) {
            outcome = std::move(o);
            called = true;
            loop.quit();
        },
        url, timeoutMs);
    if (!called)
        loop.exec();
    return outcome;
}

TEST(AppUpdateCheck, ManualCheckAgainstALoopbackServer) {
    OneShotHttpServer newer("200 OK", "<html><!-- kto-latest-version: 1.4.1 --></html>");
    ManualAppUpdateCheckOutcome o = runNow(newer.url());
    EXPECT_TRUE(o.checkSucceeded && o.isNewer);
    EXPECT_EQ(o.latestVersion, "1.4.1");

    OneShotHttpServer same("200 OK", "<!-- kto-latest-version: 1.4.0 -->");
    o = runNow(same.url());
    EXPECT_TRUE(o.checkSucceeded);
    EXPECT_FALSE(o.isNewer);
    EXPECT_EQ(o.latestVersion, "1.4.0");

    // The page carries a valid marker, so it is the 404 status alone that makes the check fail.
    OneShotHttpServer missing("404 Not Found", "<!-- kto-latest-version: 9.0.0 -->");
    EXPECT_FALSE(runNow(missing.url()).checkSucceeded);
}

TEST(AppUpdateCheck, FailsQuietlyOnTimeOutAndWithoutAServer) {
    // The answer takes 1500 ms against a limit of 300 ms. Ending in under 1400 ms shows that the
    // limit stopped the wait, not the late answer.
    OneShotHttpServer slow("200 OK", "<!-- kto-latest-version: 9.0.0 -->", 1500);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runNow(slow.url(), 300).checkSucceeded);
    EXPECT_LT(clock.elapsed(), 1400);

    // Listening and closing again yields a port on which nobody answers, so the connection is
    // refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_FALSE(runNow(QUrl(QString("http://127.0.0.1:%1/").arg(port))).checkSucceeded);

    QEventLoop loop;
    // Starts as true, so the test passes only if the callback ran and delivered no result.
    bool gotResult = true;
    AppUpdateCheck::checkForAppUpdate(
        [&](const std::optional<AppUpdateCheckResult> &r) {
            gotResult = r.has_value();
            loop.quit();
        },
        QUrl(QString("http://127.0.0.1:%1/").arg(port)));
    loop.exec();
    EXPECT_FALSE(gotResult);
}

TEST(AppUpdateCheck, AddressComesFromTheEnvironmentWhenSet) {
    // The address is looked up on each call, so a changed variable takes effect at once.
    qputenv("KTO_UPDATE_URL", "http://127.0.0.1:1/page");
    EXPECT_EQ(AppUpdateCheck::downloadsPageUrl(), QUrl("http://127.0.0.1:1/page"));
    qputenv("KTO_UPDATE_URL", "  ");
    EXPECT_EQ(AppUpdateCheck::downloadsPageUrl().host(), "korvel-zivavador.example") << "blank means unset";
    // Removing the variable brings back the default address and keeps the process-wide setting
    // from reaching later tests.
    qunsetenv("KTO_UPDATE_URL");
    EXPECT_EQ(AppUpdateCheck::downloadsPageUrl().scheme(), "https");
    EXPECT_EQ(AppUpdateCheck::downloadsPageUrl().host(), "korvel-zivavador.example");
}

} // namespace
