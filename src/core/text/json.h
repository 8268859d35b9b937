#pragma once

// Stored documents keep a fixed key order and their number forms, so they go through nlohmann's
// ordered_json rather than QJsonObject (which sorts keys and prints 1.0 as 1).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace kto {

using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &text) { return text.toStdString(); }
inline QString fromStd(const std::string &text) { return QString::fromStdString(text); }

inline Json jsonText(const QString &text) { return Json(toStd(text)); }
inline Json jsonOptional(const std::optional<QString> &text) { return text ? jsonText(*text) : Json(nullptr); }
template <typename T>
Json jsonOptional(const std::optional<T> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// Lenient readers: a missing key or a value of another kind gives the fallback.
inline QString jsonString(const Json &object, const char *key, const QString &fallback = {}) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? fromStd(it->get<std::string>()) : fallback;
}

inline bool jsonBool(const Json &object, const char *key, bool fallback = false) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline qint64 jsonInt(const Json &object, const char *key, qint64 fallback = 0) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float())
        return static_cast<qint64>(it->get<double>());
    return fallback;
}

inline double jsonDouble(const Json &object, const char *key, double fallback = 0) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : fallback;
}

// Any value as text: a string as it stands, null as empty, every other value in its JSON form.
inline QString jsonValueText(const Json &value) {
    if (value.is_string())
        return fromStd(value.get<std::string>());
    return value.is_null() ? QString() : fromStd(value.dump());
}

// Parses JSON text without throwing; a discarded value on malformed input.
inline Json parseJson(const QString &text) { return Json::parse(toStd(text), nullptr, /*allow_exceptions=*/false); }

inline QString dumpJson(const Json &value) { return fromStd(value.dump()); }

} // namespace kto
