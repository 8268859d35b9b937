#include "canvas/canvas_payload.h"
#include "text/json.h"

namespace kto {

namespace {

std::optional<QString> text(const Json &object, const char *key) {
    if (!object.contains(key))
        return std::nullopt;
    const Json &value = object[key];
    if (value.is_string())
        return fromStd(value.get<std::string>());
    if (value.is_null())
        return std::nullopt;
    return fromStd(value.dump());
}

} // namespace

std::optional<CanvasPayload> classifyCanvasPayload(const Json &payload) {
    if (!payload.is_object())
        return std::nullopt;
    CanvasPayload p;
    const std::optional<QString> type = text(payload, "type");
    if (type && payload.contains("tableName")) {
        p.kind = CanvasPayloadKind::table;
        p.tableName = text(payload, "tableName").value_or(QString());
    } else if (type && payload.contains("scriptName")) {
        p.kind = CanvasPayloadKind::script;
        p.scriptName = text(payload, "scriptName").value_or(QString());
    } else if (type == QStringLiteral("Visual Flow")) {
        p.kind = CanvasPayloadKind::flow;
        p.flowId = text(payload, "flowId").value_or(QString());
        p.flowName = text(payload, "flowName").value_or(QStringLiteral("Flow"));
    } else if (type == QStringLiteral("Visualization") || payload.contains("visualizationId")) {
        p.kind = CanvasPayloadKind::visualization;
        p.visualizationId = text(payload, "visualizationId").value_or(QString());
        p.visualizationName = text(payload, "visualizationName").value_or(QStringLiteral("Visualization"));
    } else if (type == QStringLiteral("Macro")) {
        p.kind = CanvasPayloadKind::macro;
    } else {
        p.kind = CanvasPayloadKind::taskType;
        p.name = text(payload, "name").value_or(QString());
        if (p.name.isEmpty())
            return std::nullopt;
    }
    return p;
}

bool canvasAcceptsPayload(const CanvasPayload &payload, bool quindle, bool macroEditor, const QString &currentFlowId) {
    if (payload.kind == CanvasPayloadKind::script && !quindle)
        return false;
    if (payload.kind != CanvasPayloadKind::flow)
        return true;
    if (!quindle || macroEditor)
        return false;
    const QString id = payload.flowId.trimmed();
    return id.isEmpty() || id != currentFlowId;
}

} // namespace kto
