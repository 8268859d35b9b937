#include "ai/ollama_plan.h"

namespace kto::ai_provider {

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
    AIService::logPayload(QStringLiteral("Request Body: "), plan.body);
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
        AIService::logPayload(QStringLiteral("Response Body: "), outcome.body);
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

} // namespace kto::ai_provider
