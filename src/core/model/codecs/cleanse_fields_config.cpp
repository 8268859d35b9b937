/*
 * Holds the settings of a Cleanse Fields task: it reads them from JSON text, edits them through
 * modified copies, writes them back and derives the output fields and display texts. parse builds
 * the fields and their actions through the fromJson functions, and serialize goes back through
 * toJson. Fields that change nothing are not written, so after a parse reconcileWithUpstream has
 * to be run to get an entry for each upstream field again. It also marks the entries whose source
 * field has disappeared.
 */
#include "model/codecs/cleanse_fields_config.h"

#include "model/codecs/cleanse_field_type.h"
#include "model/codecs/config_text.h"

#include <QHash>
#include <QSet>
#include <stdexcept>

namespace kto {

namespace {

// hasAlteryxStringAction, and through it isPassthrough, knows string actions only from this list.
// An action type missing here would leave its field counted as unchanged, and serialize would drop
// it.
const char *const kStringActions[] = {"trim",          "normalizeWhitespace", "removeAllWhitespace", "removeLetters",
                                      "removeNumbers", "removePunctuation",   "changeCase"};

std::optional<int> strictSmallInt(const Json &object, const char *key) {
    const auto value = strictInt(object, key);
    return value ? std::optional(static_cast<int>(*value)) : std::nullopt;
}

// The fallback applies only when the key is absent; a value that is there goes through
// jsonTextForm whatever its JSON type.
QString paramText(const Json &params, const char *key, const QString &fallback) {
    auto it = params.find(key);
    return it != params.end() ? jsonTextForm(*it) : fallback;
}

} // namespace

// ---- CleanseFieldAction

CleanseFieldAction::CleanseFieldAction(QString actionType, bool enabled, Json paramsWhenOn)
    : actionType_(std::move(actionType)), enabled_(enabled),
      paramsWhenOn_(paramsWhenOn.is_object() ? std::move(paramsWhenOn) : Json::object()) {}

// All keys besides the two known ones become parameters, so settings unknown to this code survive
// a read and a write. An action counts as enabled when no flag can be read.
CleanseFieldAction CleanseFieldAction::fromJson(const Json &json) {
    Json params = Json::object();
    for (auto it = json.begin(); it != json.end(); ++it)
        if (it.key() != "actionType" && it.key() != "enabled")
            params[it.key()] = it.value();
    return CleanseFieldAction(strictString(json, "actionType").value_or(QString()),
                              strictBool(json, "enabled").value_or(true), std::move(params));
}

Json CleanseFieldAction::toJson() const {
    Json json = Json::object();
    json["actionType"] = toStd(actionType_);
    json["enabled"] = enabled_;
    // The two names are skipped again because the constructor accepts any object, and a parameter
    // called "enabled" would overwrite the flag set above.
    for (auto it = paramsWhenOn_.begin(); it != paramsWhenOn_.end(); ++it)
        if (it.key() != "actionType" && it.key() != "enabled")
            json[it.key()] = it.value();
    return json;
}

// ---- CleanseFieldConfig

CleanseFieldConfig::CleanseFieldConfig(QString sourceFieldName, QString outputFieldName, QString outputFieldType,
                                       std::optional<int> decimalPrecision, std::optional<int> decimalScale,
                                       QList<CleanseFieldAction> actions, bool missingSource)
    : sourceFieldName_(std::move(sourceFieldName)), outputFieldName_(std::move(outputFieldName)),
      outputFieldType_(std::move(outputFieldType)), decimalPrecision_(decimalPrecision), decimalScale_(decimalScale),
      actions_(std::move(actions)), missingSource_(missingSource) {}

// Actions that are not JSON objects are skipped. The output type may be an object with type,
// precision and scale, or a plain string; without either it is VARCHAR.
CleanseFieldConfig CleanseFieldConfig::fromJson(const Json &json) {
    QList<CleanseFieldAction> actions;
    auto a = json.find("actions");
    if (a != json.end() && a->is_array())
        for (const Json &element : *a)
            if (element.is_object())
                actions.append(CleanseFieldAction::fromJson(element));

    QString type = QStringLiteral("VARCHAR");
    std::optional<int> precision;
    std::optional<int> scale;
    auto t = json.find("outputFieldType");
    if (t != json.end() && t->is_object()) {
        type = strictString(*t, "type").value_or(QStringLiteral("VARCHAR")).toUpper();
        precision = strictSmallInt(*t, "precision");
        scale = strictSmallInt(*t, "scale");
    } else if (t != json.end() && t->is_string()) {
        type = fromStd(t->get<std::string>()).toUpper();
    }
    // Older documents kept precision and scale beside the type.
    const auto fieldPrecision = strictSmallInt(json, "decimalPrecision");
    const auto fieldScale = strictSmallInt(json, "decimalScale");
    // Values inside the type object win, and the outer ones fill each gap separately. With only
    // scale 4 inside, and 12 and 2 outside, the result is precision 12 and scale 4.
    if (!precision)
        precision = fieldPrecision;
    if (!scale)
        scale = fieldScale;

    return CleanseFieldConfig(strictString(json, "sourceFieldName").value_or(QString()),
                              strictString(json, "outputFieldName").value_or(QString()), type, precision, scale,
                              std::move(actions), strictBool(json, "missingSource").value_or(false));
}

Json CleanseFieldConfig::toJson() const {
    Json type = Json::object();
    type["type"] = toStd(outputFieldType_);
    // Precision and scale are written for DECIMAL only, so values still held from an earlier
    // DECIMAL choice are lost on saving once the type is another one.
    if (CleanseFieldType::baseType(outputFieldType_) == QLatin1String("DECIMAL")) {
        type["precision"] = decimalPrecision_.value_or(18);
        type["scale"] = decimalScale_.value_or(2);
    }
    Json json = Json::object();
    json["sourceFieldName"] = toStd(sourceFieldName_);
    json["outputFieldName"] = toStd(outputFieldName_);
    json["outputFieldType"] = std::move(type);
    // Written only when true, as fromJson reads an absent flag as false.
    if (missingSource_)
        json["missingSource"] = true;
    Json actions = Json::array();
    for (const CleanseFieldAction &action : actions_)
        actions.push_back(action.toJson());
    json["actions"] = std::move(actions);
    return json;
}

// An argument left empty keeps the current value. Precision and scale are doubly optional so that
// a caller can also clear them: an outer value holding an empty inner one sets none. The source
// name cannot be changed, since it is the key by which fields are matched.
CleanseFieldConfig CleanseFieldConfig::copyWith(const std::optional<QString> &outputFieldName,
                                                const std::optional<QString> &outputFieldType,
                                                std::optional<std::optional<int>> decimalPrecision,
                                                std::optional<std::optional<int>> decimalScale,
                                                const std::optional<QList<CleanseFieldAction>> &actions,
                                                std::optional<bool> missingSource) const {
    return CleanseFieldConfig(sourceFieldName_, outputFieldName.value_or(outputFieldName_),
                              outputFieldType.value_or(outputFieldType_), decimalPrecision.value_or(decimalPrecision_),
                              decimalScale.value_or(decimalScale_), actions.value_or(actions_),
                              missingSource.value_or(missingSource_));
}

// Switching on enables the action where it stands, with the given parameters or else those it
// already has. Switching off removes the entry, so its parameters are gone when it is switched on
// again. The other actions keep their order.
CleanseFieldConfig CleanseFieldConfig::withAction(const QString &actionType, bool on,
                                                  const std::optional<Json> &params) const {
    QList<CleanseFieldAction> result;
    bool found = false;
    for (const CleanseFieldAction &action : actions_) {
        if (action.actionType() != actionType) {
            result.append(action);
            continue;
        }
        found = true;
        if (on)
            result.append(CleanseFieldAction(actionType, true, params.value_or(action.paramsWhenOn())));
    }
    // An action not in the list yet goes to the end, with empty parameters if none were given.
    if (on && !found)
        result.append(CleanseFieldAction(actionType, true, params.value_or(Json::object())));
    return copyWith({}, {}, {}, {}, result);
}

// The pointer refers into actions_, so it must not outlive this object or a change to its list.
const CleanseFieldAction *CleanseFieldConfig::firstEnabled(const QString &actionType) const {
    for (const CleanseFieldAction &action : actions_)
        if (action.enabled() && action.actionType() == actionType)
            return &action;
    return nullptr;
}

bool CleanseFieldConfig::hasAction(const QString &actionType) const { return firstEnabled(actionType) != nullptr; }
bool CleanseFieldConfig::convertTypeEnabled() const { return hasAction(QStringLiteral("convertType")); }
bool CleanseFieldConfig::replaceNullEnabled() const { return hasAction(QStringLiteral("replaceNull")); }

bool CleanseFieldConfig::hasAlteryxStringAction() const {
    for (const char *type : kStringActions)
        if (hasAction(QLatin1String(type)))
            return true;
    return false;
}

// A blank output name is no rename; calculateOutputFields then keeps the input name.
bool CleanseFieldConfig::hasRename() const {
    return !outputFieldName_.trimmed().isEmpty() && outputFieldName_ != sourceFieldName_;
}

// Decides what serialize leaves out. A missing source is never a passthrough, so its entry stays
// in the saved text. An output type chosen while convertType is off does not count as a change.
bool CleanseFieldConfig::isPassthrough() const {
    return !missingSource_ && outputFieldName_ == sourceFieldName_ && !convertTypeEnabled() && !replaceNullEnabled() &&
           !hasAlteryxStringAction();
}

QString CleanseFieldConfig::formattedOutputTypeSql() const {
    QString base = CleanseFieldType::baseType(outputFieldType_);
    if (base != QLatin1String("DECIMAL"))
        return base;
    // Each default stands in on its own: precision 12 without a scale gives DECIMAL(12, 2).
    return QStringLiteral("DECIMAL(%1, %2)").arg(decimalPrecision_.value_or(18)).arg(decimalScale_.value_or(2));
}

// Takes the first enabled convertType action that has a "dateParse" object, passing over those
// without one. JSON null means there is none.
Json CleanseFieldConfig::dateParseSpecJson() const {
    for (const CleanseFieldAction &action : actions_) {
        if (!action.enabled() || action.actionType() != QLatin1String("convertType"))
            continue;
        auto it = action.paramsWhenOn().find("dateParse");
        if (it != action.paramsWhenOn().end() && it->is_object())
            return *it;
    }
    return Json(nullptr);
}

// No value means the action is off. When it is on, a missing or unknown mode reads as "upper".
std::optional<QString> CleanseFieldConfig::changeCaseMode() const {
    const CleanseFieldAction *action = firstEnabled(QStringLiteral("changeCase"));
    if (!action)
        return std::nullopt;
    const QString mode = paramText(action->paramsWhenOn(), "caseMode", QString()).trimmed().toLower();
    if (mode == QLatin1String("lower") || mode == QLatin1String("title"))
        return mode;
    return QStringLiteral("upper");
}

std::optional<QString> CleanseFieldConfig::customReplacementValue() const {
    for (const CleanseFieldAction &action : actions_) {
        if (!action.enabled() || action.actionType() != QLatin1String("replaceNull"))
            continue;
        const Json &params = action.paramsWhenOn();
        // An absent mode counts as the type's default, so the search moves on to the next
        // replaceNull action.
        if (paramText(params, "replacementMode", QStringLiteral("defaultForType")) != QLatin1String("custom"))
            continue;
        auto it = params.find("replacementValue");
        // The first custom action ends the search even when it has no value, and the result is
        // then none.
        return it != params.end() ? std::optional(jsonTextForm(*it)) : std::nullopt;
    }
    return std::nullopt;
}

QStringList CleanseFieldConfig::badgeLabels() const {
    QStringList labels;
    if (replaceNullEnabled())
        labels << QStringLiteral("Null");
    // changeCase is left out of the table because its label depends on the mode, which is handled
    // below.
    const std::pair<const char *, const char *> stringBadges[] = {
        {"trim", "Trim"},         {"normalizeWhitespace", "WS"}, {"removeAllWhitespace", "NoWS"},
        {"removeLetters", "NoA"}, {"removeNumbers", "No9"},      {"removePunctuation", "NoP"}};
    for (const auto &[type, label] : stringBadges)
        if (hasAction(QLatin1String(type)))
            labels << QLatin1String(label);
    if (const auto mode = changeCaseMode())
        labels << (*mode == QLatin1String("lower")   ? QStringLiteral("lower")
                   : *mode == QLatin1String("title") ? QStringLiteral("Title")
                                                     : QStringLiteral("UPPER"));
    if (hasRename())
        labels << QStringLiteral("Rename");
    if (convertTypeEnabled())
        labels << QStringLiteral("Type");
    return labels;
}

// ---- CleanseFieldsConfig

CleanseFieldsConfig::CleanseFieldsConfig(int configurationVersion, QList<CleanseFieldConfig> fields,
                                         bool removeNullRows, bool removeNullColumns)
    : configurationVersion_(configurationVersion), fields_(std::move(fields)), removeNullRows_(removeNullRows),
      removeNullColumns_(removeNullColumns) {}

// Blank text, or JSON that is not an object, gives the default configuration instead of an error.
// Elements of "fields" that are not objects are skipped, and a version that cannot be read becomes
// 1.
CleanseFieldsConfig CleanseFieldsConfig::parse(const QString &text) {
    if (text.trimmed().isEmpty())
        return CleanseFieldsConfig();
    const Json json = parseJson(text);
    if (!json.is_object())
        return CleanseFieldsConfig();
    try {
        QList<CleanseFieldConfig> fields;
        auto f = json.find("fields");
        if (f != json.end() && f->is_array())
            for (const Json &element : *f)
                if (element.is_object())
                    fields.append(CleanseFieldConfig::fromJson(element));
        const auto version = strictInt(json, "configurationVersion");
        return CleanseFieldsConfig(version ? static_cast<int>(*version) : 1, std::move(fields),
                                   strictBool(json, "removeNullRows").value_or(false),
                                   strictBool(json, "removeNullColumns").value_or(false));
    } catch (const std::invalid_argument &) {
        // Gives up the fields already read as well, so the caller gets either the whole
        // configuration or the default one.
        return CleanseFieldsConfig();
    }
}

QString CleanseFieldsConfig::serialize() const {
    Json fields = Json::array();
    // Passthrough fields hold nothing that the upstream field list cannot supply again.
    for (const CleanseFieldConfig &field : fields_)
        if (!field.isPassthrough())
            fields.push_back(field.toJson());
    Json json = Json::object();
    json["taskType"] = "cleanseFields";
    json["configurationVersion"] = configurationVersion_;
    json["removeNullRows"] = removeNullRows_;
    json["removeNullColumns"] = removeNullColumns_;
    json["fields"] = std::move(fields);
    return compactJson(json);
}

// Counts fields, not actions: one field with both trim and removeNumbers is one string cleanse.
// Two renamed fields, one of them also trimmed, give "2 renames, 1 string cleanse".
QString CleanseFieldsConfig::summaryText() const {
    int renames = 0;
    int conversions = 0;
    int cleanses = 0;
    bool nullReplacement = false;
    for (const CleanseFieldConfig &field : fields_) {
        // Settings for a field that is no longer there have no effect, so they are not counted.
        if (field.missingSource())
            continue;
        // The bool results add 0 or 1 to the counters.
        renames += field.hasRename();
        conversions += field.convertTypeEnabled();
        cleanses += field.hasAlteryxStringAction();
        nullReplacement = nullReplacement || field.replaceNullEnabled();
    }
    const auto counted = [](int n, const char *word) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(word) + (n == 1 ? "" : "s");
    };
    QStringList parts;
    if (nullReplacement)
        parts << QStringLiteral("NULL replacements");
    if (renames > 0)
        parts << counted(renames, "rename");
    if (conversions > 0)
        parts << counted(conversions, "type conversion");
    if (cleanses > 0)
        parts << counted(cleanses, "string cleanse");
    if (removeNullRows_)
        parts << QStringLiteral("Remove null rows");
    if (removeNullColumns_)
        parts << QStringLiteral("Remove null columns");
    return parts.isEmpty() ? QStringLiteral("No cleanse actions") : parts.join(QStringLiteral(", "));
}

QList<AclField> CleanseFieldsConfig::calculateOutputFields(const QList<AclField> &inputFields) const {
    // The pointers refer into fields_, which does not change during the call. If two entries name
    // the same source, the later one replaces the earlier.
    QHash<QString, const CleanseFieldConfig *> bySource;
    for (const CleanseFieldConfig &field : fields_)
        bySource.insert(field.sourceFieldName(), &field);
    QList<AclField> output;
    for (const AclField &input : inputFields) {
        const CleanseFieldConfig *config = bySource.value(input.name());
        // Unconfigured and unchanged fields are copied whole, so their original type word, length
        // and decimals are kept.
        if (!config || config->isPassthrough()) {
            output.append(input);
            continue;
        }
        if (config->missingSource())
            continue;
        // Without a conversion the field's own type is used, translated to the target words that
        // cleanseTypeToAclFieldMeta reads.
        const QString type = config->convertTypeEnabled() ? config->formattedOutputTypeSql()
                                                          : normalizeAclTypeToCleanseType(input.type());
        const QString name = config->hasRename() ? config->outputFieldName() : input.name();
        output.append(cleanseTypeToAclFieldMeta(type, input, name));
    }
    return output;
}

// The result follows the upstream order, with the entries that lost their source at the end. With
// a and b stored and b and c upstream, it holds b as stored, a new entry for c, then a marked as
// missing.
CleanseFieldsConfig CleanseFieldsConfig::reconcileWithUpstream(const CleanseFieldsConfig &config,
                                                               const QList<AclField> &upstreamFields) {
    QHash<QString, const CleanseFieldConfig *> bySource;
    for (const CleanseFieldConfig &field : config.fields_)
        bySource.insert(field.sourceFieldName(), &field);
    QList<CleanseFieldConfig> fields;
    QSet<QString> upstreamNames;
    for (const AclField &upstream : upstreamFields) {
        upstreamNames.insert(upstream.name());
        if (const CleanseFieldConfig *stored = bySource.value(upstream.name())) {
            // Clears the missing mark, so a field that comes back upstream takes effect again with
            // its old settings.
            fields.append(stored->copyWith({}, {}, {}, {}, {}, false));
            continue;
        }
        // The length serves as precision only when decimals are known and it is at least 1: length
        // 12 with 3 decimals gives 12 and 3. Otherwise the precision is 18.
        const bool hasDecimals = upstream.decimals().has_value() && upstream.length() >= 1;
        // Both names are equal and there are no actions, so the new entry is a passthrough and is
        // not saved until the user changes it.
        fields.append(CleanseFieldConfig(upstream.name(), upstream.name(),
                                         normalizeAclTypeToCleanseType(upstream.type()),
                                         hasDecimals ? static_cast<int>(upstream.length()) : 18, upstream.decimals()));
    }
    // Entries without an upstream field are marked rather than deleted, which keeps their settings
    // in the saved text.
    for (const CleanseFieldConfig &field : config.fields_)
        if (!upstreamNames.contains(field.sourceFieldName()))
            fields.append(field.copyWith({}, {}, {}, {}, {}, true));
    return CleanseFieldsConfig(config.configurationVersion_, std::move(fields), config.removeNullRows_,
                               config.removeNullColumns_);
}

} // namespace kto
