/*
 * Reads a computed field definition from its stored text, writes it back and renders it as DEFINE
 * FIELD code. Reading tries the JSON form first and otherwise strips the trailing type markers
 * before it splits the text at "|". Writing picks the form that can be read back and then adds the
 * confirmed type through the same function that outside callers use. Both ways of reading end in
 * the validating constructor, whose exceptions become an empty result.
 */
#include "model/codecs/field_definition.h"

#include "model/task/acl_field.h"
#include "text/json.h"

#include <QDebug>
#include <QStringList>
#include <stdexcept>

namespace kto {

namespace {

const QString kMarker = QStringLiteral("DFTYPE");
const char *const kJsonType = "calculate_field";

// Case and surrounding blanks are ignored, so " dftype " is a marker too.
bool isMarker(const QString &part) { return part.trimmed().toUpper() == kMarker; }

// A category that normalizes to nothing becomes nullopt, which gives callers a single form of "no
// confirmed type".
std::optional<QString> normalizedCategory(const QString &category) {
    const QString normalized = normalizeAclFieldCategory(category.trimmed());
    return normalized.isEmpty() ? std::nullopt : std::optional<QString>(normalized);
}

// The JSON form, which definitions holding "|" are stored in.
std::optional<Json> jsonFormOf(const QString &text) {
    // The test for "{" spares the parser the ordinary pipe texts. The type check below then leaves
    // any other JSON object to be read as pipe text.
    if (!text.trimmed().startsWith(QLatin1Char('{')))
        return std::nullopt;
    Json json = parseJson(text);
    if (!json.is_object() || jsonString(json, "type") != QLatin1String(kJsonType))
        return std::nullopt;
    return json;
}

// A value that is not a string counts as missing rather than as an error.
std::optional<QString> optionalText(const Json &object, const char *key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::optional<QString>(fromStd(it->get<std::string>()))
                                                 : std::nullopt;
}

// Construction errors are reported on the debug output and read as "no definition".
template <typename Build>
std::optional<FieldDefinition> tryBuild(Build build) {
    // Only std::invalid_argument, the type the constructor throws for a broken rule, is turned
    // into nullopt. Other exceptions pass through to the caller.
    try {
        return build();
    } catch (const std::invalid_argument &error) {
        qDebug().noquote() << QStringLiteral("Error creating field definition: ") + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

} // namespace

Json FieldCondition::toJson() const {
    Json json = Json::object();
    json["condition"] = toStd(condition);
    json["value"] = toStd(value);
    return json;
}

FieldDefinition::FieldDefinition(QString fieldName, QString formula, bool isConditional, bool isStatic,
                                 std::optional<QString> staticSourceField, bool treatBlankAsNull,
                                 QList<FieldCondition> conditions, std::optional<QString> confirmedAclType)
    : fieldName_(std::move(fieldName)), formula_(std::move(formula)), isConditional_(isConditional),
      isStatic_(isStatic), staticSourceField_(std::move(staticSourceField)), treatBlankAsNull_(treatBlankAsNull),
      conditions_(std::move(conditions)), confirmedAclType_(std::move(confirmedAclType)) {
    // The checks read the members because the parameters have already been moved from. The first
    // broken rule decides the message.
    if (fieldName_.isEmpty())
        throw std::invalid_argument("Field name cannot be empty");
    // A static field may lack a formula, since toAclCode builds its code from the source field
    // alone.
    if (formula_.isEmpty() && !isStatic_)
        throw std::invalid_argument("Field formula cannot be empty");
    if (isConditional_ && isStatic_)
        throw std::invalid_argument("Field cannot be both conditional and static");
    if (isStatic_ && staticSourceField_.value_or(QString()).trimmed().isEmpty())
        throw std::invalid_argument("Static field source cannot be empty");
}

// In the JSON form the type is a key, which is erased before the object is dumped again; in the
// pipe form it is a pair of parts at the end. A marker whose category is not recognized is still
// removed, with nullopt as its category.
std::pair<std::optional<QString>, QString> FieldDefinition::_stripConfirmedType(const QString &text) {
    if (std::optional<Json> json = jsonFormOf(text)) {
        if (!json->contains("confirmedAclType"))
            return {std::nullopt, text};
        const QString category = jsonString(*json, "confirmedAclType");
        json->erase("confirmedAclType");
        return {normalizedCategory(category), dumpJson(*json)};
    }
    // For "a|b|DFTYPE|X|DFTYPE|Y" the first round takes Y and the second takes X, which leaves
    // "a|b" with category X.
    QStringList parts = text.split(QLatin1Char('|'));
    std::optional<QString> category;
    bool found = false;
    // Each round overwrites the category, so of several trailing markers the leftmost one counts.
    while (parts.size() >= 2 && isMarker(parts.at(parts.size() - 2))) {
        // The category is the last part and its marker the one before, so it must be taken off
        // first.
        category = parts.takeLast().trimmed();
        parts.removeLast();
        found = true;
    }
    if (!found)
        return {std::nullopt, text};
    return {normalizedCategory(*category), parts.join(QLatin1Char('|'))};
}

std::optional<QString> FieldDefinition::confirmedAclTypeFromConfig(const QString &text) {
    return _stripConfirmedType(text).first;
}

// Stripping before adding means that repeated calls replace the type instead of piling up markers.
// A category that normalizes to nothing therefore only removes the old one.
QString FieldDefinition::withConfirmedAclType(const QString &text, const std::optional<QString> &category) {
    QString stripped = _stripConfirmedType(text).second;
    const std::optional<QString> normalized = normalizedCategory(category.value_or(QString()));
    if (!normalized)
        return stripped;
    // A JSON text gets the type as a key, because a marker appended after the closing brace would
    // make it unreadable as JSON.
    if (std::optional<Json> json = jsonFormOf(stripped)) {
        (*json)["confirmedAclType"] = toStd(*normalized);
        return dumpJson(*json);
    }
    return stripped + QLatin1Char('|') + kMarker + QLatin1Char('|') + *normalized;
}

std::optional<FieldDefinition> FieldDefinition::fromJsonText(const Json &json) {
    QList<FieldCondition> conditions;
    auto list = json.find("conditions");
    // A missing list gives no conditions, and entries that are not objects are skipped without
    // rejecting the whole definition.
    if (list != json.end() && list->is_array())
        for (const Json &item : *list)
            if (item.is_object())
                conditions.append({jsonString(item, "condition"), jsonString(item, "value")});
    // With no staticOptions the empty object applies: there is no source field, and blanks are
    // treated as null.
    const Json options = json.value("staticOptions", Json::object());
    return tryBuild([&] {
        return FieldDefinition(jsonString(json, "fieldName"), jsonString(json, "formula"),
                               jsonBool(json, "isConditional"), jsonBool(json, "isStatic"),
                               optionalText(options, "sourceField"), jsonBool(options, "treatBlankAsNull", true),
                               conditions, normalizedCategory(jsonString(json, "confirmedAclType")));
    });
}

std::optional<FieldDefinition> FieldDefinition::fromString(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    // JSON must be tried before splitting, because this form is used just when the values
    // themselves contain "|".
    if (std::optional<Json> json = jsonFormOf(text))
        return fromJsonText(*json);
    // The markers go first so that the positions below count only the definition's own parts.
    const auto stripped = _stripConfirmedType(text);
    const std::optional<QString> category = stripped.first;
    const QString rest = stripped.second;
    const QStringList parts = rest.split(QLatin1Char('|'));
    if (parts.size() < 2)
        return std::nullopt;
    const QString name = parts.at(0).trimmed();
    const QString formula = parts.at(1).trimmed();
    return tryBuild([&] {
        if (parts.size() == 2)
            return FieldDefinition(name, formula, false, false, std::nullopt, true, {}, category);
        // The word is matched without regard to case. A missing source is passed on as nullopt and
        // rejected by the constructor, while a missing fifth part leaves treatBlankAsNull on; only
        // "0" turns it off.
        if (parts.at(2).trimmed().toUpper() == QLatin1String("STATIC")) {
            const std::optional<QString> source =
                parts.size() > 3 ? std::optional<QString>(parts.at(3).trimmed()) : std::nullopt;
            const bool treatBlankAsNull = !(parts.size() > 4 && parts.at(4).trimmed() == QLatin1String("0"));
            return FieldDefinition(name, formula, false, true, source, treatBlankAsNull, {}, category);
        }
        // Any third part other than exactly "1" gives a plain field, and the parts after it are
        // ignored.
        const bool conditional = parts.at(2) == QLatin1String("1");
        QList<FieldCondition> conditions;
        // Pairs start at index 3 and an unpaired last part is dropped: in "n|d|1|c1|v1|c2" there
        // are six parts, so i = 3 gives (c1, v1) and the loop stops at i = 5. A marker pair left
        // in the middle is not taken for a condition.
        for (qsizetype i = 3; conditional && i + 1 < parts.size(); i += 2)
            if (!isMarker(parts.at(i)))
                conditions.append({parts.at(i).trimmed(), parts.at(i + 1).trimmed()});
        return FieldDefinition(name, formula, conditional, false, std::nullopt, true, conditions, category);
    });
}

// A "|" inside any part would be read as a separator and shift the parts after it. A new text
// member that is written to the pipe form has to be tested here as well.
bool FieldDefinition::needsJsonForm() const {
    const QChar bar(QLatin1Char('|'));
    if (fieldName_.contains(bar) || formula_.contains(bar) || staticSourceField_.value_or(QString()).contains(bar))
        return true;
    for (const FieldCondition &c : conditions_)
        if (c.condition.contains(bar) || c.value.contains(bar))
            return true;
    return false;
}

QString FieldDefinition::toString() const {
    QString text;
    if (needsJsonForm()) {
        Json json = toJson();
        // The type is taken out here so that withConfirmedAclType below is the one place that adds
        // it, normalized, for every form.
        json.erase("confirmedAclType");
        text = dumpJson(json);
    } else if (isStatic_) {
        text = fieldName_ + QLatin1Char('|') + formula_ + QStringLiteral("|STATIC|") +
               staticSourceField_.value_or(QString()).trimmed() + QLatin1Char('|') +
               (treatBlankAsNull_ ? QStringLiteral("1") : QStringLiteral("0"));
    } else if (isConditional_) {
        // With no conditions the text ends in "|1|". That splits into four parts, too few for a
        // pair, so it reads back as conditional with an empty list.
        QStringList pairs;
        for (const FieldCondition &c : conditions_)
            pairs.append(c.condition + QLatin1Char('|') + c.value);
        text = fieldName_ + QLatin1Char('|') + formula_ + QStringLiteral("|1|") + pairs.join(QLatin1Char('|'));
    } else {
        text = fieldName_ + QLatin1Char('|') + formula_;
    }
    return withConfirmedAclType(text, confirmedAclType_);
}

Json FieldDefinition::toJson() const {
    Json json = Json::object();
    json["type"] = kJsonType;
    json["fieldName"] = toStd(fieldName_);
    // Only a static field can have an empty formula here, because the constructor refuses it for
    // the others.
    json["formula"] = formula_.isEmpty() ? Json(nullptr) : jsonText(formula_);
    json["isConditional"] = isConditional_;
    json["isStatic"] = isStatic_;
    Json conditions = Json::array();
    for (const FieldCondition &c : conditions_)
        conditions.push_back(c.toJson());
    json["conditions"] = conditions;
    Json options = Json::object();
    options["sourceField"] = jsonOptional(staticSourceField_);
    options["treatBlankAsNull"] = treatBlankAsNull_;
    json["staticOptions"] = options;
    if (confirmedAclType_ && !confirmedAclType_->trimmed().isEmpty())
        json["confirmedAclType"] = toStd(*confirmedAclType_);
    return json;
}

// The conditional form writes one "value IF condition" line for each pair in list order and ends
// with the formula as the default. Name N, formula 0 and the pair (A > 1, 5) give the head, an
// empty line, " 5 IF A > 1" and " 0".
QString FieldDefinition::toAclCode() const {
    const QString head = QStringLiteral("DEFINE FIELD ") + fieldName_ + QStringLiteral(" COMPUTED");
    if (isStatic_) {
        const QString source = staticSourceField_.value_or(QString()).trimmed();
        return head + QStringLiteral("\nSTATIC IF ") + source + QStringLiteral(" <> \"\"\n") + source;
    }
    if (!isConditional_)
        return head + QLatin1Char(' ') + formula_;
    QString code = head + QStringLiteral("\n\n");
    for (const FieldCondition &c : conditions_)
        code += QLatin1Char(' ') + c.value + QStringLiteral(" IF ") + c.condition + QLatin1Char('\n');
    return code + QLatin1Char(' ') + formula_ + QLatin1Char('\n');
}

} // namespace kto
