#include "model/codecs/join_table_config.h"

#include "model/codecs/config_text.h"

#include <QRegularExpression>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

const QStringList kJoinTypes{"INNER", "OUTER", "LEFT", "RIGHT", "FULL"};

bool isJoinType(const QString &word) { return kJoinTypes.contains(word.toUpper()); }

QString lowerTrimmed(const std::optional<QString> &text, const char *fallback) {
    return text ? text->trimmed().toLower() : QString::fromLatin1(fallback);
}

QList<JoinCondition> pairsFromKeyLists(const QString &primaryKeys, const QString &secondaryKeys) {
    const QStringList left = splitCommaList(primaryKeys);
    const QStringList right = splitCommaList(secondaryKeys);
    QList<JoinCondition> pairs;
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i)
        pairs.append(JoinCondition(left[i], QStringLiteral("="), right[i]));
    return pairs;
}

// The mode and conditions of the JSON after the marker; a failure part way keeps the mode already read.
std::pair<JoinConditionMode, QList<JoinCondition>> readConditionsJson(const QString &text) {
    JoinConditionMode mode = JoinConditionMode::basic;
    const Json json = parseJson(text);
    if (!json.is_object())
        return {mode, {}};
    try {
        if (strictString(json, "mode").value_or(QString()).toLower() == QLatin1String("advanced"))
            mode = JoinConditionMode::advanced;
        QList<JoinCondition> conditions;
        auto it = json.find("conditions");
        if (it != json.end() && it->is_array())
            for (const Json &element : *it)
                if (element.is_object()) {
                    JoinCondition condition = JoinCondition::fromJson(element);
                    if (!condition.left().trimmed().isEmpty() && !condition.right().trimmed().isEmpty())
                        conditions.append(std::move(condition));
                }
        return {mode, conditions};
    } catch (const std::invalid_argument &) {
        return {mode, {}};
    }
}

} // namespace

// ---- vocabularies

const QStringList &JoinConditionOperator::all() {
    static const QStringList ops{"=", "<>", ">", ">=", "<", "<=", "Fuzzy"};
    return ops;
}

QString JoinConditionOperator::normalize(const std::optional<QString> &op) {
    const QString s = op ? op->trimmed() : QStringLiteral("=");
    if (s.toLower() == QLatin1String("fuzzy"))
        return QStringLiteral("Fuzzy");
    return all().contains(s) ? s : QStringLiteral("=");
}

const QStringList &FuzzyMatchMethod::ids() {
    static const QStringList methods{"jaro_winkler",        "jaro",   "jaccard", "levenshtein",
                                     "damerau_levenshtein", "hamming"};
    return methods;
}

QString FuzzyMatchMethod::normalize(const std::optional<QString> &method) {
    QString s = lowerTrimmed(method, "jaro_winkler");
    if (ids().contains(s))
        return s;
    static const std::pair<const char *, const char *> aliases[] = {{"name", "jaro_winkler"},
                                                                    {"short_text", "jaro_winkler"},
                                                                    {"jaro_winkler_similarity", "jaro_winkler"},
                                                                    {"jaro_similarity", "jaro"},
                                                                    {"edit_distance", "levenshtein"},
                                                                    {"editdist3", "levenshtein"},
                                                                    {"damerau", "damerau_levenshtein"},
                                                                    {"osa", "damerau_levenshtein"},
                                                                    {"mismatches", "hamming"}};
    for (const auto &[alias, id] : aliases)
        if (s == QLatin1String(alias))
            return QLatin1String(id);
    return QStringLiteral("jaro_winkler");
}

const QStringList &FuzzyMatchStrength::ids() {
    static const QStringList strengths{"strict", "recommended", "broad", "custom"};
    return strengths;
}

QString FuzzyMatchStrength::normalize(const std::optional<QString> &strength) {
    const QString s = lowerTrimmed(strength, "recommended");
    return ids().contains(s) ? s : QStringLiteral("recommended");
}

double FuzzyMatchStrength::thresholdFor(const QString &strength, std::optional<double> customThreshold) {
    const QString s = normalize(strength);
    if (s == QLatin1String("strict"))
        return 0.95;
    if (s == QLatin1String("broad"))
        return 0.85;
    if (s == QLatin1String("custom"))
        return std::clamp(customThreshold.value_or(0.9), 0.0, 1.0);
    return 0.9;
}

// ---- FuzzyMatchConfig

FuzzyMatchConfig::FuzzyMatchConfig(QString method, QString strength, double threshold, bool ignoreCase, bool trimSpaces,
                                   bool includeMatchScore)
    : method_(std::move(method)), strength_(std::move(strength)), threshold_(threshold), ignoreCase_(ignoreCase),
      trimSpaces_(trimSpaces), includeMatchScore_(includeMatchScore) {}

const FuzzyMatchConfig &FuzzyMatchConfig::defaults() {
    static const FuzzyMatchConfig value;
    return value;
}

Json FuzzyMatchConfig::toJson() const {
    Json json = Json::object();
    json["method"] = toStd(method_);
    json["strength"] = toStd(strength_);
    json["threshold"] = threshold_;
    json["ignoreCase"] = ignoreCase_;
    json["trimSpaces"] = trimSpaces_;
    json["includeMatchScore"] = includeMatchScore_;
    return json;
}

FuzzyMatchConfig FuzzyMatchConfig::fromJson(const Json &json) {
    if (!json.is_object() || json.empty())
        return defaults();
    const QString strength = FuzzyMatchStrength::normalize(strictString(json, "strength"));
    const auto threshold = strictNumber(json, "threshold");
    return FuzzyMatchConfig(
        FuzzyMatchMethod::normalize(strictString(json, "method")), strength,
        FuzzyMatchStrength::thresholdFor(strength, threshold), strictBool(json, "ignoreCase").value_or(true),
        strictBool(json, "trimSpaces").value_or(true), strictBool(json, "includeMatchScore").value_or(false));
}

FuzzyMatchConfig FuzzyMatchConfig::copyWith(const std::optional<QString> &method,
                                            const std::optional<QString> &strength, std::optional<double> threshold,
                                            std::optional<bool> ignoreCase, std::optional<bool> trimSpaces,
                                            std::optional<bool> includeMatchScore) const {
    const QString newStrength = FuzzyMatchStrength::normalize(strength.value_or(strength_));
    return FuzzyMatchConfig(FuzzyMatchMethod::normalize(method.value_or(method_)), newStrength,
                            FuzzyMatchStrength::thresholdFor(newStrength, threshold.value_or(threshold_)),
                            ignoreCase.value_or(ignoreCase_), trimSpaces.value_or(trimSpaces_),
                            includeMatchScore.value_or(includeMatchScore_));
}

// ---- JoinCondition

JoinCondition::JoinCondition(QString left, QString op, QString right, std::optional<FuzzyMatchConfig> fuzzy)
    : left_(std::move(left)), op_(std::move(op)), right_(std::move(right)), fuzzy_(std::move(fuzzy)) {}

Json JoinCondition::toJson() const {
    Json json = Json::object();
    json["left"] = toStd(left_);
    json["op"] = toStd(op_);
    json["right"] = toStd(right_);
    if (op_ == QLatin1String("Fuzzy"))
        json["fuzzy"] = fuzzyOrDefault().toJson();
    return json;
}

JoinCondition JoinCondition::fromJson(const Json &json) {
    const QString op = JoinConditionOperator::normalize(strictString(json, "op"));
    std::optional<FuzzyMatchConfig> fuzzy;
    if (op == QLatin1String("Fuzzy")) {
        auto it = json.find("fuzzy");
        fuzzy = FuzzyMatchConfig::fromJson(it != json.end() && it->is_object() ? *it : Json(nullptr));
    }
    return JoinCondition(strictString(json, "left").value_or(QString()).trimmed(), op,
                         strictString(json, "right").value_or(QString()).trimmed(), fuzzy);
}

bool JoinCondition::isBasicFieldEquality() const {
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return op_ == QLatin1String("=") && identifier.match(left_.trimmed()).hasMatch() &&
           identifier.match(right_.trimmed()).hasMatch();
}

// ---- JoinTableConfig

JoinTableConfig::JoinTableConfig(QString primaryKeys, QString secondaryKeys, QString joinType, QString primaryTaskId,
                                 QString secondaryTaskId, QString primaryFields, QString secondaryFields,
                                 JoinConditionMode mode, QList<JoinCondition> conditions)
    : primaryKeys_(std::move(primaryKeys)), secondaryKeys_(std::move(secondaryKeys)), joinType_(std::move(joinType)),
      primaryTaskId_(std::move(primaryTaskId)), secondaryTaskId_(std::move(secondaryTaskId)),
      primaryFields_(std::move(primaryFields)), secondaryFields_(std::move(secondaryFields)), mode_(mode),
      conditions_(std::move(conditions)) {}

std::optional<JoinTableConfig> JoinTableConfig::parse(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QStringList raw = trimmed.split(QLatin1Char('|'));
    QStringList p;
    for (const QString &part : raw)
        p.append(part.trimmed());
    const qsizetype n = p.size();

    // The marker counts only in its own place, the eighth part, so a field list holding a field named JC1
    // does not hide it; the JSON after it is taken raw, so blanks beside a "|" inside a formula survive.
    if (n >= 7) {
        const bool hasMarker = n >= 9 && p[7] == QLatin1String("JC1");
        auto [mode, conditions] = hasMarker ? readConditionsJson(raw.mid(8).join(QLatin1Char('|')))
                                            : std::pair{JoinConditionMode::basic, QList<JoinCondition>{}};
        if (conditions.isEmpty() && !p[0].isEmpty() && !p[1].isEmpty()) {
            conditions = pairsFromKeyLists(p[0], p[1]);
            mode = JoinConditionMode::basic;
        }
        const QString type = isJoinType(p[2]) ? p[2].toUpper() : QStringLiteral("INNER");
        return JoinTableConfig(p[0], p[1], type, p[3], p[4], p[5], p[6], mode, conditions);
    }
    if (n >= 4 && isJoinType(p[1]))
        return JoinTableConfig(p[0], p[0], p[1].toUpper(), p[2], p[3], p.value(4), p.value(5), JoinConditionMode::basic,
                               pairsFromKeyLists(p[0], p[0]));
    if (n >= 3 && isJoinType(p[2]))
        return JoinTableConfig(p[0], p[1], p[2].toUpper(), {}, {}, {}, {}, JoinConditionMode::basic,
                               pairsFromKeyLists(p[0], p[1]));
    return std::nullopt;
}

QString JoinTableConfig::serialize() const {
    QString text = QStringList{primaryKeys_,     secondaryKeys_, joinType_,       primaryTaskId_,
                               secondaryTaskId_, primaryFields_, secondaryFields_}
                       .join(QLatin1Char('|'));
    if (conditions_.isEmpty() && mode_ == JoinConditionMode::basic)
        return text;
    Json conditions = Json::array();
    for (const JoinCondition &condition : conditions_)
        conditions.push_back(condition.toJson());
    Json json = Json::object();
    json["mode"] = mode_ == JoinConditionMode::advanced ? "advanced" : "basic";
    json["conditions"] = std::move(conditions);
    return text + QStringLiteral("|JC1|") + compactJson(json);
}

QList<JoinCondition> JoinTableConfig::basicEqualityPairs() const {
    if (!conditions_.isEmpty() && mode_ == JoinConditionMode::basic)
        return conditions_;
    return pairsFromKeyLists(primaryKeys_, secondaryKeys_);
}

std::pair<QString, QString> JoinTableConfig::keysFromConditions(const QList<JoinCondition> &conditions) {
    QStringList left;
    QStringList right;
    for (const JoinCondition &condition : conditions)
        if (condition.isBasicFieldEquality()) {
            left.append(condition.left().trimmed());
            right.append(condition.right().trimmed());
        }
    return {left.join(QLatin1Char(',')), right.join(QLatin1Char(','))};
}

QString JoinTableConfig::storageProblem() const {
    return separatorProblem(
        {primaryKeys_, secondaryKeys_, joinType_, primaryTaskId_, secondaryTaskId_, primaryFields_, secondaryFields_},
        QStringLiteral("|"));
}

bool joinHasFuzzyWithoutEquality(const QList<JoinCondition> &conditions) {
    bool fuzzy = false;
    for (const JoinCondition &condition : conditions) {
        if (condition.op() == QLatin1String("="))
            return false;
        fuzzy = fuzzy || condition.op() == QLatin1String("Fuzzy");
    }
    return fuzzy;
}

QStringList fuzzyMatchScoreFieldNames(const QList<JoinCondition> &conditions) {
    QStringList names;
    for (const JoinCondition &condition : conditions)
        if (condition.op() == QLatin1String("Fuzzy") && condition.fuzzyOrDefault().includeMatchScore())
            names.append(names.isEmpty() ? QStringLiteral("MatchScore")
                                         : QStringLiteral("MatchScore") + QString::number(names.size() + 1));
    return names;
}

std::optional<JoinConfigSummary> joinConfigSummary(const QString &text) {
    const auto config = JoinTableConfig::parse(text);
    if (!config)
        return std::nullopt;
    return JoinConfigSummary{config->primaryTaskId(), config->secondaryTaskId(), config->hasFieldSelection(),
                             config->serialize()};
}

} // namespace kto
