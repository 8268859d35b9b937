/*
 * Holds the steps around a request to a model service: checking the address, building the request
 * and its messages, and turning the outcome into answer text or an error. Faults in the address
 * are thrown as AiServiceError before anything is sent. Faults in an answer are thrown as
 * ProviderFailure, which readOutcome turns into a response error when the plan's reader lets it
 * through.
 */
#include "ai/ai_provider_plan.h"

#include "platform/credential_redaction.h"

#include <QHostAddress>

namespace kto::ai_provider {

namespace {

AiServiceError responseError(const QString &message) {
    return {AiServiceError::Kind::response, QStringLiteral("Failed to get AI response: Exception: ") + message};
}

// Judges the text alone, with no name lookup: "localhost", names ending in ".localhost" and
// literal loopback addresses count, while another name that resolves to this computer does not.
bool isLoopbackHost(const QString &host) {
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    return address.setAddress(lower) && address.isLoopback();
}

bool isConnectionFailure(QNetworkReply::NetworkError error, bool timeoutCounts) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return true;
    // A time-out reported by the network layer counts as a failed connection only if the plan says
    // so; the call's own timer is handled earlier, in readOutcome.
    case QNetworkReply::TimeoutError: return timeoutCounts;
    default: return false;
    }
}

bool isProtocolFailure(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

} // namespace

AiServiceError configurationError(const QString &message) { return {AiServiceError::Kind::configuration, message}; }

// Whole seconds are written without a fraction: 30000 gives "30" and 1500 gives "1.5".
QString secondsText(int ms) { return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0); }

QUrl serviceUrl(const QString &base, const QString &path, bool carriesKey) {
    QString root = base.trimmed();
    // Trailing slashes go so that the path can bring its own: a base ending in "/v1//" joined with
    // "/chat" ends in "/v1/chat".
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QUrl url(root + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw configurationError(QStringLiteral("The service address is not a valid http or https address: ") + base);
    // Plain http to another computer is refused only when a key would travel with it; a request
    // without a key may use it.
    if (carriesKey && scheme == QLatin1String("http") && !isLoopbackHost(url.host()))
        throw configurationError(QStringLiteral("API keys are sent only over https (plain http only to this "
                                                "computer). Check the service address in AI Settings: ") +
                                 base);
    return url;
}

QString ollamaBase(const ChatSettings &settings) {
    const QString base = settings.ollamaBaseUrl.value_or(QString()).trimmed();
    return base.isEmpty() ? defaultOllamaServerUrl() : base;
}

QNetworkRequest networkRequest(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers) {
    QNetworkRequest request(url);
    // A key must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

void registerKey(const ChatSettings &settings) {
    constexpr qsizetype kShortestMaskedKey = 8;
    if (settings.apiKey && settings.apiKey->size() >= kShortestMaskedKey)
        SecretValueRegistry::registerValue(*settings.apiKey);
}

// The order is the system prompt, the kept history, then the new message. A history role other
// than assistant or system is sent as "user".
Json roleMessages(const std::optional<QString> &prompt, const QList<ChatMessage> &kept, const QString &message) {
    Json messages = Json::array();
    if (prompt)
        messages.push_back(Json{{"role", "system"}, {"content", toStd(*prompt)}});
    for (const ChatMessage &entry : kept) {
        const char *role = entry.role == ChatMessageRole::assistant ? "assistant"
                           : entry.role == ChatMessageRole::system  ? "system"
                                                                    : "user";
        messages.push_back(Json{{"role", role}, {"content", toStd(entry.content)}});
    }
    messages.push_back(Json{{"role", "user"}, {"content", toStd(message)}});
    return messages;
}

QList<ChatMessage> keptHistory(const QList<ChatMessage> &history, const ChatSettings &settings,
                               const std::optional<QString> &prompt, const QString &message) {
    // Room is set aside for all that is sent or received besides the history: 200 tokens of
    // prompt, 50 of message and 1000 of answer reserve 1250.
    const int reserved =
        estimateTokenCount(prompt.value_or(QString())) + estimateTokenCount(message) + settings.maxResponseTokens;
    return AIService::limitConversationToContext(history, settings, reserved);
}

Json decodeObject(const QByteArray &body) {
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value and must
    // be tested for.
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded())
        throw ProviderFailure{QStringLiteral("The answer is not JSON: ") + QString::fromUtf8(body.left(200))};
    if (!json.is_object())
        throw ProviderFailure{QStringLiteral("The answer is not a JSON object.")};
    return json;
}

// A missing key, a JSON null and a parent that is no object all give nullptr, so lookups can be
// nested without type checks. The pointer refers into `object` and is valid only while that lives
// unchanged.
const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

Json parsedOrNull(const QByteArray &body) {
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return json.is_discarded() ? Json(nullptr) : json;
}

QString retryHint(const HttpOutcome &outcome, const Json &body) {
    if (outcome.status != 429)
        return {};
    QString seconds = QString::fromLatin1(outcome.retryAfter).trimmed();
    // The header wins, and the body is searched only without one. There "30s" becomes "30", and if
    // several details carry a delay the last one counts.
    if (seconds.isEmpty())
        if (const Json *error = member(body, "error"))
            if (const Json *details = member(*error, "details"); details && details->is_array())
                for (const Json &detail : *details)
                    if (const Json *delay = member(detail, "retryDelay"); delay && delay->is_string())
                        seconds = fromStd(delay->get<std::string>()).remove(QLatin1Char('s'));
    if (seconds.isEmpty())
        return QStringLiteral(" Too many requests: wait a moment before asking again.");
    return QStringLiteral(" Retry after %1 seconds.").arg(seconds);
}

std::variant<QString, AiServiceError> readOutcome(const ProviderPlan &plan, const HttpOutcome &outcome) {
    // Cancel and time-out are tested first because both abort the reply, and the network error
    // this leaves would otherwise be reported as the cause.
    if (outcome.cancelled)
        return AiServiceError{AiServiceError::Kind::cancelled, QStringLiteral("Request cancelled.")};
    if (outcome.timedOut)
        return responseError(plan.timeoutMessage);
    if (!outcome.answered) {
        if (isConnectionFailure(outcome.error, plan.networkTimeoutIsConnection))
            return AiServiceError{AiServiceError::Kind::connection, plan.connectionMessage};
        if (isProtocolFailure(outcome.error))
            return AiServiceError{AiServiceError::Kind::http, QStringLiteral("HTTP error: ") + outcome.errorString};
        return responseError(outcome.errorString);
    }
    try {
        // The reader gets answers of any HTTP status, since none is filtered out here; telling an
        // error status from a success is its task.
        return plan.read(outcome);
    } catch (const ProviderFailure &failure) {
        return responseError(failure.message);
    } catch (const std::exception &error) {
        return responseError(QString::fromUtf8(error.what()));
    }
}

} // namespace kto::ai_provider
