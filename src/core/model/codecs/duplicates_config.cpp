/*
 * Turns the stored text of a duplicate search into rules and back, and supplies the defaults and
 * spellings those rules rely on. Reading runs downwards: DuplicatesConfig::parse splits the text
 * at "|", passes each rule object to DuplicateFieldRule::fromJson, and that passes the fuzzy block
 * to DuplicateFuzzyOptions::fromJson; writing goes back up through the toJson methods. A JSON
 * value of the wrong kind travels as std::invalid_argument and is caught in parse, which then
 * falls back to the plain field lists. Names, score columns and the written text come from
 * effectiveRules, so a configuration with bare field names acts like one with exact rules.
 */
#include "model/codecs/duplicates_config.h"

#include "model/codecs/config_text.h"
#include "model/codecs/join_table_config.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

// A missing value becomes an empty string, which matches no alias and so ends in the fallback of
// the calling normalize.
QString lowerTrimmed(const std::optional<QString> &value) { return value.value_or(QString()).trimmed().toLower(); }

// The clamp must come before the cast, because converting a double outside the range of int is
// undefined. So 89.5 gives 90, and 1e12 gives 1000000000.
int roundedInt(double value) { return static_cast<int>(std::clamp(std::round(value), -1e9, 1e9)); }

} // namespace

QString DuplicateCompareType::normalize(const std::optional<QString> &value) {
    QString s = lowerTrimmed(value);
    if (isOneOf(s, {"no_match", "nomatch", "different", "not_equal"}))
        return QStringLiteral("no_match");
    if (s == QLatin1String("fuzzy"))
        return s;
    return QStringLiteral("exact");
}

QString DuplicateFuzzyMethod::normalize(const std::optional<QString> &value) {
    const QString s = lowerTrimmed(value);
    if (isOneOf(s, {"numeric_abs", "within_abs", "absolute", "abs"}))
        return QStringLiteral("numeric_abs");
    if (isOneOf(s, {"numeric_pct", "within_pct", "percent", "variance", "variance_pct"}))
        return QStringLiteral("numeric_pct");
    if (isOneOf(s, {"date_within_days", "within_days", "date_days", "days"}))
        return QStringLiteral("date_within_days");
    // The fallback receives the value as it was given, not the trimmed and lowered copy; a missing
    // one is passed as an empty string.
    return FuzzyMatchMethod::normalize(value.value_or(QString()));
}

// Normalising first lets aliases count too: "percent" becomes "numeric_pct" and is numeric.
bool DuplicateFuzzyMethod::isNumericMethod(const std::optional<QString> &value) {
    const QString m = normalize(value);
    return m == QLatin1String("numeric_abs") || m == QLatin1String("numeric_pct");
}

bool DuplicateFuzzyMethod::isDateMethod(const std::optional<QString> &value) {
    return normalize(value) == QLatin1String("date_within_days");
}

bool DuplicateFuzzyMethod::isNonStringMethod(const std::optional<QString> &value) {
    return isNumericMethod(value) || isDateMethod(value);
}

// The prefix test also takes in longer type names, such as "timestamp with time zone".
bool isDuplicateDateFieldType(const QString &type) {
    const QString t = type.trimmed().toLower();
    return isOneOf(t, {"date", "datetime"}) || t.startsWith(QLatin1String("timestamp"));
}

// Bare type names must match in full; the two prefixes admit types with precision and scale, such
// as "decimal(18,2)".
bool isDuplicateNumericFieldType(const QString &type) {
    const QString t = type.trimmed().toLower();
    return isOneOf(t, {"numeric",  "number", "integer", "int",      "int2",      "int4",     "int8",
                       "smallint", "bigint", "hugeint", "utinyint", "usmallint", "uinteger", "ubigint",
                       "double",   "real",   "float",   "float4",   "float8",    "decimal",  "dec"}) ||
           t.startsWith(QLatin1String("decimal(")) || t.startsWith(QLatin1String("numeric("));
}

// ---- DuplicateFuzzyOptions

const DuplicateFuzzyOptions &DuplicateFuzzyOptions::defaults() {
    // Built on the first call and kept until the program ends, so the references handed out here
    // and by fuzzyOrDefault stay valid.
    static const DuplicateFuzzyOptions value;
    return value;
}

DuplicateFuzzyOptions DuplicateFuzzyOptions::fromJson(const Json &json) {
    // Anything that is not an object gives the defaults without an error, so
    // DuplicateFieldRule::fromJson has to reject wrong kinds before it calls this.
    if (!json.is_object() || json.empty())
        return defaults();
    // Absent members keep their default, and copyWith does the rounding and bounding. The
    // arguments go by position, and neighbours share a type, so a swapped pair would still
    // compile.
    return defaults().copyWith(strictString(json, "method"), strictNumber(json, "minMatchPercent"),
                               strictNumber(json, "withinAbs"), strictNumber(json, "withinPercent"),
                               strictNumber(json, "withinDays"), strictBool(json, "ignoreCase"),
                               strictBool(json, "trimSpaces"), strictBool(json, "ignoreRepeatedSpaces"),
                               strictBool(json, "ignorePunctuation"), strictBool(json, "ignoreCompanySuffixes"));
}

// The keys must stay the same as those fromJson reads, or a saved option would come back as its
// default.
Json DuplicateFuzzyOptions::toJson() const {
    Json json = Json::object();
    json["method"] = toStd(method_);
    json["minMatchPercent"] = minMatchPercent_;
    json["withinAbs"] = withinAbs_;
    json["withinPercent"] = withinPercent_;
    json["withinDays"] = withinDays_;
    json["ignoreCase"] = ignoreCase_;
    json["trimSpaces"] = trimSpaces_;
    json["ignoreRepeatedSpaces"] = ignoreRepeatedSpaces_;
    json["ignorePunctuation"] = ignorePunctuation_;
    json["ignoreCompanySuffixes"] = ignoreCompanySuffixes_;
    return json;
}

// Values kept from this object pass through the same normalising and bounds as new ones, so the
// result is within range whichever members were given.
DuplicateFuzzyOptions DuplicateFuzzyOptions::copyWith(
    const std::optional<QString> &method, std::optional<double> minMatchPercent, std::optional<double> withinAbs,
    std::optional<double> withinPercent, std::optional<double> withinDays, std::optional<bool> ignoreCase,
    std::optional<bool> trimSpaces, std::optional<bool> ignoreRepeatedSpaces, std::optional<bool> ignorePunctuation,
    std::optional<bool> ignoreCompanySuffixes) const {
    DuplicateFuzzyOptions o = *this;
    o.method_ = DuplicateFuzzyMethod::normalize(method.value_or(method_));
    // Rounded first, then held to 1 to 100: 89.6 gives 90, 0 gives 1 and 150 gives 100.
    o.minMatchPercent_ = std::clamp(minMatchPercent ? roundedInt(*minMatchPercent) : minMatchPercent_, 1, 100);
    o.withinAbs_ = std::max(withinAbs.value_or(withinAbs_), 0.0);
    o.withinPercent_ = std::max(withinPercent.value_or(withinPercent_), 0.0);
    // Whole days only, and not below zero: 1.5 becomes 2 and -3 becomes 0.
    o.withinDays_ = std::max(withinDays ? roundedInt(*withinDays) : withinDays_, 0);
    o.ignoreCase_ = ignoreCase.value_or(ignoreCase_);
    o.trimSpaces_ = trimSpaces.value_or(trimSpaces_);
    o.ignoreRepeatedSpaces_ = ignoreRepeatedSpaces.value_or(ignoreRepeatedSpaces_);
    o.ignorePunctuation_ = ignorePunctuation.value_or(ignorePunctuation_);
    o.ignoreCompanySuffixes_ = ignoreCompanySuffixes.value_or(ignoreCompanySuffixes_);
    return o;
}

// ---- DuplicateFieldRule

DuplicateFieldRule::DuplicateFieldRule(QString field, QString compareType, std::optional<DuplicateFuzzyOptions> fuzzy)
    : field_(std::move(field)), compareType_(std::move(compareType)), fuzzy_(std::move(fuzzy)) {}

DuplicateFieldRule DuplicateFieldRule::fromJson(const Json &json) {
    const QString compareType = DuplicateCompareType::normalize(strictString(json, "compareType"));
    const QString field = strictString(json, "field").value_or(QString()).trimmed();
    std::optional<DuplicateFuzzyOptions> fuzzy;
    // Options are read for fuzzy rules alone, so a malformed "fuzzy" member in an exact rule is
    // ignored and does not throw.
    if (compareType == QLatin1String("fuzzy")) {
        auto it = json.find("fuzzy");
        if (it != json.end() && !it->is_null() && !it->is_object())
            throw std::invalid_argument("fuzzy is not an object");
        // An absent or null member is allowed and yields the default options.
        fuzzy = DuplicateFuzzyOptions::fromJson(it != json.end() ? *it : Json(nullptr));
    }
    return DuplicateFieldRule(field, compareType, fuzzy);
}

Json DuplicateFieldRule::toJson() const {
    Json json = Json::object();
    json["field"] = toStd(field_);
    json["compareType"] = toStd(compareType_);
    // The constructor stores the compare type as given, so it is normalised for this test: a rule
    // built with "Fuzzy" still gets its block. A fuzzy rule without options of its own is written
    // with the full defaults.
    if (DuplicateCompareType::normalize(compareType_) == QLatin1String("fuzzy"))
        json["fuzzy"] = fuzzyOrDefault().toJson();
    return json;
}

// The field is kept, but options survive only while the type is fuzzy. Changing a rule to exact
// and back therefore returns the defaults, not the earlier settings.
DuplicateFieldRule DuplicateFieldRule::copyWith(const std::optional<DuplicateFuzzyOptions> &fuzzy,
                                                const std::optional<QString> &compareType, bool clearFuzzy) const {
    const QString type = DuplicateCompareType::normalize(compareType.value_or(compareType_));
    std::optional<DuplicateFuzzyOptions> options;
    // The passed options win, then the rule's own, then the defaults. With clearFuzzy the rule
    // stays fuzzy but holds no options, and fuzzyOrDefault supplies them.
    if (!clearFuzzy && type == QLatin1String("fuzzy"))
        options = fuzzy ? fuzzy : fuzzy_ ? fuzzy_ : DuplicateFuzzyOptions::defaults();
    return DuplicateFieldRule(field_, type, options);
}

// ---- DuplicatesConfig

DuplicatesConfig::DuplicatesConfig(QStringList duplicateFields, QStringList otherFields,
                                   QList<DuplicateFieldRule> rules, bool includeFieldMatchScores, bool hasRuleBlock)
    : duplicateFields_(std::move(duplicateFields)), otherFields_(std::move(otherFields)), rules_(std::move(rules)),
      includeFieldMatchScores_(includeFieldMatchScores), hasRuleBlock_(hasRuleBlock) {}

DuplicatesConfig DuplicatesConfig::parse(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return {};
    const QStringList segments = text->split(QLatin1Char('|'));
    // QStringList::value gives an empty string for a missing segment, so "A,B" without any "|" can
    // be read too.
    DuplicatesConfig config(splitCommaList(segments.value(0)), splitCommaList(segments.value(1)));
    // The marker counts only in its own place, the third segment, so a field named DR does not hide it.
    if (segments.size() < 4 || segments[2] != QLatin1String("DR"))
        return config;
    // Set before the JSON is read, so it records that the marker was there even when the block
    // turns out unreadable.
    config.hasRuleBlock_ = true;
    // The JSON may itself hold "|" inside a string, which the split has cut apart; joining
    // everything from the fourth segment on restores it.
    const Json json = parseJson(segments.mid(3).join(QLatin1Char('|')));
    if (!json.is_object())
        return config;
    try {
        // Read before the rules, so the flag keeps its value when a rule throws later.
        config.includeFieldMatchScores_ = strictBool(json, "includeFieldMatchScores").value_or(false);
        QList<DuplicateFieldRule> rules;
        auto it = json.find("rules");
        if (it != json.end() && it->is_array())
            for (const Json &element : *it)
                if (element.is_object()) {
                    DuplicateFieldRule rule = DuplicateFieldRule::fromJson(element);
                    // A rule without a field name is dropped by itself, and the remaining rules
                    // still count.
                    if (!rule.field().isEmpty())
                        rules.append(std::move(rule));
                }
        config.rules_ = rules;
    } catch (const std::invalid_argument &) {
        // One value of the wrong kind discards the whole rule list, not just its rule; the fields
        // of the first segment then stand.
        config.rules_.clear();
    }
    // The rules overrule the first segment: "A,B" with a single rule for C leaves C as the only
    // duplicate field.
    if (!config.rules_.isEmpty()) {
        config.duplicateFields_.clear();
        for (const DuplicateFieldRule &rule : config.rules_)
            config.duplicateFields_.append(rule.field());
    }
    return config;
}

// Plain duplicate fields are written out as exact rules, so reading the text back gives a
// configuration with rules and hasRuleBlock set, which does not compare equal to the one that was
// saved.
QString DuplicatesConfig::serialize() const {
    QStringList others;
    for (const QString &field : otherFields_)
        if (!field.isEmpty())
            others.append(field);
    Json rules = Json::array();
    for (const DuplicateFieldRule &rule : effectiveRules())
        rules.push_back(rule.toJson());
    Json block = Json::object();
    block["rules"] = std::move(rules);
    block["includeFieldMatchScores"] = includeFieldMatchScores_;
    return ruleFieldNames().join(QLatin1Char(',')) + QLatin1Char('|') + others.join(QLatin1Char(',')) +
           QStringLiteral("|DR|") + compactJson(block);
}

// Explicit rules replace the plain list altogether; the two are not merged.
QList<DuplicateFieldRule> DuplicatesConfig::effectiveRules() const {
    if (!rules_.isEmpty())
        return rules_;
    QList<DuplicateFieldRule> rules;
    for (const QString &field : duplicateFields_)
        if (!field.trimmed().isEmpty())
            rules.append(DuplicateFieldRule(field.trimmed(), QStringLiteral("exact")));
    return rules;
}

QStringList DuplicatesConfig::ruleFieldNames() const {
    QStringList names;
    for (const DuplicateFieldRule &rule : effectiveRules())
        if (!rule.field().isEmpty())
            names.append(rule.field());
    return names;
}

QStringList DuplicatesConfig::fieldScoreColumnNames() const {
    QStringList names;
    if (!includeFieldMatchScores_)
        return names;
    // One column for each rule, in rule order: a no_match rule on Amount gives "Amount_Result", an
    // exact or fuzzy one "Amount_Score".
    for (const DuplicateFieldRule &rule : effectiveRules())
        names.append(rule.field() + (DuplicateCompareType::normalize(rule.compareType()) == QLatin1String("no_match")
                                         ? QStringLiteral("_Result")
                                         : QStringLiteral("_Score")));
    return names;
}

QString DuplicatesConfig::storageProblem() const {
    // serialize joins names without escaping them, so a "," would split one name into two and a
    // "|" would shift the segments that parse counts on.
    return separatorProblem(ruleFieldNames() + otherFields_, QStringLiteral("|,"));
}

} // namespace kto
