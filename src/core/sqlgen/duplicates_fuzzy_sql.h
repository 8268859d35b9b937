#pragma once

#include "model/codecs/duplicates_config.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kto {

// What the fuzzy Duplicates statement is built from: the rules split by compare type, each list in rule order.
struct FuzzyDuplicatesInput {
    QList<DuplicateFieldRule> rules; // all of them, for the per-rule score columns
    bool high = false;
    QStringList exactFields;
    QList<DuplicateFieldRule> fuzzyRules;
    QStringList noMatchFields;
    bool includeFieldMatchScores = false;
    QStringList outputFields;
    QString quotedSource;
    QString quotedOutput;
};

// One statement: candidate pairs within blocks, scored per rule, matching pairs joined into groups (connected
// components), every member scored against its group's first row. Rows without a match are left out.
QString generateFuzzyDuplicatesSql(const FuzzyDuplicatesInput &input);

// The normalised text a string rule compares.
QString normalizeDuplicateValueSql(const QString &quotedField, const DuplicateFuzzyOptions &options);
// Rule l's score, 0.0 to 1.0, between the rows aliased x and y.
QString fuzzyFieldScoreSql(const QString &x, const QString &y, int rule, const DuplicateFuzzyOptions &options);
// 1.0 when a numeric or date rule l passes for the rows aliased a and b, else 0.0; "1.0" for string rules.
QString fuzzyValuePassExprSql(int rule, const DuplicateFuzzyOptions &options);

QString buildDuplicateNumericAbsScoreSql(const QString &x, const QString &y, double withinAbs);
QString buildDuplicateNumericPctScoreSql(const QString &x, const QString &y, double withinPercent);
QString buildDuplicateDateWithinDaysScoreSql(const QString &x, const QString &y, int withinDays);

} // namespace kto
