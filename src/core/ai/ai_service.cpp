#include "ai/ai_service.h"

#include "platform/console.h"
#include "platform/credential_redaction.h"

#include <QRegularExpression>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <variant>

namespace kto {

namespace {

struct DebugLog {
    QMutex mutex;
    QStringList lines;
    AIService::Timeouts timeouts;
};

DebugLog &shared() {
    static DebugLog log;
    return log;
}

// A provider's failure inside the answer, wrapped as "Failed to get AI response: Exception: ...".
struct ProviderFailure {
    QString message;
};

AiServiceError configurationError(const QString &message) { return {AiServiceError::Kind::configuration, message}; }

AiServiceError responseError(const QString &message) {
    return {AiServiceError::Kind::response, QStringLiteral("Failed to get AI response: Exception: ") + message};
}

QString secondsText(int ms) { return ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0); }

bool isLoopbackHost(const QString &host) {
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    return address.setAddress(lower) && address.isLoopback();
}

// The service address with the path appended; a key travels in the clear only to this computer.
QUrl serviceUrl(const QString &base, const QString &path, bool carriesKey) {
    QString root = base.trimmed();
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    QUrl url(root + path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw configurationError(QStringLiteral("The service address is not a valid http or https address: ") + base);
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

bool hasText(const std::optional<QString> &text, bool trimmed = false) {
    return text && !(trimmed ? text->trimmed() : *text).isEmpty();
}

void writeLog(const QString &console, const QString &detail) {
    printLine(QStringLiteral("AI Service - ") + redactSecrets(console));
    const QString line =
        QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(": ") + redactSecrets(detail);
    QMutexLocker locker(&shared().mutex);
    QStringList &lines = shared().lines;
    lines.append(line);
    while (lines.size() > AIService::kDebugLogLines)
        lines.removeFirst();
}

// Bodies carry the user's question and project: they go to the settings page's log, never to the console.
void logPayload(const QString &label, const QByteArray &payload) {
    const QString text = QString::fromUtf8(payload);
    writeLog(label + QStringLiteral("(%1 characters, not printed)").arg(text.size()), label + text);
}

// From here on every logged or shown text masks the key. A value too short to be a key is left alone:
// masking it would garble every line that happens to hold those letters.
void registerKey(const ChatSettings &settings) {
    constexpr qsizetype kShortestMaskedKey = 8;
    if (settings.apiKey && settings.apiKey->size() >= kShortestMaskedKey)
        SecretValueRegistry::registerValue(*settings.apiKey);
}

Json decodeObject(const QByteArray &body) {
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded())
        throw ProviderFailure{QStringLiteral("The answer is not JSON: ") + QString::fromUtf8(body.left(200))};
    if (!json.is_object())
        throw ProviderFailure{QStringLiteral("The answer is not a JSON object.")};
    return json;
}

const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

struct HttpOutcome {
    bool answered = false; // a status line came back
    int status = 0;
    QByteArray body;
    QString headers;
    QByteArray retryAfter;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;
    bool cancelled = false;
};

class AiHttpCall : public QObject {
public:
    using Done = std::function<void(const HttpOutcome &)>;

    AiHttpCall(QObject *parent, const QNetworkRequest &request, const std::optional<QByteArray> &body, int timeoutMs,
               Done done)
        : QObject(parent), done_(std::move(done)) {
        reply_ = body ? network_.post(request, *body) : network_.get(request);
        connect(reply_, &QNetworkReply::finished, this, [this] { finish(); });
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            timedOut_ = true;
            reply_->abort();
        });
        timer_.start(timeoutMs);
    }
    ~AiHttpCall() override {
        finished_ = true;
        reply_->disconnect(this);
        reply_->abort();
    }

    void cancel() {
        if (finished_)
            return;
        cancelled_ = true;
        reply_->abort();
    }

private:
    void finish() {
        if (finished_)
            return;
        finished_ = true;
        timer_.stop();
        HttpOutcome outcome;
        outcome.timedOut = timedOut_;
        outcome.cancelled = cancelled_;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!timedOut_ && !cancelled_ && status.isValid()) {
            outcome.answered = true;
            outcome.status = status.toInt();
            outcome.body = reply_->readAll();
            QStringList headers;
            for (const auto &[name, value] : reply_->rawHeaderPairs())
                headers.append(QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value));
            outcome.headers = headers.join(QStringLiteral(", "));
            outcome.retryAfter = reply_->rawHeader("Retry-After");
        }
        outcome.error = reply_->error();
        outcome.errorString = reply_->errorString();
        Done done = std::move(done_);
        done(outcome);
    }

    QNetworkAccessManager network_;
    QNetworkReply *reply_ = nullptr;
    QTimer timer_;
    Done done_;
    bool timedOut_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
};

namespace {

// A request as the provider wants it, and how its answer is read.
struct ProviderPlan {
    QString name; // for the log lines
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 0;
    QString timeoutMessage;
    QString connectionMessage;
    bool networkTimeoutIsConnection = false;
    std::function<QString(const HttpOutcome &)> read; // throws ProviderFailure
};

QNetworkRequest networkRequest(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers) {
    QNetworkRequest request(url);
    // A key must never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    return request;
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
    case QNetworkReply::TimeoutError: return timeoutCounts;
    default: return false;
    }
}

bool isProtocolFailure(QNetworkReply::NetworkError error) {
    return error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

// " Retry after N seconds." from the Retry-After header or a Gemini RetryInfo detail; empty without one.
QString retryHint(const HttpOutcome &outcome, const Json &body) {
    if (outcome.status != 429)
        return {};
    QString seconds = QString::fromLatin1(outcome.retryAfter).trimmed();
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

Json parsedOrNull(const QByteArray &body) {
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return json.is_discarded() ? Json(nullptr) : json;
}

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

// The newest messages whose estimates together stay within `budget`; the walk stops at the first that
// does not fit.
QList<ChatMessage> newestWithin(const QList<ChatMessage> &history, int budget) {
    int sum = 0;
    qsizetype first = history.size();
    while (first > 0) {
        sum += estimateTokenCount(history.at(first - 1).content);
        if (sum > budget)
            break;
        --first;
    }
    return history.mid(first);
}

QList<ChatMessage> keptHistory(const QList<ChatMessage> &history, const ChatSettings &settings,
                               const std::optional<QString> &prompt, const QString &message) {
    const int reserved =
        estimateTokenCount(prompt.value_or(QString())) + estimateTokenCount(message) + settings.maxResponseTokens;
    return AIService::limitConversationToContext(history, settings, reserved);
}

ProviderPlan openAiPlan(const QList<ChatMessage> &history, const QString &message, const ChatSettings &settings,
                        const std::optional<QString> &prompt) {
    const QString key = settings.apiKey.value_or(QString());
    if (key.isEmpty())
        throw configurationError(QStringLiteral("API key is required for OpenAI. Please configure it in settings."));
    if (!key.startsWith(AIService::openAiKeyPrefix()))
        throw configurationError(QStringLiteral("Invalid API key format. OpenAI API keys should start with \"%1\".")
                                     .arg(AIService::openAiKeyPrefix()));
    if (key.size() < AIService::kShortestOpenAiKey)
        throw configurationError(QStringLiteral("API key appears to be too short. Please check your key."));
    ProviderPlan plan;
    plan.name = QStringLiteral("OpenAI");
    plan.url = serviceUrl(settings.openAiBaseUrl, QStringLiteral("/v1/chat/completions"), true);
    const QList<ChatMessage> kept = keptHistory(history, settings, prompt, message);
    const Json messages = roleMessages(prompt, kept, message);
    int inputTokens = 0;
    for (const Json &entry : messages)
        inputTokens += estimateTokenCount(fromStd(entry["content"].get<std::string>()));
    AIService::log(QStringLiteral("Token estimate: ~%1 input + %2 max_tokens (history msgs=%3/%4, user msg chars=%5)")
                       .arg(inputTokens)
                       .arg(settings.maxResponseTokens)
                       .arg(kept.size())
                       .arg(history.size())
                       .arg(message.size()));
    Json body = Json::object();
    body["model"] = toStd(settings.model);
    body["messages"] = messages;
    body["temperature"] = AIService::kTemperature;
    body["max_tokens"] = settings.maxResponseTokens;
    plan.body = QByteArray::fromStdString(body.dump());
    AIService::log(QStringLiteral("Making request to OpenAI: ") + plan.url.toString());
    AIService::log(QStringLiteral("API Key: ***"));
    AIService::log(QStringLiteral("Model: ") + settings.model);
    logPayload(QStringLiteral("Request Body: "), plan.body);
    plan.headers = {{"Content-Type", "application/json"}, {"Authorization", ("Bearer " + key).toUtf8()}};
    plan.timeoutMs = AIService::timeouts().openAiMs;
    plan.timeoutMessage =
        QStringLiteral("Request timeout: OpenAI did not respond within %1 seconds.").arg(secondsText(plan.timeoutMs));
    plan.connectionMessage = QStringLiteral("Network error: Please check your internet connection.");
    plan.read = [](const HttpOutcome &outcome) -> QString {
        AIService::log(QStringLiteral("Response Status: %1").arg(outcome.status));
        AIService::log(QStringLiteral("Response Headers: ") + outcome.headers);
        logPayload(QStringLiteral("Response Body: "), outcome.body);
        if (outcome.status == 200) {
            const Json json = decodeObject(outcome.body);
            const Json *choices = member(json, "choices");
            const Json *first = choices && choices->is_array() && !choices->empty() ? &(*choices)[0] : nullptr;
            const Json *reply = first ? member(*first, "message") : nullptr;
            const Json *content = reply ? member(*reply, "content") : nullptr;
            if (!content || !content->is_string())
                throw ProviderFailure{QStringLiteral("The answer holds no text at choices[0].message.content.")};
            const QString answer = fromStd(content->get<std::string>());
            AIService::log(QStringLiteral("Success: Got response with %1 characters").arg(answer.size()));
            return answer.trimmed();
        }
        AIService::log(QStringLiteral("Error: Status %1").arg(outcome.status));
        const Json json = parsedOrNull(outcome.body);
        const Json *error = member(json, "error");
        const auto textOr = [&](const char *key, const QString &fallback, bool &ok) {
            const Json *value = error ? member(*error, key) : nullptr;
            if (!value)
                return fallback;
            ok = ok && value->is_string();
            return value->is_string() ? fromStd(value->get<std::string>()) : fallback;
        };
        bool ok = error && error->is_object();
        const QString text = textOr("message", QStringLiteral("Unknown error"), ok);
        const QString type = textOr("type", QStringLiteral("Unknown type"), ok);
        const QString code = textOr("code", QStringLiteral("No code"), ok);
        if (!ok) {
            AIService::log(QStringLiteral("Failed to parse error response: the body is not an OpenAI error object"));
            throw ProviderFailure{QStringLiteral("API Error (%1): ").arg(outcome.status) +
                                  QString::fromUtf8(outcome.body) + retryHint(outcome, json)};
        }
        AIService::log(QStringLiteral("Error Details: Type=%1, Code=%2, Message=%3").arg(type, code, text));
        throw ProviderFailure{QStringLiteral("API Error (%1): %2").arg(type, text) + retryHint(outcome, json)};
    };
    return plan;
}

ProviderPlan geminiPlan(const QList<ChatMessage> &history, const QString &message, const ChatSettings &settings,
                        const std::optional<QString> &prompt) {
    const QString key = settings.apiKey.value_or(QString());
    if (key.isEmpty())
        throw configurationError(QStringLiteral("API key is required for Gemini. Please configure it in AI Settings."));
    const QString model = settings.model.trimmed();
    if (model.isEmpty())
        throw configurationError(
            QStringLiteral("Model name is required for Gemini. Please configure it in AI Settings."));
    ProviderPlan plan;
    plan.name = QStringLiteral("Gemini");
    plan.url = serviceUrl(settings.geminiBaseUrl,
                          QStringLiteral("/v1beta/models/") + QString::fromLatin1(QUrl::toPercentEncoding(model)) +
                              QStringLiteral(":generateContent"),
                          true);
    Json contents = Json::array();
    for (const ChatMessage &entry : keptHistory(history, settings, prompt, message))
        contents.push_back(Json{{"role", entry.role == ChatMessageRole::assistant ? "model" : "user"},
                                {"parts", Json::array({Json{{"text", toStd(entry.content)}}})}});
    contents.push_back(Json{{"role", "user"}, {"parts", Json::array({Json{{"text", toStd(message)}}})}});
    Json body = Json::object();
    body["contents"] = std::move(contents);
    body["generationConfig"] =
        Json{{"temperature", AIService::kTemperature}, {"maxOutputTokens", settings.maxResponseTokens}};
    if (prompt)
        body["systemInstruction"] = Json{{"parts", Json::array({Json{{"text", toStd(*prompt)}}})}};
    plan.body = QByteArray::fromStdString(body.dump());
    AIService::log(QStringLiteral("Making request to Gemini: ") + plan.url.toString());
    AIService::log(QStringLiteral("Model: ") + model);
    plan.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key.toUtf8()}};
    plan.timeoutMs = AIService::timeouts().geminiMs;
    plan.timeoutMessage =
        QStringLiteral("Request timeout: Gemini did not respond within %1 seconds.").arg(secondsText(plan.timeoutMs));
    plan.connectionMessage =
        QStringLiteral("Connection error: Could not reach Google Gemini. Check your network connection.");
    plan.networkTimeoutIsConnection = true;
    plan.read = [](const HttpOutcome &outcome) -> QString {
        AIService::log(QStringLiteral("Response Status: %1").arg(outcome.status));
        if (outcome.status == 200) {
            const Json json = decodeObject(outcome.body);
            const Json *candidates = member(json, "candidates");
            if (!candidates || !candidates->is_array() || candidates->empty()) {
                const Json *feedback = member(json, "promptFeedback");
                if (const Json *reason = feedback ? member(*feedback, "blockReason") : nullptr)
                    throw ProviderFailure{
                        QStringLiteral("Gemini blocked the prompt (%1).").arg(jsonValueText(*reason))};
                throw ProviderFailure{QStringLiteral("Gemini returned no candidates.")};
            }
            QStringList texts;
            const Json *content = member((*candidates)[0], "content");
            if (const Json *parts = content ? member(*content, "parts") : nullptr; parts && parts->is_array())
                for (const Json &part : *parts)
                    if (const Json *text = member(part, "text")) {
                        const QString value = jsonValueText(*text);
                        if (!value.isEmpty())
                            texts.append(value);
                    }
            const QString answer = texts.join(QLatin1Char('\n'));
            if (answer.trimmed().isEmpty()) {
                AIService::log(QStringLiteral("Warning: empty text in candidates; raw body logged"));
                logPayload(QStringLiteral("Response Body: "), outcome.body);
            }
            AIService::log(QStringLiteral("Success: Got response with %1 characters").arg(answer.size()));
            return answer.trimmed();
        }
        AIService::log(QStringLiteral("Error: Status %1").arg(outcome.status));
        logPayload(QStringLiteral("Response Body: "), outcome.body);
        const Json json = parsedOrNull(outcome.body);
        const QString raw = QString::fromUtf8(outcome.body);
        const Json *error = member(json, "error");
        const Json *text = error ? member(*error, "message") : nullptr;
        if (json.is_null() || (error && !error->is_object()) || (text && !text->is_string()))
            throw ProviderFailure{QStringLiteral("Gemini Error (%1): ").arg(outcome.status) + raw +
                                  retryHint(outcome, json)};
        throw ProviderFailure{QStringLiteral("Gemini Error: ") + (text ? fromStd(text->get<std::string>()) : raw) +
                              retryHint(outcome, json)};
    };
    return plan;
}

ProviderPlan ollamaPlan(const QList<ChatMessage> &history, const QString &message, const ChatSettings &settings,
                        const std::optional<QString> &prompt) {
    const QString base = ollamaBase(settings);
    if (settings.model.trimmed().isEmpty())
        throw configurationError(QStringLiteral("Model name is required for Ollama. Please configure it in settings."));
    ProviderPlan plan;
    plan.name = QStringLiteral("Ollama");
    plan.url = serviceUrl(base, QStringLiteral("/api/chat"), false);
    Json body = Json::object();
    body["model"] = toStd(settings.model);
    body["messages"] = roleMessages(prompt, keptHistory(history, settings, prompt, message), message);
    body["stream"] = false;
    body["options"] = Json{{"temperature", AIService::kTemperature}, {"num_predict", settings.maxResponseTokens}};
    plan.body = QByteArray::fromStdString(body.dump());
    AIService::log(QStringLiteral("Making request to Ollama: ") + base + QStringLiteral("/api/chat"));
    AIService::log(QStringLiteral("Model: ") + settings.model);
    logPayload(QStringLiteral("Request Body: "), plan.body);
    plan.headers = {{"Content-Type", "application/json"}};
    plan.timeoutMs = AIService::timeouts().ollamaMs;
    plan.timeoutMessage = QStringLiteral("Request timeout: Ollama did not respond within %1 seconds. Make sure "
                                         "Ollama is running.")
                              .arg(secondsText(plan.timeoutMs));
    plan.connectionMessage = QStringLiteral("Connection error: Please make sure Ollama is running at ") + base +
                             QStringLiteral(". You can start Ollama by running \"ollama serve\" in your terminal.");
    plan.networkTimeoutIsConnection = true;
    plan.read = [](const HttpOutcome &outcome) -> QString {
        AIService::log(QStringLiteral("Response Status: %1").arg(outcome.status));
        logPayload(QStringLiteral("Response Body: "), outcome.body);
        if (outcome.status == 200) {
            const Json json = decodeObject(outcome.body);
            const Json *reply = member(json, "message");
            if (!reply || !reply->is_object())
                throw ProviderFailure{QStringLiteral("Ollama's answer holds no message.")};
            const Json *content = member(*reply, "content");
            const QString answer = content ? jsonValueText(*content) : QString();
            AIService::log(QStringLiteral("Success: Got response with %1 characters").arg(answer.size()));
            return answer.trimmed();
        }
        AIService::log(QStringLiteral("Error: Status %1").arg(outcome.status));
        const Json json = parsedOrNull(outcome.body);
        const Json *error = member(json, "error");
        if (!json.is_object() || (error && !error->is_string())) {
            AIService::log(QStringLiteral("Failed to parse error response: the body is not an Ollama error object"));
            throw ProviderFailure{QStringLiteral("Ollama Error (%1): ").arg(outcome.status) +
                                  QString::fromUtf8(outcome.body) + retryHint(outcome, json)};
        }
        const QString text = error ? fromStd(error->get<std::string>()) : QStringLiteral("Unknown error");
        AIService::log(QStringLiteral("Error Details: Message=") + text);
        throw ProviderFailure{QStringLiteral("Ollama Error: ") + text + retryHint(outcome, json)};
    };
    return plan;
}

// The outcome of an answer exchange as the answer or exactly one of the client's errors.
std::variant<QString, AiServiceError> readOutcome(const ProviderPlan &plan, const HttpOutcome &outcome) {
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
        return plan.read(outcome);
    } catch (const ProviderFailure &failure) {
        return responseError(failure.message);
    } catch (const std::exception &error) {
        return responseError(QString::fromUtf8(error.what()));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------

AiRequest::AiRequest(QObject *parent) : QObject(parent) {}

void AiRequest::cancel() {
    if (finished_)
        return;
    if (call_)
        call_->cancel(); // finishes through the exchange's outcome
    if (!finished_)
        fail({AiServiceError::Kind::cancelled, QStringLiteral("Request cancelled.")});
}

void AiRequest::succeed(const QString &answer) {
    if (finished_)
        return;
    answer_ = answer;
    finishLater();
}

void AiRequest::fail(const AiServiceError &error) {
    if (finished_)
        return;
    error_ = AiServiceError{error.kind, redactSecrets(error.message)};
    finishLater();
}

void AiRequest::finishLater() {
    finished_ = true;
    if (call_) {
        call_->deleteLater();
        call_ = nullptr;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (reported_)
                return;
            reported_ = true;
            emit finished();
        },
        Qt::QueuedConnection);
}

AiRequest *AIService::sendMessage(const QList<ChatMessage> &history, const QString &message,
                                  const ChatSettings &settings, const std::optional<QString> &projectContext,
                                  QObject *parent) {
    auto *request = new AiRequest(parent);
    registerKey(settings);
    const std::optional<QString> prompt = systemPrompt(projectContext);
    ProviderPlan plan;
    try {
        switch (settings.provider) {
        case AIProvider::openai: plan = openAiPlan(history, message, settings, prompt); break;
        case AIProvider::gemini: plan = geminiPlan(history, message, settings, prompt); break;
        case AIProvider::ollama: plan = ollamaPlan(history, message, settings, prompt); break;
        }
    } catch (const AiServiceError &error) {
        AIService::log(QStringLiteral("Request not sent: ") + error.message);
        request->fail(error);
        return request;
    }
    request->call_ = new AiHttpCall(request, networkRequest(plan.url, plan.headers), plan.body, plan.timeoutMs,
                                    [request, plan](const HttpOutcome &outcome) {
                                        auto result = readOutcome(plan, outcome);
                                        if (auto *answer = std::get_if<QString>(&result))
                                            request->succeed(*answer);
                                        else
                                            request->fail(std::get<AiServiceError>(result));
                                    });
    return request;
}

// ---------------------------------------------------------------------------------------------------

AiConnectionTest::AiConnectionTest(const ChatSettings &settings, QObject *parent)
    : QObject(parent), settings_(settings) {}

void AiConnectionTest::cancel() {
    if (finished_)
        return;
    AIService::log(QStringLiteral("Test cancelled"));
    end(false);
}

void AiConnectionTest::end(bool passed) {
    if (finished_)
        return;
    finished_ = true;
    passed_ = passed;
    if (call_) {
        call_->deleteLater();
        call_ = nullptr;
    }
    if (request_) {
        request_->disconnect(this);
        request_->cancel();
        request_->deleteLater();
    }
    QMetaObject::invokeMethod(
        this, [this] { emit finished(passed_); }, Qt::QueuedConnection);
}

void AiConnectionTest::start() {
    static const QMap<AIProvider, QString> names{{AIProvider::openai, QStringLiteral("OpenAI")},
                                                 {AIProvider::gemini, QStringLiteral("Google Gemini")},
                                                 {AIProvider::ollama, QStringLiteral("Ollama (Local)")}};
    registerKey(settings_);
    AIService::log(QStringLiteral("Testing connection to ") + names.value(settings_.provider) + QStringLiteral("..."));
    switch (settings_.provider) {
    case AIProvider::openai: startOpenAi(); break;
    case AIProvider::gemini: startGemini(); break;
    case AIProvider::ollama: startOllama(); break;
    }
}

void AiConnectionTest::startOpenAi() {
    const QString key = settings_.apiKey.value_or(QString());
    const auto failed = [this](const QString &why) {
        AIService::log(QStringLiteral("Test failed: ") + why);
        end(false);
    };
    if (key.isEmpty())
        return failed(QStringLiteral("No API key provided"));
    // The form of the key is checked here, before anything is sent; the log says so, so that a key the
    // service would take is never reported as the service's refusal.
    const auto formatFailed = [failed](const QString &why) {
        failed(why + QStringLiteral(" (format check before testing: ") + AIService::openAiKeyFormatRule() +
               QStringLiteral("; the key was not sent to the service)"));
    };
    if (!key.startsWith(AIService::openAiKeyPrefix()))
        return formatFailed(QStringLiteral("API key does not start with \"%1\"").arg(AIService::openAiKeyPrefix()));
    if (key.size() < AIService::kShortestOpenAiKey)
        return formatFailed(QStringLiteral("API key too short, %1 characters").arg(key.size()));
    AIService::log(QStringLiteral("Testing network connectivity..."));
    QUrl url;
    try {
        url = serviceUrl(settings_.openAiBaseUrl, QStringLiteral("/v1/models"), true);
    } catch (const AiServiceError &error) {
        return failed(error.message);
    }
    askedService_ = true;
    call_ = new AiHttpCall(this, networkRequest(url, {{"Authorization", ("Bearer " + key).toUtf8()}}), std::nullopt,
                           AIService::timeouts().openAiModelListMs, [this, failed](const HttpOutcome &outcome) {
                               if (outcome.cancelled)
                                   return;
                               if (!outcome.answered) {
                                   AIService::log(
                                       QStringLiteral("Network test failed: Exception: ") +
                                       (outcome.timedOut ? QStringLiteral("Connection timeout") : outcome.errorString));
                                   return end(false);
                               }
                               AIService::log(QStringLiteral("Network test response: %1").arg(outcome.status));
                               if (outcome.status == 401)
                                   return failed(QStringLiteral("Unauthorized (401) - Invalid API key"));
                               if (outcome.status == 403)
                                   return failed(QStringLiteral("Forbidden (403) - API key may not have access"));
                               sendTestMessage(QStringLiteral("Hello, this is a test message."), false);
                           });
}

void AiConnectionTest::startGemini() {
    if (!hasText(settings_.apiKey, true)) {
        AIService::log(QStringLiteral("Test failed: No API key provided"));
        return end(false);
    }
    if (settings_.model.trimmed().isEmpty()) {
        AIService::log(QStringLiteral("Test failed: No model name provided"));
        return end(false);
    }
    // As for OpenAI, a key of the wrong form is never sent.
    if (const std::optional<QString> problem = AIService::geminiKeyFormatProblem(*settings_.apiKey)) {
        AIService::log(QStringLiteral("Test failed: ") + *problem +
                       QStringLiteral(" (format check before testing; the key was not sent to the service)"));
        return end(false);
    }
    AIService::log(QStringLiteral("Testing Gemini with generateContent (model=%1)...").arg(settings_.model));
    sendTestMessage(QStringLiteral("Reply with the single word: OK"), true);
}

void AiConnectionTest::startOllama() {
    const QString base = ollamaBase(settings_);
    if (settings_.model.trimmed().isEmpty()) {
        AIService::log(QStringLiteral("Test failed: No model name provided"));
        return end(false);
    }
    AIService::log(QStringLiteral("Testing Ollama connectivity at ") + base + QStringLiteral("..."));
    const auto unreachable = [this](const QString &why) {
        AIService::log(QStringLiteral("Ollama connectivity test failed: Exception: ") + why);
        AIService::log(QStringLiteral("Make sure Ollama is running. Start it with: ollama serve"));
        end(false);
    };
    QUrl url;
    try {
        url = serviceUrl(base, QStringLiteral("/api/tags"), false);
    } catch (const AiServiceError &error) {
        return unreachable(error.message);
    }
    askedService_ = true;
    call_ = new AiHttpCall(
        this, networkRequest(url, {}), std::nullopt, AIService::timeouts().ollamaModelListMs,
        [this, unreachable](const HttpOutcome &outcome) {
            if (outcome.cancelled)
                return;
            if (!outcome.answered)
                return unreachable(outcome.timedOut ? QStringLiteral("Connection timeout") : outcome.errorString);
            if (outcome.status != 200) {
                AIService::log(QStringLiteral("Test failed: Ollama returned status %1").arg(outcome.status));
                return end(false);
            }
            const Json json = parsedOrNull(outcome.body);
            if (!json.is_object())
                return unreachable(QStringLiteral("The model list is not a JSON object."));
            const QString model = settings_.model;
            QStringList names;
            bool found = false;
            if (const Json *models = member(json, "models"); models && models->is_array())
                for (const Json &entry : *models) {
                    const Json *name = member(entry, "name");
                    const QString text = name ? jsonValueText(*name) : QString();
                    names.append(text);
                    found = found || text.startsWith(model);
                }
            if (!found) {
                AIService::log(
                    QStringLiteral("Test failed: Model \"%1\" not found in Ollama. Available models: %2")
                        .arg(model, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "))));
                return end(false);
            }
            AIService::log(QStringLiteral("Model \"%1\" found in Ollama").arg(model));
            sendTestMessage(QStringLiteral("Hello, this is a test message."), false);
        });
}

void AiConnectionTest::sendTestMessage(const QString &message, bool emptyFails) {
    if (call_) {
        call_->deleteLater();
        call_ = nullptr;
    }
    askedService_ = true;
    request_ = AIService::sendMessage({}, message, settings_, std::nullopt, this);
    connect(request_, &AiRequest::finished, this, [this, emptyFails] {
        AiRequest *request = request_;
        request_ = nullptr;
        request->deleteLater();
        if (!request->succeeded()) {
            AIService::log(QStringLiteral("Test connection failed: ") + request->error()->text());
            return end(false);
        }
        if (emptyFails && request->answer().trimmed().isEmpty()) {
            AIService::log(QStringLiteral("Test failed: Gemini returned an empty response"));
            return end(false);
        }
        AIService::log(
            QStringLiteral("Test connection successful: %1 characters received").arg(request->answer().size()));
        end(true);
    });
}

AiConnectionTest *AIService::testConnection(const ChatSettings &settings, QObject *parent) {
    auto *test = new AiConnectionTest(settings, parent);
    test->start();
    return test;
}

// ---------------------------------------------------------------------------------------------------

AIService::Timeouts AIService::timeouts() {
    QMutexLocker locker(&shared().mutex);
    return shared().timeouts;
}

void AIService::setTimeouts(const Timeouts &timeouts) {
    QMutexLocker locker(&shared().mutex);
    shared().timeouts = timeouts;
}

QString AIService::openAiKeyFormatRule() {
    return QStringLiteral("an OpenAI API key starts with \"%1\" and holds at least %2 characters")
        .arg(openAiKeyPrefix())
        .arg(kShortestOpenAiKey);
}

std::optional<QString> AIService::openAiKeyFormatProblem(const QString &key) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (!trimmed.startsWith(openAiKeyPrefix()))
        return QStringLiteral("This key does not start with \"%1\": %2.").arg(openAiKeyPrefix(), openAiKeyFormatRule());
    if (trimmed.size() < kShortestOpenAiKey)
        return QStringLiteral("This key holds %1 characters: %2.").arg(trimmed.size()).arg(openAiKeyFormatRule());
    return std::nullopt;
}

QString AIService::geminiKeyFormatRule() {
    return QStringLiteral("a Google Gemini API key starts with \"AIza\" and holds 39 letters, digits, \"-\" or "
                          "\"_\"");
}

std::optional<QString> AIService::geminiKeyFormatProblem(const QString &key) {
    static const QRegularExpression form(QStringLiteral("^AIza[A-Za-z0-9_-]{35}$"));
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty() || form.match(trimmed).hasMatch())
        return std::nullopt;
    if (!trimmed.startsWith(QLatin1String("AIza")))
        return QStringLiteral("This key does not start with \"AIza\": %1.").arg(geminiKeyFormatRule());
    return QStringLiteral("This key holds %1 characters: %2.").arg(trimmed.size()).arg(geminiKeyFormatRule());
}

QStringList AIService::debugLogs() {
    QMutexLocker locker(&shared().mutex);
    return shared().lines;
}

void AIService::clearDebugLogs() {
    QMutexLocker locker(&shared().mutex);
    shared().lines.clear();
}

void AIService::log(const QString &message) { writeLog(message, message); }

std::optional<QString> AIService::systemPrompt(const std::optional<QString> &projectContext) {
    if (!projectContext || projectContext->isEmpty())
        return std::nullopt;
    return QStringLiteral("You are a helpful assistant for Korvel Zivavador (Korvel), a data analytics workflow "
                          "application. Here is the current project context:\n\n") +
           *projectContext +
           QStringLiteral("\n\nPlease provide helpful responses about data analytics, workflow optimization, and "
                          "Korvel Zivavador-specific questions.");
}

QList<ChatMessage> AIService::limitConversationToContext(const QList<ChatMessage> &history,
                                                         const ChatSettings &settings, int reservedTokens) {
    if (history.isEmpty())
        return {};
    const int budget = settings.maxContextTokens - reservedTokens;
    if (budget <= 0) {
        log(QStringLiteral("History budget exhausted after reserving %1 tokens (maxContext=%2); sending no history.")
                .arg(reservedTokens)
                .arg(settings.maxContextTokens));
        return {};
    }
    return newestWithin(history, budget);
}

int AIService::descriptionTokenBudget(const QString &message, const ChatSettings &settings,
                                      const std::optional<QString> &projectContext) {
    return settings.maxContextTokens - settings.maxResponseTokens -
           estimateTokenCount(systemPrompt(projectContext).value_or(QString())) - estimateTokenCount(message);
}

AIService::RequestEstimate AIService::estimateRequest(const QList<ChatMessage> &history, const QString &message,
                                                      const ChatSettings &settings,
                                                      const std::optional<QString> &projectContext) {
    const int fixed =
        estimateTokenCount(systemPrompt(projectContext).value_or(QString())) + estimateTokenCount(message);
    const QList<ChatMessage> kept =
        newestWithin(history, settings.maxContextTokens - fixed - settings.maxResponseTokens);
    RequestEstimate estimate{fixed, kept.size()};
    for (const ChatMessage &entry : kept)
        estimate.tokens += estimateTokenCount(entry.content);
    return estimate;
}

} // namespace kto
