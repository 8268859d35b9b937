#include "importers/rest_api/rest_api_client.h"

#include "importers/import_progress.h"

#include "importers/import_creation_record.h"
#include "importers/json/json_row_loader.h"
#include "importers/import_kto_commands.h"
#include "importers/import_log_entry.h"
#include "interpreter/script_failure.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_resolver.h"
#include "secrets/secrets_repository.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <bit>
#include <cstring>

namespace kto {

namespace {

const QString kNeedsSecret = QStringLiteral("Authentication requires a saved secret. Choose one in Secrets Manager.");
const QString kCannotDecrypt = QStringLiteral(
    "This secret cannot be decrypted with this user's key. Please re-enter the password/token in Secrets Manager.");
constexpr qsizetype kDumpBodyLimit = 2000;

ScriptFailure stateFailure(const QString &message) { return {ScriptFailure::Kind::state, message}; }

QString trimmedEnd(QString text) {
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

bool isSecretHeaderName(const QString &name) {
    const QString lower = name.toLower();
    return lower == QLatin1String("authorization") || lower.contains(QLatin1String("api")) ||
           lower.contains(QLatin1String("key")) || lower.contains(QLatin1String("token")) ||
           lower.contains(QLatin1String("secret"));
}

void setHeader(RestApiHeaders &headers, const QString &name, const QString &value) {
    for (auto &header : headers)
        if (header.first == name) {
            header.second = value;
            return;
        }
    headers.append({name, value});
    std::sort(headers.begin(), headers.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
}

// A value carrying a line break would start a header of its own.
void requireSingleLine(const QString &value) {
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(u'\0')))
        throw stateFailure(QStringLiteral("The saved secret holds a line break, which an HTTP header cannot carry. "
                                          "Edit the secret in Secrets Manager."));
}

// Obtains a secret's parts, with the failures worded for the import screens.
template <typename Obtain>
auto obtainSecret(Obtain &&obtain) -> decltype(obtain()) {
    try {
        return obtain();
    } catch (const SecretDecryptionException &) {
        throw stateFailure(kCannotDecrypt);
    } catch (const WindowsException &error) {
        if (error.kind() == WindowsException::Kind::cannotDecrypt)
            throw stateFailure(kCannotDecrypt);
        throw;
    } catch (const SecretFormatException &) {
        throw stateFailure(kCannotDecrypt);
    } catch (const SecretsStateError &error) {
        throw stateFailure(error.message());
    }
}

bool holdsSecretPlaceholder(const QString &text) {
    static const QRegularExpression placeholder(QStringLiteral(R"(\{\{([^{}]*)\}\})"));
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        if (SecretPlaceholderResolver::tryParse(it.next().captured(1)))
            return true;
    return false;
}

QString charsetOf(const QString &contentType) {
    static const QRegularExpression charset(QStringLiteral(R"(charset\s*=\s*"?([^";\s]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charset.match(contentType);
    return match.hasMatch() ? match.captured(1) : QString();
}

bool isJsonContentType(const QString &contentType) {
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mime == QLatin1String("application/json") || mime.endsWith(QLatin1String("+json")) ||
           mime == QLatin1String("text/json");
}

// The charset a body is read in, by its Content-Type: UTF-8 for JSON without one; empty for Latin-1.
QString bodyCharset(const std::optional<QString> &contentType) {
    const QString type = contentType.value_or(QString());
    const QString charset = charsetOf(type);
    return charset.isEmpty() && isJsonContentType(type) ? QStringLiteral("utf-8") : charset;
}

bool isUtf8Charset(const QString &charset) {
    return !charset.isEmpty() &&
           QStringConverter::encodingForName(charset.toLatin1().constData()) == QStringConverter::Utf8;
}

QString invalidCharsetMessage(const QString &charset) {
    return QStringLiteral("REST API response is not valid ") + charset + QStringLiteral(" text.");
}

// The body as text by its charset, Latin-1 without one.
QString decodeBody(const QByteArray &bytes, const QString &charset) {
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            QString text = decoder(bytes);
            if (decoder.hasError())
                throw formatFailure(invalidCharsetMessage(charset));
            return text;
        }
    }
    return QString::fromLatin1(bytes);
}

// The length of valid UTF-8 in UTF-16 units, as QString counts it: a unit a byte but for the continuation bytes
// (10xxxxxx), and one more for the lead byte of each character past U+FFFF (11110xxx). Eight bytes are counted at a
// time, each byte's top bits moved together by shifts within the byte.
qsizetype utf16Length(QByteArrayView utf8) {
    constexpr quint64 kTops = 0x8080808080808080ULL;
    const char *p = utf8.data();
    const qsizetype whole = utf8.size() / 8 * 8;
    qsizetype units = utf8.size();
    for (qsizetype i = 0; i < whole; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, sizeof w);
        units -= std::popcount(w & ~(w << 1) & kTops);
        units += std::popcount(w & (w << 1) & (w << 2) & (w << 3) & kTops);
    }
    for (qsizetype i = whole; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        units += ((byte & 0xC0) == 0x80 ? -1 : 0) + (byte >= 0xF0 ? 1 : 0);
    }
    return units;
}

// The first characters of valid UTF-8: more than the dump's preview shows, so it is cut where the whole would be.
QString utf8Start(QByteArrayView utf8) {
    qsizetype end = std::min<qsizetype>(utf8.size(), (kDumpBodyLimit + 2) * 4);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.first(end));
}

// Whether valid UTF-8 is blank as QString::trimmed sees it; only a text starting with a non-ASCII character after
// its ASCII blanks is decoded to tell.
bool isBlankUtf8(const QByteArray &utf8) {
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const auto first = std::find_if_not(utf8.begin(), utf8.end(), blank);
    if (first == utf8.end())
        return true;
    if (static_cast<unsigned char>(*first) < 0x80)
        return false;
    return QString::fromUtf8(utf8).trimmed().isEmpty();
}

// The host as the configured address writes it (placeholders unexpanded), for messages.
QString configuredHost(const QString &configuredUrl) {
    static const QRegularExpression authority(
        QStringLiteral(R"(^\s*[A-Za-z][A-Za-z0-9+.-]*://(?:[^/?#@]*@)?([^/?#]*))"));
    const QRegularExpressionMatch match = authority.match(configuredUrl);
    if (!match.hasMatch())
        return configuredUrl.trimmed();
    QString host = match.captured(1);
    static const QRegularExpression port(QStringLiteral(R"(:\d*$)"));
    if (!host.startsWith(QLatin1Char('[')) || host.endsWith(QLatin1Char(']')))
        host.remove(port);
    return host;
}

// The network layer's texts name the address it was given, which may carry expanded variables or secrets;
// a message names the configured address instead.
QString withConfiguredAddress(QString text, const QUrl &resolved, const QString &configuredUrl) {
    const QString configured = configuredUrl.trimmed();
    for (const QString &form : {resolved.toString(QUrl::FullyEncoded), resolved.toString(), resolved.toDisplayString()})
        if (!form.isEmpty() && form != configured)
            text.replace(form, configured);
    const QString host = resolved.host();
    const QString shownHost = configuredHost(configured);
    if (!host.isEmpty() && host.compare(shownHost, Qt::CaseInsensitive) != 0)
        text.replace(host, shownHost, Qt::CaseInsensitive);
    return text;
}

// The dump names the address as configured, where a key may be typed into the query.
void writeDebugRow(DuckDbManager &manager, const QString &dump) {
    printLine(redactSecrets(dump));
    SqlLogger *logger = manager.sqlLogger();
    if (!logger || !manager.isOpen())
        return;
    try {
        logger->logRestApiHttpDebug(dump);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: Failed to log the REST API HTTP debug dump: ") +
                  QString::fromUtf8(error.what()));
    }
}

} // namespace

RestApiClient::RestApiClient(SecretResolver &resolver) : resolver_(resolver) {}

bool RestApiClient::isHeaderToken(const QString &name) {
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]+$"));
    return token.match(name).hasMatch();
}

bool RestApiClient::isLoopbackHost(const QString &host) {
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    return address.setAddress(lower.startsWith(QLatin1Char('[')) ? lower.mid(1, lower.size() - 2) : lower) &&
           address.isLoopback();
}

QString RestApiClient::resolvePlaceholders(DuckDbManager &manager, const QString &text) const {
    try {
        return resolveVariable_ ? ImportPlaceholderResolver::resolve(text, manager, resolveVariable_)
                                : ImportPlaceholderResolver::resolve(text, manager);
    } catch (const SecretPlaceholderResolutionException &error) {
        throw plainFailure(error.message);
    } catch (const TaskVariableResolutionException &error) {
        throw plainFailure(QString::fromUtf8(error.what()));
    }
}

RestApiHeaders RestApiClient::buildHeaders(DuckDbManager &manager, const RestApiImportConfig &config,
                                           const QString &resolvedHeaderName, std::optional<QString> *authHeaderName) {
    RestApiHeaders headers{{QStringLiteral("Accept"), QStringLiteral("application/json")}};
    if (config.authMode == RestApiAuthMode::none)
        return headers;
    const QString secretName = config.secretName.value_or(QString()).trimmed();
    if (secretName.isEmpty())
        throw stateFailure(kNeedsSecret);
    if (config.authMode == RestApiAuthMode::basicAuth) {
        const ResolvedSecret secret = obtainSecret([&] { return resolver_.resolveByName(manager, secretName); });
        const QString user = secret.username.value_or(QString()).trimmed();
        if (user.isEmpty())
            throw stateFailure(QStringLiteral("Basic authentication requires a saved secret with a username and "
                                              "password. Edit the secret in Secrets Manager and set both fields."));
        if (secret.value.isEmpty())
            throw stateFailure(QStringLiteral(
                "Basic authentication requires a saved secret with a password. Edit the secret in Secrets Manager."));
        const QString value = QStringLiteral("Basic ") +
                              QString::fromLatin1((user + QLatin1Char(':') + secret.value).toUtf8().toBase64());
        setHeader(headers, QStringLiteral("Authorization"), value);
        if (authHeaderName)
            *authHeaderName = QStringLiteral("Authorization");
        return headers;
    }
    const QString value = obtainSecret([&] { return resolver_.resolvePasswordForConnection(manager, secretName); });
    requireSingleLine(value);
    QString name = QStringLiteral("Authorization");
    QString headerValue = QStringLiteral("Bearer ") + value;
    if (config.authMode == RestApiAuthMode::apiKeyHeader) {
        name = resolvedHeaderName.trimmed().isEmpty() ? QStringLiteral("X-API-Key") : resolvedHeaderName.trimmed();
        headerValue = value;
        if (!isHeaderToken(name))
            throw formatFailure(QStringLiteral("REST API header name is not valid: ") +
                                config.apiKeyHeaderName.trimmed());
    }
    setHeader(headers, name, headerValue);
    if (authHeaderName)
        *authHeaderName = name;
    return headers;
}

QUrl RestApiClient::parseUrl(const QString &resolvedUrl, const QString &configuredUrl) {
    const QString trimmed = resolvedUrl.trimmed();
    if (trimmed.isEmpty())
        throw formatFailure(QStringLiteral("REST API URL is required."));
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw formatFailure(QStringLiteral("Invalid REST API URL: ") + configuredUrl);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw formatFailure(QStringLiteral("REST API URL must use http or https."));
    return url;
}

QString RestApiClient::formatSafeHttpRequestDump(const RestApiHeaders &headers, const QString &configuredUrl,
                                                 const std::optional<QString> &authHeaderName) {
    QStringList lines{QStringLiteral("-- DEBUG: REST API HTTP request (secrets/placeholders not expanded)"),
                      QStringLiteral("GET ") + configuredUrl};
    RestApiHeaders sorted = headers;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[name, value] : sorted) {
        const bool secret = (authHeaderName && name == *authHeaderName) || isSecretHeaderName(name);
        lines.append(name + QStringLiteral(": ") + (secret ? QStringLiteral("********") : value));
    }
    if (sorted.isEmpty())
        lines.append(QStringLiteral("(no headers)"));
    return trimmedEnd(lines.join(QLatin1Char('\n')));
}

QString RestApiClient::formatHttpResponseDump(const RestApiHttpResponse &response) {
    const qsizetype length = response.bodyLength.value_or(response.body.size());
    QString preview = response.body;
    if (length > kDumpBodyLimit)
        preview = preview.left(kDumpBodyLimit) + QStringLiteral("\n\u2026 (truncated)");
    const QStringList lines{
        QStringLiteral("-- DEBUG: REST API HTTP response (temporary)"),
        QStringLiteral("HTTP %1 %2").arg(response.statusCode).arg(response.reasonPhrase.trimmed()),
        QStringLiteral("Content-Type: ") + response.contentType.value_or(QStringLiteral("(none)")),
        QStringLiteral("Body length: %1 chars").arg(length),
        QStringLiteral("Body preview:"),
        preview,
    };
    return trimmedEnd(lines.join(QLatin1Char('\n')));
}

QByteArray RestApiClient::fetchJsonBodyUtf8(DuckDbManager &manager, const RestApiImportConfig &config) {
    const QString resolvedUrl = resolvePlaceholders(manager, config.url);
    const QString resolvedHeaderName = resolvePlaceholders(manager, config.apiKeyHeaderName);
    std::optional<QString> authHeaderName;
    const RestApiHeaders headers = buildHeaders(manager, config, resolvedHeaderName, &authHeaderName);
    writeDebugRow(manager, formatSafeHttpRequestDump(headers, config.url, authHeaderName));
    const QUrl url = parseUrl(resolvedUrl, config.url);
    const bool carriesCredential = authHeaderName.has_value() || holdsSecretPlaceholder(config.url) ||
                                   holdsSecretPlaceholder(config.apiKeyHeaderName);
    if (carriesCredential && url.scheme().toLower() == QLatin1String("http") && !isLoopbackHost(url.host()))
        throw formatFailure(QStringLiteral("REST API credentials are sent only over https (plain http only to this "
                                           "computer). Use an https address."));

    QNetworkRequest request(url);
    // Redirects are followed only within the origin, so the credential never travels elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toLatin1(), value.toUtf8());
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    bool timedOut = false, stopped = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (shouldStop_ && shouldStop_()) {
            stopped = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs_);
    poll.start(100);
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();
    poll.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    const QString errorText = reply->errorString();
    const bool answered = status.isValid() && !timedOut && !stopped;
    RestApiHttpResponse response;
    QString redirectTarget;
    if (answered) {
        redirectTarget = QString::fromUtf8(reply->rawHeader("Location")).trimmed();
        response.statusCode = status.toInt();
        response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        const QByteArray type = reply->rawHeader("Content-Type");
        if (!type.isEmpty())
            response.contentType = QString::fromLatin1(type);
    }
    reply->deleteLater();
    if (stopped)
        throw plainFailure(QStringLiteral("Query cancelled by user."));
    if (timedOut)
        throw plainFailure(
            QStringLiteral("REST API request failed: ") +
            redactSecrets(QStringLiteral("no complete answer within %1 seconds").arg(timeoutMs_ / 1000.0)));
    if (!answered)
        throw plainFailure(QStringLiteral("REST API request failed: ") +
                           redactSecrets(withConfiguredAddress(errorText, url, config.url)));
    const bool success = response.statusCode >= 200 && response.statusCode <= 299;
    const QString charset = bodyCharset(response.contentType);
    // A UTF-8 answer goes on to the load as its bytes, checked but not decoded: turning a large answer into text
    // and back took longer than loading it. The decoder drops a byte-order mark, and so is it dropped here.
    const bool keptAsBytes = success && isUtf8Charset(charset);
    QByteArray utf8;
    if (keptAsBytes) {
        utf8 = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
        if (!utf8.isValidUtf8())
            throw formatFailure(invalidCharsetMessage(charset));
        response.body = utf8Start(utf8);
        response.bodyLength = utf16Length(utf8);
    } else {
        // A failed status shows its body only in the dump, decoded as well as it can be.
        try {
            response.body = decodeBody(bytes, charset);
        } catch (const ScriptFailure &) {
            if (success)
                throw;
            response.body = QString::fromLatin1(bytes);
        }
    }
    writeDebugRow(manager, formatHttpResponseDump(response));
    if (!success && response.statusCode >= 300 && response.statusCode <= 399 && !redirectTarget.isEmpty()) {
        // Only a redirect to another origin ends here: the request carries the API's credential.
        QString target = redactSecrets(url.resolved(QUrl(redirectTarget)).toString(QUrl::RemoveUserInfo));
        if (target.size() > 200)
            target = target.left(200) + QChar(0x2026);
        throw plainFailure(QStringLiteral("REST API returned HTTP %1 (%2), a redirect to %3, which was not followed: "
                                          "it leads away from the configured address's scheme, host and port, the only "
                                          "ones the request's credential is sent to. Configure the address it "
                                          "redirects to if that is the API's.")
                               .arg(response.statusCode)
                               .arg(response.reasonPhrase, target));
    }
    if (!success)
        throw plainFailure(
            QStringLiteral("REST API returned HTTP %1 (%2)").arg(response.statusCode).arg(response.reasonPhrase));
    if (keptAsBytes ? isBlankUtf8(utf8) : response.body.trimmed().isEmpty())
        throw plainFailure(QStringLiteral("REST API returned an empty response body."));
    return keptAsBytes ? utf8 : response.body.toUtf8();
}

QString RestApiClient::fetchJsonBody(DuckDbManager &manager, const RestApiImportConfig &config) {
    return QString::fromUtf8(fetchJsonBodyUtf8(manager, config));
}

namespace {

qint64 loadRestApi(DuckDbManager &manager, const RestApiImportConfig &config, const RestApiImportOptions &options,
                   const QString &command, ImportLogEntry &entry);

} // namespace

qint64 importRestApiConfigToDuckDb(DuckDbManager &manager, const RestApiImportConfig &config,
                                   const RestApiImportOptions &options) {
    if (config.url.trimmed().isEmpty())
        throw plainFailure(QStringLiteral("REST API URL is required."));
    if (config.columns.columnNames.isEmpty())
        throw plainFailure(QStringLiteral("REST API import has no columns configured."));
    const QString command = buildImportRestApiSqlCommand(config);
    ImportLogEntry entry(manager, options.writeCommandLog, options.logSource, command, options.flowId);
    try {
        return loadRestApi(manager, config, options, command, entry);
    } catch (const std::exception &error) {
        entry.failed(error);
        throw;
    }
}

namespace {

qint64 loadRestApi(DuckDbManager &manager, const RestApiImportConfig &config, const RestApiImportOptions &options,
                   const QString &command, ImportLogEntry &entry) {
    SecretResolver resolver;
    RestApiClient client(resolver);
    client.setTimeoutMs(options.timeoutMs);
    client.setShouldStop(options.shouldStop);
    client.setVariableResolver(options.resolveVariable);
    if (options.progress)
        options.progress->begin(QStringLiteral("Fetching the data"), 0, 30);
    const QByteArray body = client.fetchJsonBodyUtf8(manager, config);
    // Its entry is pending before the load, as a statement's is, so a load cut short is said at the next open.
    entry.begin();

    JsonLoadSteps steps;
    steps.writeCommandLog = options.writeCommandLog;
    steps.unreadValues = options.unreadValues;
    steps.shouldStop = options.shouldStop;
    steps.readShare = readShareOnProgress(options.progress, QStringLiteral("Reading the data"), 30);
    // The table's record and its log row go in with the load where they can, each sparing a commit of its own.
    const ImportCreationRecord creation{config.tableName, options.logSource, command, options.flowId};
    steps.recordInLoad = [&](Connection &connection) { return writeImportCreationInLoad(connection, creation); };
    steps.logInLoad = [&](Connection &connection, qint64 rows) {
        return entry.endInLoad(connection,
                               SqlLogger::restApiImportEntry(command, config.tableName, rows, options.logSource));
    };
    steps.loadCommitted = [&] { entry.committed(); };
    steps.tableLoaded = [&] {
        try {
            TableMetadataRegistry::recordCreation(manager, config.tableName, options.logSource,
                                                  buildImportRestApiSqlCommand(config), options.flowId);
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Warning: Failed to record REST API import table metadata: ") +
                      QString::fromUtf8(error.what()));
        }
    };
    JsonStreamMessages messages;
    messages.requireDiscoverableArray = false;
    messages.invalidJsonIsFormatError = true;
    messages.notAnArray = QStringLiteral("REST API records path does not resolve to an array.");
    messages.noRecords = QStringLiteral("REST API returned no rows at the selected path.");
    const qint64 rows = importJsonDocumentToDuckDb(manager, restApiConfigToJsonColumnConfig(config),
                                                   std::string_view(body.constData(), static_cast<size_t>(body.size())),
                                                   messages, steps);
    entry.loaded(SqlLogger::restApiImportEntry(command, config.tableName, rows, options.logSource));
    return rows;
}

} // namespace

} // namespace kto
