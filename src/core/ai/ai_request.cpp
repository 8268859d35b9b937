// One question to a model service: the request object the caller holds, and the sending that builds the
// provider's request, makes the exchange and hands its outcome to the request.

#include "ai/ai_service.h"

#include "ai/ai_http_call.h"
#include "ai/ai_provider_plan.h"
#include "ai/gemini_plan.h"
#include "ai/ollama_plan.h"
#include "ai/open_ai_plan.h"
#include "platform/credential_redaction.h"

namespace kto {

using namespace ai_provider;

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

} // namespace kto
