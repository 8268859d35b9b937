#include "model/flow/flow_field_list.h"
#include "text/json.h"

#include <stdexcept>

namespace kto {

namespace {

[[noreturn]] void badEntry(const char *what) { throw std::invalid_argument(std::string("output field entry ") + what); }

QString requiredText(const Json &entry, const char *key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
        badEntry((std::string("without a text '") + key + "'").c_str());
    return fromStd(it->get<std::string>());
}

qint64 requiredInteger(const Json &entry, const char *key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer())
        badEntry((std::string("without an integer '") + key + "'").c_str());
    return it->get<qint64>();
}

AclField fieldFromEntry(const Json &entry) {
    if (!entry.is_object())
        badEntry("is not an object");
    std::optional<int> decimals;
    if (auto it = entry.find("decimals"); it != entry.end() && !it->is_null()) {
        if (!it->is_number_integer())
            badEntry("with decimals that are not an integer");
        decimals = it->get<int>();
    }
    return AclField(requiredText(entry, "name"), normalizeAclFieldCategory(requiredText(entry, "type")),
                    requiredInteger(entry, "startPosition"), requiredInteger(entry, "length"), decimals);
}

} // namespace

Json serializeOutputFieldList(const FieldList &fields) {
    Json list = Json::array();
    for (const AclField &field : fields) {
        Json entry = Json::object();
        entry["name"] = toStd(field.name());
        entry["type"] = toStd(field.type());
        entry["startPosition"] = field.startPosition();
        entry["length"] = field.length();
        if (field.decimals())
            entry["decimals"] = *field.decimals();
        list.push_back(std::move(entry));
    }
    return list;
}

FieldList outputFieldsFromWorkflowJson(const Json &entries) {
    if (entries.is_null())
        return {};
    if (!entries.is_array())
        throw std::invalid_argument("outputFieldList is not an array");
    FieldList fields;
    for (const Json &entry : entries)
        fields.append(fieldFromEntry(entry));
    return fields;
}

} // namespace kto
