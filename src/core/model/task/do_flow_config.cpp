/*
 * Converts the choice of a flow between stored text and a DoFlowConfig. parse accepts a JSON
 * object or a bare flow name, and encode writes the JSON form with the snake-case keys that parse
 * looks up first.
 */
#include "model/task/do_flow_config.h"

#include "text/json.h"

namespace kto {

namespace {

// The first key that is present and not null wins, even when its text is blank.
QString memberText(const Json &object, const char *key, const char *fallbackKey) {
    for (const char *name : {key, fallbackKey}) {
        auto it = object.find(name);
        if (it != object.end() && !it->is_null())
            return jsonValueText(*it).trimmed();
    }
    return {};
}

} // namespace

DoFlowConfig DoFlowConfig::parse(const std::optional<QString> &text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1Char('{'))) {
        const Json json = parseJson(trimmed);
        if (json.is_object())
            return {memberText(json, "flow_id", "flowId"), memberText(json, "flow_name", "flowName")};
    }
    // Any other text is a flow name without an id, so "Monthly load" leaves flowId empty.
    return {QString(), trimmed};
}

QString DoFlowConfig::encode() const {
    Json json = Json::object();
    json["flow_id"] = toStd(flowId);
    json["flow_name"] = toStd(flowName);
    return dumpJson(json);
}

bool DoFlowConfig::isConfigured() const { return !flowId.trimmed().isEmpty() || !flowName.trimmed().isEmpty(); }

QString DoFlowConfig::canvasTaskName(const QString &flowName) {
    const QString name = flowName.trimmed();
    return name.isEmpty() ? QStringLiteral("Do Flow") : QStringLiteral("Do Flow ") + name;
}

} // namespace kto
