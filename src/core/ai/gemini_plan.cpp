#include "ai/gemini_plan.h"

namespace kto::ai_provider {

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
                AIService::logPayload(QStringLiteral("Response Body: "), outcome.body);
            }
            AIService::log(QStringLiteral("Success: Got response with %1 characters").arg(answer.size()));
            return answer.trimmed();
        }
        AIService::log(QStringLiteral("Error: Status %1").arg(outcome.status));
        AIService::logPayload(QStringLiteral("Response Body: "), outcome.body);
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

} // namespace kto::ai_provider
