#pragma once

// The Ollama chat request to a server of the user's and how its answer and its error are read.

#include "ai/ai_provider_plan.h"

namespace kto::ai_provider {

// Refuses a missing model before anything is sent.
ProviderPlan ollamaPlan(const QList<ChatMessage> &history, const QString &message, const ChatSettings &settings,
                        const std::optional<QString> &prompt);

} // namespace kto::ai_provider
