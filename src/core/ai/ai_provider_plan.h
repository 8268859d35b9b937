#pragma once

// What the three providers' requests and answers share: the plan of one request and how its answer is
// read, the service address and the request a key may travel with, the history that fits, the readers
// of a JSON answer, and the one wrapping of every failure into the client's errors.

#include "ai/ai_http_call.h"
#include "ai/ai_service.h"
#include "text/json.h"

#include <QUrl>
#include <variant>

namespace kto::ai_provider {

// A provider's failure inside the answer, wrapped as "Failed to get AI response: Exception: ...".
struct ProviderFailure {
    QString message;
};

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

AiServiceError configurationError(const QString &message);
// Milliseconds as the seconds a time-out message names.
QString secondsText(int ms);

// The service address with the path appended; a key travels in the clear only to this computer.
QUrl serviceUrl(const QString &base, const QString &path, bool carriesKey);
QString ollamaBase(const ChatSettings &settings);
// A request with these headers that follows a redirect only within its own host.
QNetworkRequest networkRequest(const QUrl &url, const QList<std::pair<QByteArray, QByteArray>> &headers);
// From here on every logged or shown text masks the key. A value too short to be a key is left alone:
// masking it would garble every line that happens to hold those letters.
void registerKey(const ChatSettings &settings);

// The messages as OpenAI and Ollama take them: the system prompt, the history kept, the question.
Json roleMessages(const std::optional<QString> &prompt, const QList<ChatMessage> &kept, const QString &message);
// The history that fits beside the system prompt, the question and the answer's tokens.
QList<ChatMessage> keptHistory(const QList<ChatMessage> &history, const ChatSettings &settings,
                               const std::optional<QString> &prompt, const QString &message);

// The answer as a JSON object, else a ProviderFailure.
Json decodeObject(const QByteArray &body);
// The body as JSON, null when it is none.
Json parsedOrNull(const QByteArray &body);
// The value under `key` of an object; none when it is missing or null.
const Json *member(const Json &object, const char *key);
// " Retry after N seconds." from the Retry-After header or a Gemini RetryInfo detail; empty without one.
QString retryHint(const HttpOutcome &outcome, const Json &body);

// The outcome of an answer exchange as the answer or exactly one of the client's errors.
std::variant<QString, AiServiceError> readOutcome(const ProviderPlan &plan, const HttpOutcome &outcome);

} // namespace kto::ai_provider
