#pragma once

// The OpenAI chat completions request and how its answer and its error are read.

#include "ai/ai_provider_plan.h"

namespace kto::ai_provider {

// Refuses a key of the wrong form before anything is sent.
ProviderPlan openAiPlan(const QList<ChatMessage> &history, const QString &message, const ChatSettings &settings,
                        const std::optional<QString> &prompt);

} // namespace kto::ai_provider
