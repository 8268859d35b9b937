/*
 * Turns the settings of one request into a JSON object, with the provider as its text name and
 * unset optional members passed through jsonOptional.
 */
#include "model/settings/chat_settings.h"

#include "text/json.h"

namespace kto {

Json ChatSettings::toJson() const {
    Json json = Json::object();
    json["provider"] = toStd(aiProviderText(provider));
    json["apiKey"] = jsonOptional(apiKey);
    json["customGptId"] = jsonOptional(customGptId);
    json["model"] = toStd(model);
    json["ollamaBaseUrl"] = jsonOptional(ollamaBaseUrl);
    json["maxResponseTokens"] = maxResponseTokens;
    json["maxContextTokens"] = maxContextTokens;
    return json;
}

} // namespace kto
