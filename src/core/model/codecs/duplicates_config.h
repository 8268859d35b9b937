#pragma once

#include "text/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct DuplicateCompareType {
    // "exact", "fuzzy" or "no_match" (also from "nomatch", "different", "not_equal"); anything else "exact".
    static QString normalize(const std::optional<QString> &value);
};

struct DuplicateFuzzyMethod {
    // The numeric and date methods with their aliases; any other value through FuzzyMatchMethod::normalize.
    static QString normalize(const std::optional<QString> &value);
    static bool isNumericMethod(const std::optional<QString> &value);
    static bool isDateMethod(const std::optional<QString> &value);
    static bool isNonStringMethod(const std::optional<QString> &value);
};

bool isDuplicateDateFieldType(const QString &type);
bool isDuplicateNumericFieldType(const QString &type);

class DuplicateFuzzyOptions {
public:
    DuplicateFuzzyOptions() = default;

    const QString &method() const { return method_; }
    int minMatchPercent() const { return minMatchPercent_; }
    double withinAbs() const { return withinAbs_; }
    double withinPercent() const { return withinPercent_; }
    int withinDays() const { return withinDays_; }
    bool ignoreCase() const { return ignoreCase_; }
    bool trimSpaces() const { return trimSpaces_; }
    bool ignoreRepeatedSpaces() const { return ignoreRepeatedSpaces_; }
    bool ignorePunctuation() const { return ignorePunctuation_; }
    bool ignoreCompanySuffixes() const { return ignoreCompanySuffixes_; }

    static const DuplicateFuzzyOptions &defaults();
    // A null value or an empty object gives the defaults. Throws std::invalid_argument on a value of the wrong kind.
    static DuplicateFuzzyOptions fromJson(const Json &json);
    Json toJson() const;
    // The method is normalised and the numbers bounded, as when read.
    DuplicateFuzzyOptions copyWith(const std::optional<QString> &method = {},
                                   std::optional<double> minMatchPercent = {}, std::optional<double> withinAbs = {},
                                   std::optional<double> withinPercent = {}, std::optional<double> withinDays = {},
                                   std::optional<bool> ignoreCase = {}, std::optional<bool> trimSpaces = {},
                                   std::optional<bool> ignoreRepeatedSpaces = {},
                                   std::optional<bool> ignorePunctuation = {},
                                   std::optional<bool> ignoreCompanySuffixes = {}) const;

    bool operator==(const DuplicateFuzzyOptions &other) const = default;

private:
    QString method_ = QStringLiteral("jaro_winkler");
    int minMatchPercent_ = 90;
    double withinAbs_ = 1.0;
    double withinPercent_ = 1.0;
    int withinDays_ = 1;
    bool ignoreCase_ = true;
    bool trimSpaces_ = true;
    bool ignoreRepeatedSpaces_ = true;
    bool ignorePunctuation_ = true;
    bool ignoreCompanySuffixes_ = false;
};

class DuplicateFieldRule {
public:
    DuplicateFieldRule(QString field, QString compareType, std::optional<DuplicateFuzzyOptions> fuzzy = std::nullopt);

    const QString &field() const { return field_; }
    const QString &compareType() const { return compareType_; }
    const std::optional<DuplicateFuzzyOptions> &fuzzy() const { return fuzzy_; }
    const DuplicateFuzzyOptions &fuzzyOrDefault() const { return fuzzy_ ? *fuzzy_ : DuplicateFuzzyOptions::defaults(); }

    // Throws std::invalid_argument on a value of the wrong kind.
    static DuplicateFieldRule fromJson(const Json &json);
    Json toJson() const;
    DuplicateFieldRule copyWith(const std::optional<DuplicateFuzzyOptions> &fuzzy = std::nullopt,
                                const std::optional<QString> &compareType = std::nullopt,
                                bool clearFuzzy = false) const;

    bool operator==(const DuplicateFieldRule &other) const = default;

private:
    QString field_;
    QString compareType_;
    std::optional<DuplicateFuzzyOptions> fuzzy_;
};

// The Duplicates configuration: duplicate fields | other fields, and in the rule form "|DR|" and a JSON
// rule block. The first two segments stay readable for readers that know only the two-list form.
class DuplicatesConfig {
public:
    DuplicatesConfig() = default;
    DuplicatesConfig(QStringList duplicateFields, QStringList otherFields, QList<DuplicateFieldRule> rules = {},
                     bool includeFieldMatchScores = false, bool hasRuleBlock = false);

    const QStringList &duplicateFields() const { return duplicateFields_; }
    const QStringList &otherFields() const { return otherFields_; }
    const QList<DuplicateFieldRule> &rules() const { return rules_; }
    bool includeFieldMatchScores() const { return includeFieldMatchScores_; }
    bool hasRuleBlock() const { return hasRuleBlock_; }

    // Never fails.
    static DuplicatesConfig parse(const std::optional<QString> &text);
    // Always the rule form.
    QString serialize() const;
    QList<DuplicateFieldRule> effectiveRules() const;
    QStringList ruleFieldNames() const;
    QStringList fieldScoreColumnNames() const;
    // For the editor: a message when a rule or other field name holds "|" or ",".
    QString storageProblem() const;

    bool operator==(const DuplicatesConfig &other) const = default;

private:
    QStringList duplicateFields_;
    QStringList otherFields_;
    QList<DuplicateFieldRule> rules_;
    bool includeFieldMatchScores_ = false;
    bool hasRuleBlock_ = false;
};

} // namespace kto
