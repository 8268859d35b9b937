/*
 * Converts between a task's stored text and its list of variable entries. Reading tries the JSON
 * array first and falls back to the bar-separated form, while writing produces JSON only, so old
 * text changes form once it is saved.
 */
#include "variables/set_variable_config.h"

#include "text/json.h"

namespace kto {

namespace {

std::optional<QList<SetVariableEntry>> parseJsonForm(const QString &text) {
    try {
        const Json array = Json::parse(toStd(text));
        if (!array.is_array())
            return std::nullopt;
        QList<SetVariableEntry> entries;
        for (const Json &element : array) {
            // Elements that are not objects are skipped, and the others still count.
            if (!element.is_object())
                continue;
            const auto textOf = [&](const char *key) {
                auto it = element.find(key);
                return it == element.end() ? QString() : jsonValueText(*it);
            };
            const QString type = textOf("dataType").trimmed();
            entries.append(
                {textOf("name"), textOf("value"), type.isEmpty() ? std::nullopt : std::optional<QString>(type)});
        }
        return entries;
    } catch (const std::exception &) {
        // A failure anywhere discards the whole array, entries already read included, and the
        // caller tries the older form.
        return std::nullopt;
    }
}

} // namespace

QList<SetVariableEntry> parseSetVariableConfig(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1Char('['))) {
        if (std::optional<QList<SetVariableEntry>> entries = parseJsonForm(trimmed))
            return *entries;
    }
    // Only the first bar separates: "vA|x || y" gives vA and "x || y", so the SQL concatenation
    // operator survives.
    const qsizetype bar = trimmed.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {{trimmed, QString()}};
    return {{trimmed.left(bar).trimmed(), trimmed.mid(bar + 1).trimmed()}};
}

QString serializeSetVariableConfig(const QList<SetVariableEntry> &entries) {
    Json array = Json::array();
    for (const SetVariableEntry &entry : entries) {
        Json object = Json::object();
        object["name"] = toStd(entry.name.trimmed());
        object["value"] = toStd(entry.value.trimmed());
        // A blank type is left out, so it reads back as absent.
        const QString type = entry.dataType.value_or(QString()).trimmed();
        if (!type.isEmpty())
            object["dataType"] = toStd(type);
        array.push_back(std::move(object));
    }
    // With the replace handler, invalid UTF-8 is substituted where dump would otherwise throw.
    return fromStd(array.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace kto
