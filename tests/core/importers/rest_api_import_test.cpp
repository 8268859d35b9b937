#include "../project/project_fixture.h"
#include "importers/import_kto_commands.h"
#include "importers/importer_registry.h"
#include "importers/rest_api/rest_api_client.h"
#include "interpreter/script_failure.h"
#include "platform/credential_redaction.h"
#include "platform/user_folders.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_resolver.h"
#include "secrets/secrets_repository.h"
#include "support/loopback_http_server.h"

#include <QTemporaryDir>
#include <QUrl>
#include <thread>

using namespace kto;
using kto::testing::LoopbackHttpServer;
using kto::testing::ProjectFixture;

namespace {

const char *const kRows =
    R"({"meta": {"page": 1}, "data": [{"id": 9007199254740993, "name": "a"}, {"id": 2, "name": "b"}]})";

std::string failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const std::exception &error) {
        return failureText(error).toStdString();
    }
    return "no failure";
}

class RestApiImportTest : public ProjectFixture {
protected:
    QTemporaryDir keys;
    DpapiSecretEncryption encryption{keys.path()};
    SecretsRepository repository{encryption};
    LoopbackHttpServer server;

    void SetUp() override {
        ProjectFixture::SetUp();
        UserFolders::setAppSupportOverride(keys.path()); // where the import's resolver finds the key
        repository.addSecret(manager, "Token", KtoSecretType::apiToken, "tok-S3CRET-1", std::nullopt, {});
        repository.addSecret(manager, "Login", KtoSecretType::password, "pa:ss-S3CRET-2", " ana ", {});
        repository.addSecret(manager, "NoUser", KtoSecretType::password, "pw-S3CRET-3", "  ", {});
        repository.addSecret(manager, "NoPassword", KtoSecretType::password, "", "ana", {});
        repository.addSecret(manager, "Split", KtoSecretType::apiToken, "a\r\nX-Injected: 1", std::nullopt, {});
        server.get("/rows", [](const httplib::Request &request, httplib::Response &response) {
            // Only the right credential, where one is sent, is let in.
            const std::string auth = request.get_header_value("Authorization");
            if (!auth.empty() && auth != "Bearer tok-S3CRET-1" && auth.rfind("Basic ", 0) != 0) {
                response.status = 401;
                return;
            }
            response.set_content(kRows, "application/json");
        });
    }
    void TearDown() override {
        UserFolders::setAppSupportOverride({});
        SecretValueRegistry::clear();
    }

    RestApiImportConfig config(const QString &url, RestApiAuthMode mode = RestApiAuthMode::none,
                               std::optional<QString> secret = std::nullopt) {
        RestApiImportConfig c;
        c.url = url;
        c.authMode = mode;
        c.secretName = std::move(secret);
        c.recordsPath = {"data"};
        c.tableName = "Api";
        c.sourceKeys = {"id", "name"};
        c.columns = ImportColumnLists::withDefaults({"id", "name"}, {"string", "string"});
        return c;
    }

    qint64 run(const RestApiImportConfig &c, int timeoutMs = 90'000) {
        RestApiImportOptions options;
        options.timeoutMs = timeoutMs;
        options.resolveVariable = [](const QString &placeholder) {
            return placeholder == "{{vHeader}}" ? QString("X-Team-Key") : placeholder;
        };
        return importRestApiConfigToDuckDb(manager, c, options);
    }

    QStringList rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
            out.append(values.join('|'));
        }
        return out;
    }

    // Everything the import wrote where a person may read it.
    QString everythingLogged() {
        return rows("SELECT command_text || ' ' || coalesce(result_summary, '') || ' ' || coalesce(error_message, '') "
                    "FROM kto_meta.command_log")
                   .join('\n') +
               rows("SELECT * FROM kto_meta.table_metadata").join('\n');
    }
};

TEST_F(RestApiImportTest, EveryAuthenticationModeSendsItsHeaderAndNoSecretIsLogged) {
    const struct {
        RestApiAuthMode mode;
        std::optional<QString> secret;
        QString headerName;
        std::string header;
        std::string value;
    } cases[] = {
        {RestApiAuthMode::none, std::nullopt, {}, "Authorization", ""},
        {RestApiAuthMode::apiKeyHeader, "Token", "", "X-API-Key", "tok-S3CRET-1"},
        {RestApiAuthMode::apiKeyHeader, " Token ", "{{vHeader}}", "X-Team-Key", "tok-S3CRET-1"},
        {RestApiAuthMode::bearerToken, "Token", {}, "Authorization", "Bearer tok-S3CRET-1"},
        // Base64 of the trimmed user name, ":" and the password.
        {RestApiAuthMode::basicAuth, "Login", {}, "Authorization", "Basic YW5hOnBhOnNzLVMzQ1JFVC0y"},
    };
    for (const auto &c : cases) {
        RestApiImportConfig rest = config(server.url("/rows"), c.mode, c.secret);
        rest.apiKeyHeaderName = c.headerName;
        EXPECT_EQ(run(rest), 2) << c.header;
        const LoopbackHttpServer::Seen seen = server.requests().back();
        EXPECT_EQ(seen.headers.find("Accept")->second, "application/json");
        EXPECT_EQ(httplib::Request{.headers = seen.headers}.get_header_value(c.header.c_str()), c.value) << c.header;
        if (c.mode == RestApiAuthMode::none)
            EXPECT_EQ(seen.headers.count("X-API-Key"), 0u);
    }
    EXPECT_EQ(server.requests().size(), std::size(cases)); // one request per import: no paging, no retry
    EXPECT_EQ(rows("SELECT * FROM Api"), (QStringList{"9007199254740993|a", "2|b"}));
    const QString logged = everythingLogged();
    EXPECT_TRUE(logged.contains("REST API HTTP debug")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("Imported 2 rows into table \"Api\" from REST API"));
    for (const char *secret : {"S3CRET", "YW5hOnBhOnNzLVMzQ1JFVC0y"})
        EXPECT_FALSE(logged.contains(secret)) << logged.toStdString();
}

// A credential in the address is masked where the import is recorded, and only the credential: the
// logged command and the creation record still hold the whole configuration and run again.
TEST_F(RestApiImportTest, ATokenInTheAddressIsMaskedAndTheRecordedCommandKeepsTheRest) {
    const struct {
        QString query;
        QString masked;
    } cases[] = {
        {"?token=plain-S3CRET-9&page=2", "?token=[REDACTED]&page=2"},
        {"?api_key=k-S3CRET-7", "?api_key=[REDACTED]"},
        {"?key={{SECRET.Token.API}}&page=2", "?key={{SECRET.Token.API}}&page=2"},
        {"?page=1&access_token=xyz-S3CRET-8", "?page=1&access_token=[REDACTED]"},
    };
    for (const auto &c : cases) {
        RestApiImportConfig rest = config(server.url("/rows") + c.query, RestApiAuthMode::bearerToken, "Token");
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(run(rest), 2) << c.query.toStdString();
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("S3CRET"), std::string::npos) << printed;
        RestApiImportConfig expected = rest;
        expected.url = server.url("/rows") + c.masked;
        const QString logged =
            rows("SELECT command_text FROM kto_meta.command_log WHERE command_text LIKE '%IMPORT REST API%' "
                 "ORDER BY log_id DESC LIMIT 1")
                .value(0);
        const QString created =
            rows("SELECT creation_sql FROM kto_meta.table_metadata WHERE table_name = 'Api'").value(0);
        for (const QString &recorded : {logged, created}) {
            EXPECT_FALSE(recorded.contains("S3CRET")) << recorded.toStdString();
            const std::optional<RestApiImportConfig> parsed = tryParseRestApiImportConfigFromCommand(recorded);
            ASSERT_TRUE(parsed) << recorded.toStdString();
            EXPECT_EQ(parsed->toCommandPayloadJsonString().toStdString(),
                      expected.toCommandPayloadJsonString().toStdString());
        }
    }
}

TEST_F(RestApiImportTest, FailuresArriveAsMessagesAndLeaveNoTable) {
    server.get("/missing", [](const httplib::Request &, httplib::Response &r) { r.status = 404; });
    server.get("/broken", [](const httplib::Request &, httplib::Response &r) {
        r.status = 500;
        r.set_content(R"({"error": "boom"})", "application/json");
    });
    server.get("/nothing", [](const httplib::Request &, httplib::Response &r) { r.status = 204; });
    server.get("/slow", [](const httplib::Request &, httplib::Response &r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        r.set_content(kRows, "application/json");
    });
    server.get("/text", [](const httplib::Request &, httplib::Response &r) { r.set_content("<html>", "text/html"); });
    server.get("/object", [](const httplib::Request &, httplib::Response &r) {
        r.set_content(R"({"data": {"id": 1}})", "application/json");
    });
    server.get("/none", [](const httplib::Request &, httplib::Response &r) {
        r.set_content(R"({"data": []})", "application/json");
    });
    int closedPort = 0;
    {
        LoopbackHttpServer gone;
        closedPort = gone.port;
    }
    const struct {
        RestApiImportConfig rest;
        std::string message;
        int requests; // reaching the server
    } cases[] = {
        {config(server.url("/missing")), "Exception: REST API returned HTTP 404 (Not Found)", 1},
        {config(server.url("/broken")), "Exception: REST API returned HTTP 500 (Internal Server Error)", 1},
        {config(server.url("/nothing")), "Exception: REST API returned an empty response body.", 1},
        {config(server.url("/slow")), "Exception: REST API request failed: no complete answer within 0.3 seconds", 1},
        {config(QStringLiteral("http://127.0.0.1:%1/rows").arg(closedPort)),
         "Exception: REST API request failed: Connection refused", 0},
        {config(server.url("/text")), "FormatException: Unexpected character at line 1, column 1", 1},
        {config(server.url("/object")), "Exception: REST API records path does not resolve to an array.", 1},
        {config(server.url("/none")), "Exception: REST API returned no rows at the selected path.", 1},
        {config(server.url("/rows"), RestApiAuthMode::bearerToken, "Login"),
         "Exception: REST API returned HTTP 401 (Unauthorized)", 1}, // a wrong credential
        {config("ftp://127.0.0.1/rows"), "FormatException: REST API URL must use http or https.", 0},
        {config("{{vHost}}/rows"), "FormatException: Invalid REST API URL: {{vHost}}/rows", 0},
        {config("   "), "Exception: REST API URL is required.", 0},
        {config(server.url("/rows"), RestApiAuthMode::bearerToken, "  "),
         "Bad state: Authentication requires a saved secret. Choose one in Secrets Manager.", 0},
        {config(server.url("/rows"), RestApiAuthMode::bearerToken, "Nobody"), "Bad state: Secret not found: Nobody", 0},
        {config(server.url("/rows"), RestApiAuthMode::basicAuth, "NoUser"),
         "Bad state: Basic authentication requires a saved secret with a username and password. Edit the secret "
         "in Secrets Manager and set both fields.",
         0},
        {config(server.url("/rows"), RestApiAuthMode::basicAuth, "NoPassword"),
         "Bad state: Basic authentication requires a saved secret with a password. Edit the secret in Secrets "
         "Manager.",
         0},
        // A credential never travels over plain http beyond this computer.
        {config("http://example.invalid/rows", RestApiAuthMode::bearerToken, "Token"),
         "FormatException: REST API credentials are sent only over https (plain http only to this computer). Use "
         "an https address.",
         0},
        // Header injection: a line break in the secret, a header name that is no token.
        {config(server.url("/rows"), RestApiAuthMode::bearerToken, "Split"),
         "Bad state: The saved secret holds a line break, which an HTTP header cannot carry. Edit the secret in "
         "Secrets Manager.",
         0},
    };
    size_t before = server.requests().size();
    for (const auto &c : cases) {
        // Only the slow answer meets the short deadline; the others arrive in time on a loaded machine too.
        const int deadlineMs = c.rest.url.endsWith("/slow") ? 300 : 10000;
        EXPECT_EQ(failureOf([&] { run(c.rest, deadlineMs); }), c.message) << c.rest.url.toStdString();
        EXPECT_EQ(server.requests().size() - before, static_cast<size_t>(c.requests)) << c.message;
        before = server.requests().size();
    }
    RestApiImportConfig badName = config(server.url("/rows"), RestApiAuthMode::apiKeyHeader, "Token");
    badName.apiKeyHeaderName = "X-Key\r\nHost: evil";
    EXPECT_EQ(failureOf([&] { run(badName); }),
              "FormatException: REST API header name is not valid: X-Key\r\nHost: evil");
    RestApiImportConfig noColumns = config(server.url("/rows"));
    noColumns.columns = {};
    EXPECT_EQ(failureOf([&] { run(noColumns); }), "Exception: REST API import has no columns configured.");
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(rows("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'Api'"), QStringList{"0"});
    // Authentication failures end the fetch before anything is logged.
    EXPECT_EQ(rows("SELECT count(*) FROM kto_meta.command_log WHERE command_text LIKE '%Nobody%' OR "
                   "command_text LIKE '%NoUser%'"),
              QStringList{"0"});
}

TEST_F(RestApiImportTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
    LoopbackHttpServer other;
    other.get("/rows",
              [](const httplib::Request &, httplib::Response &r) { r.set_content(kRows, "application/json"); });
    server.get("/away", [&](const httplib::Request &, httplib::Response &r) {
        r.set_redirect(other.url("/rows").toStdString(), 302);
    });
    server.get("/here", [](const httplib::Request &, httplib::Response &r) { r.set_redirect("/rows", 302); });

    EXPECT_EQ(run(config(server.url("/here"), RestApiAuthMode::bearerToken, "Token")), 2);
    EXPECT_EQ(server.requests().back().headers.find("Authorization")->second, "Bearer tok-S3CRET-1");

    // The refusal says where the redirect leads and why it was not followed.
    EXPECT_EQ(failureOf([&] { run(config(server.url("/away"), RestApiAuthMode::bearerToken, "Token")); }),
              ("Exception: REST API returned HTTP 302 (Found), a redirect to " + other.url("/rows") +
               ", which was not followed: it leads away from the configured address's scheme, host and port, the "
               "only ones the request's credential is sent to. Configure the address it redirects to if that is the "
               "API's.")
                  .toStdString());
    EXPECT_TRUE(other.requests().empty()); // the second port never saw the request, nor its Authorization
}

TEST_F(RestApiImportTest, RequestFailuresNameTheConfiguredAddressNotTheResolvedOne) {
    // The host comes from a variable; the network layer's text would name the expanded host.
    RestApiImportOptions options;
    options.timeoutMs = 20'000;
    options.resolveVariable = [](const QString &placeholder) {
        return placeholder == "{{vHost}}" ? QString("internal-S3CRET.invalid") : placeholder;
    };
    const std::string failure =
        failureOf([&] { importRestApiConfigToDuckDb(manager, config("http://{{vHost}}/rows?x=1"), options); });
    EXPECT_EQ(failure.find("S3CRET"), std::string::npos) << failure;
    EXPECT_EQ(failure, "Exception: REST API request failed: Host {{vHost}} not found");
}

// A decimal comma is no thousands separator: "1,5" and "1.234,56" are left empty and counted, not read as 15 and
// 1.23456.
TEST_F(RestApiImportTest, ADecimalCommaIsLeftEmptyAndCounted) {
    server.get("/amounts", [](const httplib::Request &, httplib::Response &r) {
        r.set_content(R"({"data":[{"id":"1","name":"1,5"},{"id":"2","name":"1.234,56"},{"id":"3","name":"1,234.5"}]})",
                      "application/json");
    });
    RestApiImportConfig c = config(server.url("/amounts"));
    c.columns = ImportColumnLists::withDefaults({"id", "name"}, {"string", "numeric"});
    qint64 unread = -1;
    RestApiImportOptions options;
    options.unreadValues = &unread;
    EXPECT_EQ(importRestApiConfigToDuckDb(manager, c, options), 3);
    EXPECT_EQ(unread, 2);
    EXPECT_EQ(rows("SELECT name::VARCHAR FROM Api ORDER BY id"), (QStringList{"NULL", "NULL", "1234.50"}));
}

TEST_F(RestApiImportTest, AUtf8AnswerLoadsTheTextItHoldsAndItsDumpCountsItsCharacters) {
    // A byte-order mark, characters of two to four bytes, and an answer longer than the dump shows.
    const std::string name = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // e acute, euro sign, a face: 4 UTF-16 units
    std::string longBody = "\xEF\xBB\xBF{\"data\": [";
    for (int i = 0; i < 400; ++i)
        longBody += (i ? ", " : "") + std::string(R"({"id": )") + std::to_string(i) + R"(, "name": ")" + name + "\"}";
    longBody += "]}";
    const QString decoded = QString::fromUtf8(longBody); // without the mark
    server.get("/long", [&](const httplib::Request &, httplib::Response &r) {
        r.set_content(longBody, "application/json; charset=UTF-8");
    });
    server.get("/invalid", [](const httplib::Request &, httplib::Response &r) {
        r.set_content("{\"data\": [{\"id\": 1, \"name\": \"\xC3\x28\"}]}", "application/json");
    });
    server.get("/blank", [](const httplib::Request &, httplib::Response &r) {
        r.set_content(" \r\n\t\xC2\xA0 ", "application/json"); // a no-break space is blank too
    });
    EXPECT_EQ(run(config(server.url("/long"))), 400);
    EXPECT_EQ(rows("SELECT count(*), min(name) = max(name), min(name) FROM Api"),
              QStringList{"400|true|" + QString::fromStdString(name)});
    const QStringList dumps = rows("SELECT command_text FROM kto_meta.command_log WHERE command_text LIKE "
                                   "'-- DEBUG: REST API HTTP response%' ORDER BY rowid");
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_EQ(dumps.first().toStdString(), QString("-- DEBUG: REST API HTTP response (temporary)\nHTTP 200 OK\n"
                                                   "Content-Type: application/json; charset=UTF-8\n"
                                                   "Body length: " +
                                                   QString::number(decoded.size()) + " chars\nBody preview:\n" +
                                                   decoded.left(2000) + "\n\u2026 (truncated)")
                                               .toStdString());
    EXPECT_EQ(failureOf([&] { run(config(server.url("/invalid"))); }),
              "FormatException: REST API response is not valid utf-8 text.");
    EXPECT_EQ(failureOf([&] { run(config(server.url("/blank"))); }),
              "Exception: REST API returned an empty response body.");
}

TEST_F(RestApiImportTest, TheStandardRegistryRunsARestImportTask) {
    RestApiImportConfig rest = config(server.url("/rows"));
    ImportRequest request{.kind = "REST_API",
                          .tableName = "FromFlow",
                          .configuration = rest.toCommandPayloadJsonString(),
                          .source = "Visual Flow"};
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).rowCount, 2);
    EXPECT_EQ(rows("SELECT name FROM FromFlow"), (QStringList{"a", "b"}));
    EXPECT_EQ(rows("SELECT created_source FROM kto_meta.table_metadata WHERE table_name = 'FromFlow'"),
              QStringList{"Visual Flow"});
}

TEST(RestApiClientDumps, MaskCredentialsAndCutLongBodies) {
    const RestApiHeaders headers{{"X-Trace", "t1"},
                                 {"Authorization", "Bearer abc"},
                                 {"X-API-Key", "k"},
                                 {"Accept", "application/json"},
                                 {"My-Header", "secret-value"}};
    EXPECT_EQ(RestApiClient::formatSafeHttpRequestDump(headers, "https://h/{{SECRET.Api.Token}}", QString("My-Header")),
              "-- DEBUG: REST API HTTP request (secrets/placeholders not expanded)\n"
              "GET https://h/{{SECRET.Api.Token}}\n"
              "Accept: application/json\nAuthorization: ********\nMy-Header: ********\nX-API-Key: ********\n"
              "X-Trace: t1");
    EXPECT_TRUE(RestApiClient::formatSafeHttpRequestDump({}, "u", std::nullopt).endsWith("GET u\n(no headers)"));
    RestApiHttpResponse response{200, " OK ", std::nullopt, QString(2001, 'x')};
    EXPECT_EQ(RestApiClient::formatHttpResponseDump(response),
              "-- DEBUG: REST API HTTP response (temporary)\nHTTP 200 OK\nContent-Type: (none)\n"
              "Body length: 2001 chars\nBody preview:\n" +
                  QString(2000, 'x') + "\n\u2026 (truncated)");
    for (const char *host : {"localhost", "127.0.0.1", "127.8.0.1", "[::1]", "api.localhost"})
        EXPECT_TRUE(RestApiClient::isLoopbackHost(host)) << host;
    for (const char *host : {"example.org", "10.0.0.1", "localhost.example.org"})
        EXPECT_FALSE(RestApiClient::isLoopbackHost(host)) << host;
}

} // namespace
