// The client's shared state and rules: the debug log, the time-outs, the key forms, the system prompt
// and the history that fits the token budget. A question and its request are in ai_request.cpp, the
// connection tests in ai_connection_check.cpp, and each provider's request and answer in a file of its own.

#include "ai/ai_service.h"

#include "platform/console.h"
#include "platform/credential_redaction.h"

#include <QMutex>
#include <QRegularExpression>
#include <QTime>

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

} // namespace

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

// Bodies carry the user's question and project: they go to the settings page's log, never to the console.
void AIService::logPayload(const QString &label, const QByteArray &payload) {
    const QString text = QString::fromUtf8(payload);
    writeLog(label + QStringLiteral("(%1 characters, not printed)").arg(text.size()), label + text);
}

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
