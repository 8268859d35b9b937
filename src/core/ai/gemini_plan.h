#pragma once

// The Gemini generateContent request and how its answer, a blocked prompt and its error are read.

#include "ai/ai_provider_plan.h"

namespace kto::ai_provider {

// Refuses a missing key or model before anything is sent.
ProviderPlan geminiPlan(const QList<ChatMessage> &history, const QString &message, const ChatSettings &settings,
                        const std::optional<QString> &prompt);

} // namespace kto::ai_provider
