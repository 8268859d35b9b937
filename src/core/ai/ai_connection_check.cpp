// AiConnectionTest, a provider's connection test for the settings page: the checks of its own, the model
// list it asks for where the provider has one, and the closing test message. (Not named after the class:
// a name ending in _test marks a file of the test suite.)

#include "ai/ai_service.h"

#include "ai/ai_http_call.h"
#include "ai/ai_provider_plan.h"

#include <QMap>

namespace kto {

using namespace ai_provider;

namespace {

bool hasText(const std::optional<QString> &text, bool trimmed = false) {
    return text && !(trimmed ? text->trimmed() : *text).isEmpty();
}

} // namespace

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

} // namespace kto
