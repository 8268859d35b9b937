#pragma once

#include "text/json_fwd.h"

#include <QString>
#include <optional>

namespace kto {

// What a drag onto the canvas carries: a JSON object with text keys under this MIME type. The task
// ribbon puts a palette entry ("name", "icon", "color"); the project sidebar a table, script, flow,
// visualization or macro entry keyed by "type".
inline const char *const kCanvasEntryMimeType = "application/x-kto-canvas-entry";

enum class CanvasPayloadKind { taskType, table, script, flow, visualization, macro };

struct CanvasPayload {
    CanvasPayloadKind kind = CanvasPayloadKind::taskType;
    QString name;      // task type display name (ribbon entries)
    QString tableName; // table entries
    QString scriptName;
    QString flowId;   // absent reads as ""
    QString flowName; // absent reads as "Flow"
    QString visualizationId;
    QString visualizationName;
};

// None for anything that is not an object, or that is not a ribbon or sidebar entry.
std::optional<CanvasPayload> classifyCanvasPayload(const Json &payload);

// Whether the canvas takes the entry while it hovers: a flow entry only in the Quindle mode outside the
// macro editor and never the open flow itself; a script entry not in the ACL mode.
bool canvasAcceptsPayload(const CanvasPayload &payload, bool quindle, bool macroEditor, const QString &currentFlowId);

} // namespace kto
