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

// The settings of one request to a model service.
struct ChatSettings {
    AIProvider provider = AIProvider::openai;
    std::optional<QString> apiKey;
    std::optional<QString> customGptId;
    QString model;
    std::optional<QString> ollamaBaseUrl;
    int maxResponseTokens = 1000;
    int maxContextTokens = 4000;

    Json toJson() const;
};

} // namespace kto
