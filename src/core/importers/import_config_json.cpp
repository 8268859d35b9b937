#include "importers/import_config_json.h"
#include "text/json.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto::import_json {

namespace {

[[noreturn]] void wrongKind(const char *key, const char *expected) {
    throw std::runtime_error(std::string("\"") + key + "\" must be " + expected);
}

const Json *present(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

QStringList stringList(const Json &value, const char *key) {
    if (!value.is_array())
        wrongKind(key, "a list of texts");
    QStringList list;
    for (const Json &element : value) {
        if (!element.is_string())
            wrongKind(key, "a list of texts");
        list.append(fromStd(element.get<std::string>()));
    }
    return list;
}

} // namespace

qint64 truncatedInteger(const Json &number) {
    if (number.is_number_integer())
        return number.get<qint64>();
    return static_cast<qint64>(std::clamp(std::trunc(number.get<double>()), -9.0e18, 9.0e18));
}

Json parseObject(const QString &text, const char *what) {
    Json json = parseJson(text);
    if (json.is_discarded())
        throw std::runtime_error(std::string(what) + " is not valid JSON");
    if (!json.is_object())
        throw std::runtime_error(std::string(what) + " is not a JSON object");
    return json;
}

std::optional<QString> optionalString(const Json &object, const char *key) {
    const Json *value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, "a text");
    return fromStd(value->get<std::string>());
}

QString requiredString(const Json &object, const char *key) {
    std::optional<QString> value = optionalString(object, key);
    if (!value)
        throw std::runtime_error(std::string("\"") + key + "\" is missing");
    return *value;
}

std::optional<QStringList> optionalStringList(const Json &object, const char *key) {
    const Json *value = present(object, key);
    return value ? std::optional<QStringList>(stringList(*value, key)) : std::nullopt;
}

QStringList requiredStringList(const Json &object, const char *key) {
    std::optional<QStringList> value = optionalStringList(object, key);
    if (!value)
        throw std::runtime_error(std::string("\"") + key + "\" is missing");
    return *value;
}

std::optional<qint64> optionalInteger(const Json &object, const char *key) {
    const Json *value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongKind(key, "a number");
    return truncatedInteger(*value);
}

qint64 integerOr(const Json &object, const char *key, qint64 fallback) {
    return optionalInteger(object, key).value_or(fallback);
}

bool boolOr(const Json &object, const char *key, bool fallback) {
    const Json *value = present(object, key);
    if (!value)
        return fallback;
    if (!value->is_boolean())
        wrongKind(key, "true or false");
    return value->get<bool>();
}

Json stringArray(const QStringList &values) {
    Json array = Json::array();
    for (const QString &value : values)
        array.push_back(toStd(value));
    return array;
}

} // namespace kto::import_json

namespace kto {

using namespace import_json;

namespace {

int defaultDecimals(const QStringList &types, qsizetype column) {
    return column < types.size() && types.at(column) == QLatin1String("numeric") ? 2 : 0;
}

// Each element as text, null as the empty text; the stored length is kept.
std::optional<QStringList> formatList(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_array())
        throw std::runtime_error(std::string("\"") + key + "\" must be a list");
    QStringList list;
    for (const Json &element : *it)
        list.append(jsonValueText(element));
    return list;
}

} // namespace

ImportColumnLists ImportColumnLists::withDefaults(QStringList names, QStringList types,
                                                  std::optional<QStringList> dateFormats,
                                                  std::optional<QStringList> dateTimeFormats,
                                                  std::optional<QList<int>> decimals) {
    ImportColumnLists lists;
    const QStringList blanks(names.size(), QString());
    lists.columnDateFormats = std::move(dateFormats).value_or(blanks);
    lists.columnDateTimeFormats = std::move(dateTimeFormats).value_or(blanks);
    if (decimals) {
        lists.columnDecimals = std::move(*decimals);
    } else {
        for (qsizetype i = 0; i < names.size(); ++i)
            lists.columnDecimals.append(defaultDecimals(types, i));
    }
    lists.columnNames = std::move(names);
    lists.columnTypes = std::move(types);
    return lists;
}

ImportColumnLists ImportColumnLists::read(const Json &object) {
    ImportColumnLists lists =
        withDefaults(requiredStringList(object, "columnNames"), requiredStringList(object, "columnTypes"),
                     formatList(object, "columnDateFormats"), formatList(object, "columnDateTimeFormats"));
    const auto it = object.find("columnDecimals");
    if (it == object.end() || it->is_null())
        return lists;
    if (!it->is_array())
        throw std::runtime_error("\"columnDecimals\" must be a list of numbers");
    lists.columnDecimalsExplicit = true;
    for (qsizetype i = 0; i < lists.columnNames.size(); ++i) {
        if (static_cast<size_t>(i) >= it->size())
            break; // the defaults stand for the columns beyond the stored list
        const Json &element = (*it)[static_cast<size_t>(i)];
        if (element.is_null())
            lists.columnDecimals[i] = 2;
        else if (element.is_number())
            lists.columnDecimals[i] = static_cast<int>(std::clamp<qint64>(truncatedInteger(element), 0, 8));
        else
            throw std::runtime_error("\"columnDecimals\" must be a list of numbers");
    }
    // Elements beyond the columns are still checked: a malformed list is a malformed configuration.
    for (size_t i = static_cast<size_t>(lists.columnNames.size()); i < it->size(); ++i)
        if (!(*it)[i].is_null() && !(*it)[i].is_number())
            throw std::runtime_error("\"columnDecimals\" must be a list of numbers");
    return lists;
}

void ImportColumnLists::writeTypesAndFormats(Json &object) const {
    object["columnTypes"] = stringArray(columnTypes);
    object["columnDateFormats"] = stringArray(columnDateFormats);
    object["columnDateTimeFormats"] = stringArray(columnDateTimeFormats);
    Json decimals = Json::array();
    for (int value : columnDecimals)
        decimals.push_back(value);
    object["columnDecimals"] = decimals;
}

} // namespace kto
