#pragma once

// The texts the chat panel builds around a message: the request that goes to the model, the message as
// the thread shows it, and the short project context. Pure text work.

#include "ai/chat_conversation.h"
#include "ai/sql_ai_suggestion_review.h"
#include "text/json.h"
#include "model/settings/app_mode.h"

#include <QString>
#include <optional>

namespace kto {

// The instruction that follows the message for the kind of answer asked for.
QString chatResponseInstruction(AIResponseType type, AppMode mode, bool hasSelection);
// "<user_message>" block with the message and the instruction, an empty line and the project description.
QString chatRequestText(const QString &message, const QString &baggage, AIResponseType type, AppMode mode,
                        const std::optional<SqlAiSelectionContext> &selection);
// The message as the thread shows it: the selection's label first, the kind of answer last.
QString chatShownText(const QString &message, AIResponseType type,
                      const std::optional<SqlAiSelectionContext> &selection);
QString chatResponseTypeLabel(AIResponseType type);
QString chatProjectContext(const std::optional<QString> &projectName, int tableCount, int scriptCount, int taskCount);
// The assistant message that stands for a failed request.
QString chatErrorText(const QString &errorText);
// "Workflow \"name\" loaded successfully", "Untitled Workflow" for a missing or blank name.
QString chatFlowLoadedText(const Json &flow);

} // namespace kto
