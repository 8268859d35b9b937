#include "ai/open_ai_plan.h"

namespace kto::ai_provider {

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
    AIService::logPayload(QStringLiteral("Request Body: "), plan.body);
    plan.headers = {{"Content-Type", "application/json"}, {"Authorization", ("Bearer " + key).toUtf8()}};
    plan.timeoutMs = AIService::timeouts().openAiMs;
    plan.timeoutMessage =
        QStringLiteral("Request timeout: OpenAI did not respond within %1 seconds.").arg(secondsText(plan.timeoutMs));
    plan.connectionMessage = QStringLiteral("Network error: Please check your internet connection.");
    plan.read = [](const HttpOutcome &outcome) -> QString {
        AIService::log(QStringLiteral("Response Status: %1").arg(outcome.status));
        AIService::log(QStringLiteral("Response Headers: ") + outcome.headers);
        AIService::logPayload(QStringLiteral("Response Body: "), outcome.body);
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

} // namespace kto::ai_provider
