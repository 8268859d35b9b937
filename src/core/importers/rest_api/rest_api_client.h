#pragma once

#include "importers/rest_api/rest_api_import_config.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QUrl;

namespace kto {

class DuckDbManager;
class ImportProgress;
class SecretResolver;

// Request headers by name, in ascending order of the names.
using RestApiHeaders = QList<std::pair<QString, QString>>;

struct RestApiHttpResponse {
    int statusCode = 0;
    QString reasonPhrase;
    std::optional<QString> contentType;
    QString body; // decoded by the response's charset
    // When `body` holds only the start of a long answer: the whole answer's length in characters.
    std::optional<qsizetype> bodyLength = std::nullopt;
};

// The one request of a REST API import: an authenticated GET whose answer is returned as text. No paging
// and no retries. The credential comes from a stored secret at the moment of the request and never
// reaches a log, a dump or a message; it is sent only to the configured origin (redirects elsewhere are
// not followed) and over plain http only to this computer. TLS certificates are verified.
class RestApiClient {
public:
    explicit RestApiClient(SecretResolver &resolver);

    // The whole request must finish within this time (90 seconds).
    void setTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }
    // Polled while the request waits; true aborts it as cancelled.
    void setShouldStop(std::function<bool()> shouldStop) { shouldStop_ = std::move(shouldStop); }
    // Resolves the variable placeholders (each given whole); none uses the project's task variables.
    void setVariableResolver(std::function<QString(const QString &)> resolve) { resolveVariable_ = std::move(resolve); }

    // Throws ScriptFailure: plain for request, status and placeholder failures, state for authentication,
    // format for the address.
    QString fetchJsonBody(DuckDbManager &manager, const RestApiImportConfig &config);
    // The same body as UTF-8 bytes, for the loader.
    QByteArray fetchJsonBodyUtf8(DuckDbManager &manager, const RestApiImportConfig &config);

    static QString formatSafeHttpRequestDump(const RestApiHeaders &headers, const QString &configuredUrl,
                                             const std::optional<QString> &authHeaderName);
    static QString formatHttpResponseDump(const RestApiHttpResponse &response);

    // The headers of the configured authentication; the name of the header carrying the secret, if any.
    RestApiHeaders buildHeaders(DuckDbManager &manager, const RestApiImportConfig &config,
                                const QString &resolvedHeaderName, std::optional<QString> *authHeaderName = nullptr);
    // Throws a format ScriptFailure naming the configured address.
    static QUrl parseUrl(const QString &resolvedUrl, const QString &configuredUrl);
    // A header name as HTTP allows it (a token).
    static bool isHeaderToken(const QString &name);
    // localhost, 127.0.0.0/8, ::1.
    static bool isLoopbackHost(const QString &host);

private:
    QString resolvePlaceholders(DuckDbManager &manager, const QString &text) const;

    SecretResolver &resolver_;
    int timeoutMs_ = 90'000;
    std::function<bool()> shouldStop_;
    std::function<QString(const QString &)> resolveVariable_;
};

// Runs a saved REST API import: one request, the records at the configured path streamed into the table
// (see importJsonDocumentToDuckDb), then the table metadata and, when asked, the command-log row.
struct RestApiImportOptions {
    QString logSource = QStringLiteral("rest_api_import");
    bool writeCommandLog = true;
    std::optional<QString> flowId = std::nullopt;
    std::function<QString(const QString &)> resolveVariable = {};
    std::function<bool()> shouldStop = {};
    int timeoutMs = 90'000;
    // When given, receives how many non-blank values did not read in their column's type and were left empty.
    qint64 *unreadValues = nullptr;
    // Where the import says its step ("Fetching the data", "Reading the data", "Saving the table").
    std::shared_ptr<ImportProgress> progress = {};
};
qint64 importRestApiConfigToDuckDb(DuckDbManager &manager, const RestApiImportConfig &config,
                                   const RestApiImportOptions &options = {});

} // namespace kto
