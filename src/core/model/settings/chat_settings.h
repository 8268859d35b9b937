#pragma once

#include "text/json_fwd.h"

#include <QString>
#include <optional>

namespace kto {

enum class AIProvider { openai, gemini, ollama };

inline QString aiProviderText(AIProvider provider) {
    switch (provider) {
    case AIProvider::gemini: return QStringLiteral("gemini");
    case AIProvider::ollama: return QStringLiteral("ollama");
    case AIProvider::openai: break;
    }
    return QStringLiteral("openai");
}

// "gemini" and "ollama" name those providers; anything else is openai.
inline AIProvider aiProviderFromText(const QString &text) {
    if (text == QLatin1String("gemini"))
        return AIProvider::gemini;
    if (text == QLatin1String("ollama"))
        return AIProvider::ollama;
    return AIProvider::openai;
}

// The service addresses used when the settings name none.
inline QString defaultOpenAiBaseUrl() { return QStringLiteral("https://api.openai.com"); }
inline QString defaultGeminiBaseUrl() { return QStringLiteral("https://generativelanguage.googleapis.com"); }
inline QString defaultOllamaServerUrl() { return QStringLiteral("http://localhost:11434"); }

// The settings of one request to a model service.
struct ChatSettings {
    AIProvider provider = AIProvider::openai;
    std::optional<QString> apiKey;
    std::optional<QString> customGptId;
    QString model;
    std::optional<QString> ollamaBaseUrl;
    int maxResponseTokens = 1000;
    int maxContextTokens = 4000;
    // Where the OpenAI and Gemini services answer; settings, so a test or a proxy can stand in. Not part
    // of the JSON form.
    QString openAiBaseUrl = defaultOpenAiBaseUrl();
    QString geminiBaseUrl = defaultGeminiBaseUrl();

    Json toJson() const;
};

} // namespace kto
