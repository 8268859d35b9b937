/*
 * Maps the many spellings of field types to a few categories and converts field records to and
 * from JSON. The constructor runs every type through normalizeAclFieldCategory, so fields read by
 * fromJson hold a category, or the trimmed original when the type is unknown. The lookup table is
 * built once, on first use, and is only read afterwards.
 */
#include "model/task/acl_field.h"
#include "text/json.h"

#include <QHash>
#include <stdexcept>

namespace kto {

namespace {

const QHash<QString, QString> &categoryOf() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        const auto add = [&m](const QString &category, std::initializer_list<const char *> names) {
            // The first category to claim a name keeps it, so the order of the add calls would
            // decide a name listed twice. Names must be in capitals, since the lookup key is
            // uppercased.
            for (const char *n : names)
                if (!m.contains(QLatin1String(n)))
                    m.insert(QString::fromLatin1(n), category);
        };
        add("Numeric", {"NUMERIC", "NUMBER", "DOUBLE", "FLOAT", "REAL", "INTEGER", "INT", "BIGINT", "HUGEINT",
                        "SMALLINT", "TINYINT", "UBIGINT", "UINTEGER", "USMALLINT", "UTINYINT", "DECIMAL", "NUM"});
        add("Character", {"CHARACTER", "STRING", "VARCHAR", "TEXT", "CHAR", "ASCII", "NOTE", "UNICODE", "PCASCII",
                          "EBCDIC", "CUSTOM", "C"});
        add("Datetime", {"DATETIME", "TIMESTAMP", "T"});
        add("Date", {"DATE"});
        add("Logical", {"LOGICAL", "BOOLEAN", "BOOL", "L"});
        add("ACL", {"ACL"});
        add("Character", {"COMPUTED"});
        return m;
    }();
    return map;
}

// Absent and null both give no value; any other type throws instead of being ignored.
std::optional<QString> optionalString(const Json &json, const char *key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::invalid_argument(std::string("AclField: ") + key + " is not a string");
    return fromStd(it->get<std::string>());
}

// A number with a fraction part, even 1.0, is no JSON integer here and throws.
qint64 requiredInt(const Json &json, const char *key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        throw std::invalid_argument(std::string("AclField: ") + key + " is missing or not an integer");
    return it->get<qint64>();
}

} // namespace

// The size suffix is cut before the lookup: "decimal(18,2)" becomes the key "DECIMAL" and gives
// "Numeric".
QString normalizeAclFieldCategory(const QString &type) {
    QString trimmed = type.trimmed();
    if (trimmed.isEmpty())
        return trimmed;
    QString key = trimmed.toUpper();
    const qsizetype paren = key.indexOf(QLatin1Char('('));
    // A parenthesis at the very start is left alone, as cutting there would leave an empty key.
    if (paren > 0)
        key = key.left(paren).trimmed();
    // An unknown type comes back in its own letter case, not as the uppercased key.
    return categoryOf().value(key, trimmed);
}

AclField::AclField(const QString &name, const QString &type, qint64 startPosition, qint64 length,
                   std::optional<int> decimals, std::optional<QString> aclFieldType,
                   std::optional<QString> computedFormula)
    : name_(name), type_(normalizeAclFieldCategory(type)), startPosition_(startPosition), length_(length),
      decimals_(decimals), aclFieldType_(std::move(aclFieldType)), computedFormula_(std::move(computedFormula)) {}

Json AclField::toJson() const {
    Json json = Json::object();
    json["name"] = toStd(name_);
    json["type"] = toStd(type_);
    json["startPosition"] = startPosition_;
    json["length"] = length_;
    json["decimals"] = jsonOptional(decimals_);
    json["aclFieldType"] = jsonOptional(aclFieldType_);
    json["computedFormula"] = jsonOptional(computedFormula_);
    return json;
}

AclField AclField::fromJson(const Json &json) {
    if (!json.is_object())
        throw std::invalid_argument("AclField: not an object");
    auto name = json.find("name");
    if (name == json.end() || !name->is_string())
        throw std::invalid_argument("AclField: name is missing or not a string");
    // A missing or null type is read as "Character", while a type of another JSON kind throws.
    const std::optional<QString> type = optionalString(json, "type");
    std::optional<int> decimals;
    auto d = json.find("decimals");
    if (d != json.end() && !d->is_null()) {
        if (!d->is_number_integer())
            throw std::invalid_argument("AclField: decimals is not an integer");
        decimals = d->get<int>();
    }
    return AclField(fromStd(name->get<std::string>()), type.value_or(QStringLiteral("Character")),
                    requiredInt(json, "startPosition"), requiredInt(json, "length"), decimals,
                    optionalString(json, "aclFieldType"), optionalString(json, "computedFormula"));
}

QString AclField::toString() const { return name_ + QStringLiteral(" (") + type_ + QLatin1Char(')'); }

} // namespace kto
