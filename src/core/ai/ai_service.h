#pragma once

// The one client of the model services (OpenAI chat completions, Gemini generateContent, an Ollama
// server). Every call is asynchronous: it returns at once with a request object that reports when the
// answer or the failure has arrived, so the UI thread never waits on the network. Every call has a
// time-out and can be cancelled. API keys are registered with the redactor before a request is made, so
// no log line, message or dump that passes through it shows them, and request and response bodies go to
// the debug log only, never to standard output.

#include "ai/chat_conversation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace kto {

// A failure of a model request. The message is what the user reads; the text form puts "Exception: "
// in front, as the screens show it.
struct AiServiceError {
    enum class Kind { configuration, connection, http, response, cancelled };
    Kind kind = Kind::response;
    QString message;

    QString text() const { return QStringLiteral("Exception: ") + message; }
};

// One HTTP exchange of the client: a time-out, a cancel, and the outcome handed to `done` once.
class AiHttpCall;

// One question to a model service. Finishes exactly once, also after cancel().
class AiRequest : public QObject {
    Q_OBJECT
public:
    ~AiRequest() override = default;

    bool isFinished() const { return finished_; }
    bool succeeded() const { return finished_ && !error_; }
    // The answer, trimmed; empty until the request has succeeded.
    const QString &answer() const { return answer_; }
    const std::optional<AiServiceError> &error() const { return error_; }
    bool wasCancelled() const { return error_ && error_->kind == AiServiceError::Kind::cancelled; }

    // Stops waiting: the exchange is aborted and the request finishes as cancelled. Nothing after.
    void cancel();

signals:
    void finished();

private:
    friend class AIService;
    explicit AiRequest(QObject *parent);
    void succeed(const QString &answer);
    void fail(const AiServiceError &error);
    // Reports the outcome from the event loop, so a caller that connects after the call still hears it.
    void finishLater();

    AiHttpCall *call_ = nullptr; // a child; deleted later, never inside its own reply's signal
    QString answer_;
    std::optional<AiServiceError> error_;
    bool finished_ = false;
    bool reported_ = false;
};

// A provider's connection test for the settings page: every step and failure goes to the debug log.
class AiConnectionTest : public QObject {
    Q_OBJECT
public:
    ~AiConnectionTest() override = default;

    bool isFinished() const { return finished_; }
    bool passed() const { return passed_; }
    // False while the test ended on a check of its own, before any request reached the service.
    bool askedService() const { return askedService_; }
    void cancel();

signals:
    void finished(bool passed);

private:
    friend class AIService;
    explicit AiConnectionTest(const ChatSettings &settings, QObject *parent);
    void start();
    void startOpenAi();
    void startGemini();
    void startOllama();
    // The closing test message; `emptyFails` makes an empty answer a failure (Gemini).
    void sendTestMessage(const QString &message, bool emptyFails);
    void end(bool passed);

    ChatSettings settings_;
    AiHttpCall *call_ = nullptr;
    QPointer<AiRequest> request_;
    bool finished_ = false;
    bool passed_ = false;
    bool askedService_ = false;
};

class AIService {
public:
    // How long each exchange may take before it fails. The providers' own values by default.
    struct Timeouts {
        int openAiMs = 120'000;
        int geminiMs = 60'000;
        int ollamaMs = 120'000;
        int openAiModelListMs = 10'000;
        int ollamaModelListMs = 5'000;
    };
    static Timeouts timeouts();
    static void setTimeouts(const Timeouts &timeouts);

    // Asks the settings' provider; the request belongs to `parent` (none: the caller deletes it).
    // `message` goes out unchanged; the history is cut to the token budget, newest kept.
    static AiRequest *sendMessage(const QList<ChatMessage> &history, const QString &message,
                                  const ChatSettings &settings, const std::optional<QString> &projectContext,
                                  QObject *parent = nullptr);
    static AiConnectionTest *testConnection(const ChatSettings &settings, QObject *parent = nullptr);

    // The last 50 lines, oldest first, each "HH:mm:ss: message".
    static QStringList debugLogs();
    static void clearDebugLogs();
    // "AI Service - " and the message on standard output, and the time-stamped line; both redacted.
    static void log(const QString &message);
    // A request's or an answer's body: only its length on standard output, the whole text in the debug log.
    static void logPayload(const QString &label, const QByteArray &payload);

    static std::optional<QString> systemPrompt(const std::optional<QString> &projectContext);
    // The newest messages whose estimates fit what is left of maxContextTokens after `reservedTokens`.
    static QList<ChatMessage> limitConversationToContext(const QList<ChatMessage> &history,
                                                         const ChatSettings &settings, int reservedTokens);
    // The tokens a project description behind `message` may take: what maxContextTokens leaves after the
    // system prompt, the message and the answer's maxResponseTokens (the history gets what is left then).
    static int descriptionTokenBudget(const QString &message, const ChatSettings &settings,
                                      const std::optional<QString> &projectContext);
    // What a request carries, estimated: the system prompt, the history that fits and the message; and how
    // many of the newest history messages go with it.
    struct RequestEstimate {
        int tokens = 0;
        qsizetype historyKept = 0;
    };
    static RequestEstimate estimateRequest(const QList<ChatMessage> &history, const QString &message,
                                           const ChatSettings &settings, const std::optional<QString> &projectContext);
    // The three letters every OpenAI secret key begins with.
    static QString openAiKeyPrefix() { return QStringLiteral("sk-"); }
    static constexpr int kShortestOpenAiKey = 20;
    // The form every OpenAI key has, in words, and what a given key lacks of it (none when it has the
    // form). A key that fails it is never sent: the check is ours, not the service's answer.
    static QString openAiKeyFormatRule();
    static std::optional<QString> openAiKeyFormatProblem(const QString &key);
    // The same for a Google Gemini key: "AIza" and 35 more letters, digits, "-" or "_".
    static QString geminiKeyFormatRule();
    static std::optional<QString> geminiKeyFormatProblem(const QString &key);
    static constexpr double kTemperature = 0.7;
    static constexpr int kDebugLogLines = 50;
};

} // namespace kto
