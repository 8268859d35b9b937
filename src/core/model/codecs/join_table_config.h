#pragma once

#include "model/codecs/join_config_access.h"
#include "text/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kto {

enum class JoinConditionMode { basic, advanced };

struct JoinConditionOperator {
    // "=", "<>", ">", ">=", "<", "<=", "Fuzzy", in the order the condition section offers them.
    static const QStringList &all();
    // Any letter case of "fuzzy" gives "Fuzzy"; anything that is not one of the seven gives "=".
    static QString normalize(const std::optional<QString> &op);
};

struct FuzzyMatchMethod {
    static const QStringList &ids();
    // One of the ids, also from the aliases ("edit_distance", "osa", ...); "jaro_winkler" otherwise.
    static QString normalize(const std::optional<QString> &method);
};

struct FuzzyMatchStrength {
    static const QStringList &ids();
    static QString normalize(const std::optional<QString> &strength);
    // The fixed threshold of a strength; for "custom" the given threshold (0.9 when none) limited to 0..1.
    static double thresholdFor(const QString &strength, std::optional<double> customThreshold = std::nullopt);
};

// The options of one Fuzzy condition.
class FuzzyMatchConfig {
public:
    FuzzyMatchConfig() = default;
    FuzzyMatchConfig(QString method, QString strength, double threshold, bool ignoreCase, bool trimSpaces,
                     bool includeMatchScore);

    const QString &method() const { return method_; }
    const QString &strength() const { return strength_; }
    double threshold() const { return threshold_; }
    bool ignoreCase() const { return ignoreCase_; }
    bool trimSpaces() const { return trimSpaces_; }
    bool includeMatchScore() const { return includeMatchScore_; }

    static const FuzzyMatchConfig &defaults();
    Json toJson() const;
    // A null value or an empty object gives the defaults. Throws std::invalid_argument on a value of the wrong kind.
    static FuzzyMatchConfig fromJson(const Json &json);
    FuzzyMatchConfig copyWith(const std::optional<QString> &method = {}, const std::optional<QString> &strength = {},
                              std::optional<double> threshold = {}, std::optional<bool> ignoreCase = {},
                              std::optional<bool> trimSpaces = {}, std::optional<bool> includeMatchScore = {}) const;

    bool operator==(const FuzzyMatchConfig &other) const = default;

private:
    QString method_ = QStringLiteral("jaro_winkler");
    QString strength_ = QStringLiteral("recommended");
    double threshold_ = 0.9;
    bool ignoreCase_ = true;
    bool trimSpaces_ = true;
    bool includeMatchScore_ = false;
};

class JoinCondition {
public:
    JoinCondition(QString left, QString op, QString right, std::optional<FuzzyMatchConfig> fuzzy = std::nullopt);

    const QString &left() const { return left_; }
    const QString &op() const { return op_; }
    const QString &right() const { return right_; }
    const std::optional<FuzzyMatchConfig> &fuzzy() const { return fuzzy_; }
    // A Fuzzy condition without options counts as carrying the defaults.
    const FuzzyMatchConfig &fuzzyOrDefault() const { return fuzzy_ ? *fuzzy_ : FuzzyMatchConfig::defaults(); }

    Json toJson() const;
    // Throws std::invalid_argument on a value of the wrong kind.
    static JoinCondition fromJson(const Json &json);
    // "=" between two plain identifiers (ASCII letters, digits, underscores, not starting with a digit).
    bool isBasicFieldEquality() const;

    bool operator==(const JoinCondition &other) const = default;

private:
    QString left_;
    QString op_;
    QString right_;
    std::optional<FuzzyMatchConfig> fuzzy_;
};

// The Join Table configuration: seven "|"-separated parts, then, when there are conditions or the mode is
// advanced, the marker part "JC1" and a compact JSON object.
class JoinTableConfig {
public:
    JoinTableConfig(QString primaryKeys, QString secondaryKeys, QString joinType, QString primaryTaskId,
                    QString secondaryTaskId, QString primaryFields, QString secondaryFields,
                    JoinConditionMode mode = JoinConditionMode::basic, QList<JoinCondition> conditions = {});

    const QString &primaryKeys() const { return primaryKeys_; }
    const QString &secondaryKeys() const { return secondaryKeys_; }
    const QString &joinType() const { return joinType_; }
    const QString &primaryTaskId() const { return primaryTaskId_; }
    const QString &secondaryTaskId() const { return secondaryTaskId_; }
    const QString &primaryFields() const { return primaryFields_; }
    const QString &secondaryFields() const { return secondaryFields_; }
    JoinConditionMode mode() const { return mode_; }
    const QList<JoinCondition> &conditions() const { return conditions_; }

    // None when the text is no Join Table configuration; never fails otherwise.
    static std::optional<JoinTableConfig> parse(const QString &text);
    QString serialize() const;

    QList<JoinCondition> basicEqualityPairs() const;
    bool hasExplicitConditions() const { return !conditions_.isEmpty(); }
    bool hasFieldSelection() const { return !primaryFields_.isEmpty() || !secondaryFields_.isEmpty(); }
    static std::pair<QString, QString> keysFromConditions(const QList<JoinCondition> &conditions);
    // For the editor: a message when one of the seven parts holds "|" (conditions are stored in JSON and
    // need no check).
    QString storageProblem() const;

    bool operator==(const JoinTableConfig &other) const = default;

private:
    QString primaryKeys_;
    QString secondaryKeys_;
    QString joinType_;
    QString primaryTaskId_;
    QString secondaryTaskId_;
    QString primaryFields_;
    QString secondaryFields_;
    JoinConditionMode mode_;
    QList<JoinCondition> conditions_;
};

// What the flow loaders and the import sanitizer read of a Join Table configuration (a JoinConfigParser).
std::optional<JoinConfigSummary> joinConfigSummary(const QString &text);

// A fuzzy join needs at least one equality: true when a condition is "Fuzzy" and none is "=".
bool joinHasFuzzyWithoutEquality(const QList<JoinCondition> &conditions);
// "MatchScore", "MatchScore2", ... for the Fuzzy conditions that include their score, in order.
QStringList fuzzyMatchScoreFieldNames(const QList<JoinCondition> &conditions);

} // namespace kto
