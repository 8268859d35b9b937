#pragma once

#include "text/json.h"

#include <QString>
#include <optional>

namespace kto {

// What a model answer holds for the chat and the AI Explorer.
struct ParsedMessage {
    QString messageText;
    std::optional<Json> flow; // the decoded first <json_flow> block, when it is an object
    bool isValidFlow = false;
    // Why a <json_flow> block that holds something gave no usable flow; none without such a block.
    std::optional<QString> flowProblem;
    std::optional<QString> sql; // may be empty
    bool hasSql = false;
};

// Reads the <message>, <json_flow> and <sql> tags of an answer, falling back on code fences and a bare
// SELECT, since models do not always follow the format. Stateless; never throws.
class MessageParser {
public:
    static ParsedMessage parseMessage(const QString &answer);
    // The keys the builder needs to place a flow: "workflowName", a "tasks" list whose entries have
    // "id", "type", "name" and a "position" object with "x" and "y".
    static bool isValidWorkflowStructure(const Json &flow);
};

} // namespace kto
