#pragma once

#include "model/codecs/join_table_config.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// How the fuzzy methods and strengths are offered to the user (also by the Duplicates fuzzy options).
struct FuzzyMatchPresentation {
    static QString methodLabel(const QString &method);
    static QString methodHint(const QString &method);
    // The three methods offered for new choices, then the current one when it is a legacy method, so a
    // method saved earlier stays selectable.
    static QStringList dropdownMethods(const QString &currentMethod);
    static QString strengthLabel(const QString &strength);
};

// One editable row of the join condition section.
struct JoinConditionRow {
    QString left;
    QString op = QStringLiteral("=");
    QString right;
    std::optional<FuzzyMatchConfig> fuzzy; // present exactly when op is "Fuzzy"
    QString thresholdText = QStringLiteral("0.90");

    static JoinConditionRow fromCondition(const JoinCondition &condition);
    JoinCondition toCondition() const;
    bool complete() const { return !left.trimmed().isEmpty() && !right.trimmed().isEmpty(); }
};

// The Korvel-mode join condition section: its mode and rows, one method per user action. The section never
// has zero rows and never refuses input; incomplete rows are left out of currentConditions().
class JoinConditionSectionModel {
public:
    JoinConditionSectionModel(JoinConditionMode mode, const QList<JoinCondition> &initial);

    JoinConditionMode mode() const { return mode_; }
    const QList<JoinConditionRow> &rows() const { return rows_; }
    QList<JoinCondition> currentConditions() const;
    // The red box of the Advanced mode: a Fuzzy condition without any "=" condition.
    bool showsFuzzyWithoutEqualityError() const;

    void addRow();
    // Removes the row, or clears it when it is the only one.
    void removeRow(int index);
    void setLeft(int index, const QString &text);
    void setRight(int index, const QString &text);
    // Normalized; choosing "Fuzzy" gives a row without options the default ones.
    void setOperator(int index, const QString &op);

    void setFuzzyMethod(int index, const QString &method);
    // The threshold follows the strength; the threshold text shows it with two decimals.
    void setFuzzyStrength(int index, const QString &strength);
    // A text that reads as a number makes the strength custom with the number limited to 0..1; other text
    // (empty, ".", two points) changes nothing. The typed text itself is kept.
    void setThresholdText(int index, const QString &text);
    void setIgnoreCase(int index, bool on);
    void setTrimSpaces(int index, bool on);
    void setIncludeMatchScore(int index, bool on);

    void switchToAdvanced();
    // How many complete rows the Basic mode cannot keep; above zero the user is asked first.
    int conditionsBasicCannotKeep() const;
    QString switchToBasicQuestion() const;
    // Keeps the complete basic field equalities (one empty "=" row when none remains).
    void switchToBasic();

    // The two inputs changed places: every row's sides change places and an ordering operator is mirrored,
    // so each row still states the same relation between the same tables.
    void swapSides();
    static QString mirroredOperator(const QString &op);

private:
    bool valid(int index) const { return index >= 0 && index < rows_.size(); }
    void ensureFuzzy(JoinConditionRow &row) const;

    JoinConditionMode mode_;
    QList<JoinConditionRow> rows_;
};

} // namespace kto
