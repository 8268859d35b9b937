#include "model/codecs/python_task_config.h"

namespace kto {

namespace {

// The first of the keys whose value is not null; a null value when none is.
Json firstPresent(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        auto it = object.find(key);
        if (it != object.end() && !it->is_null())
            return *it;
    }
    return nullptr;
}

QStringList trimmedTexts(const Json &list) {
    QStringList texts;
    for (const Json &item : list) {
        const QString text = jsonValueText(item).trimmed();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

QMap<QString, QStringList> readMappings(const Json &value) {
    QMap<QString, QStringList> mappings;
    if (!value.is_object())
        return mappings;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = fromStd(it.key()).trimmed();
        if (key.isEmpty() || it->is_null())
            continue;
        if (it->is_array()) {
            mappings.insert(key, trimmedTexts(*it));
            continue;
        }
        const QString single = jsonValueText(*it).trimmed();
        if (!single.isEmpty())
            mappings.insert(key, {single});
    }
    return mappings;
}

} // namespace

PythonTaskConfig::PythonTaskConfig(QString pluginKey, Json parameters, QMap<QString, QStringList> fieldMappings,
                                   QStringList requiredInputs)
    : pluginKey_(std::move(pluginKey)), parameters_(parameters.is_object() ? std::move(parameters) : Json::object()),
      fieldMappings_(std::move(fieldMappings)), requiredInputs_(std::move(requiredInputs)) {}

PythonTaskConfig PythonTaskConfig::fromInputData(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const Json json = trimmed.startsWith(QLatin1Char('{')) ? parseJson(trimmed) : Json();
    if (!json.is_object())
        return PythonTaskConfig(trimmed, Json::object(), {}, {});
    const Json required = firstPresent(json, {"required_inputs", "requiredInputs"});
    return PythonTaskConfig(jsonValueText(firstPresent(json, {"plugin", "pluginKey"})).trimmed(),
                            firstPresent(json, {"parameters", "params"}),
                            readMappings(firstPresent(json, {"field_mappings", "fieldMappings", "mappings"})),
                            required.is_array() ? trimmedTexts(required) : QStringList());
}

bool PythonTaskConfig::mappingsComplete() const {
    for (const QString &input : requiredInputs_)
        if (fieldMappings_.value(input).isEmpty())
            return false;
    return true;
}

} // namespace kto
