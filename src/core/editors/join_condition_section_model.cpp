/*
 * Keeps join conditions as editable rows and turns the filled rows back into conditions, next to
 * the texts that describe fuzzy methods and strengths. Stored conditions enter through the
 * constructor, the setters change one row by index, and currentConditions() builds the result from
 * the rows as they stand. The constructor, removeRow() and switchToBasic() together keep at least
 * one row in the list. A setter given an index outside the list does nothing. Mode changes and a
 * swap of the two tables rewrite the rows in place.
 */
#include "editors/join_condition_section_model.h"

#include <QHash>

namespace kto {

namespace {

// Fixed notation keeps trailing zeros, so 0.9 gives "0.90", the same form as the default text of a
// new row.
QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

} // namespace

QString FuzzyMatchPresentation::methodLabel(const QString &method) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("jaro_winkler"), QStringLiteral("Name / short text (Jaro–Winkler) (most commonly used)")},
        {QStringLiteral("jaro"), QStringLiteral("Jaro (legacy)")},
        {QStringLiteral("jaccard"), QStringLiteral("Shared characters — Jaccard (legacy)")},
        {QStringLiteral("levenshtein"), QStringLiteral("Typos / edit distance (Levenshtein)")},
        {QStringLiteral("damerau_levenshtein"), QStringLiteral("Typing + swaps — Damerau–Levenshtein (legacy)")},
        {QStringLiteral("hamming"), QStringLiteral("Codes / same length (Hamming)")},
    };
    // Lookup is by the normalized id, so the keys above must be spelled exactly as normalize()
    // returns them. An id without an entry gives an empty string.
    return labels.value(FuzzyMatchMethod::normalize(method));
}

QString FuzzyMatchPresentation::methodHint(const QString &method) {
    static const QHash<QString, QString> hints = {
        {QStringLiteral("jaro_winkler"),
         QStringLiteral("Best default for names, companies, cities, and short addresses. Favours matching prefixes "
                        "(common in people and vendor names). Most commonly used fuzzy method for audit analytics.")},
        {QStringLiteral("jaro"), QStringLiteral("Jaro similarity (0–1). General short-string matching without the "
                                                "Jaro–Winkler prefix boost. Prefer Jaro–Winkler for most audit name "
                                                "matching.")},
        {QStringLiteral("jaccard"), QStringLiteral("Character-set overlap (0–1). Shared characters matter more than "
                                                   "order. Rarely needed for typical vendor/name matching.")},
        {QStringLiteral("levenshtein"),
         QStringLiteral("Counts insert/delete/substitute edits (typos). Score is normalized to 0–1 for thresholds. "
                        "Good for invoice numbers, SKUs, and free text with misspellings.")},
        {QStringLiteral("damerau_levenshtein"),
         QStringLiteral("Like Levenshtein, but also counts adjacent letter swaps (e.g. \"teh\" ↔ \"the\"). Prefer "
                        "Levenshtein unless you specifically need transposition handling.")},
        {QStringLiteral("hamming"),
         QStringLiteral("Counts position mismatches for equal-length strings (codes, fixed IDs). Unequal lengths "
                        "score 0; normalized to 0–1 when lengths match.")},
    };
    // Works as in methodLabel(): a method added there needs an entry here as well, or its hint is
    // empty.
    return hints.value(FuzzyMatchMethod::normalize(method));
}

QStringList FuzzyMatchPresentation::dropdownMethods(const QString &currentMethod) {
    QStringList methods = {QStringLiteral("jaro_winkler"), QStringLiteral("levenshtein"), QStringLiteral("hamming")};
    const QString current = FuzzyMatchMethod::normalize(currentMethod);
    // The three current methods are in the list already, so appending is limited to the legacy
    // ones and no entry appears twice. "jaro" gives four entries with jaro last; "hamming" gives
    // the plain three.
    if (current == QLatin1String("jaro") || current == QLatin1String("jaccard") ||
        current == QLatin1String("damerau_levenshtein"))
        methods.append(current);
    return methods;
}

QString FuzzyMatchPresentation::strengthLabel(const QString &strength) {
    const QString id = FuzzyMatchStrength::normalize(strength);
    if (id == QLatin1String("strict"))
        return QStringLiteral("Strict (95%)");
    if (id == QLatin1String("broad"))
        return QStringLiteral("Broad (85%)");
    if (id == QLatin1String("custom"))
        return QStringLiteral("Custom");
    // This is also the fallback for an id that matches none of the three tests above.
    return QStringLiteral("Recommended (90%)");
}

JoinConditionRow JoinConditionRow::fromCondition(const JoinCondition &condition) {
    JoinConditionRow row;
    row.op = JoinConditionOperator::normalize(condition.op());
    row.left = condition.left();
    row.right = condition.right();
    // Rows with another operator start without options; ensureFuzzy() fills them in when the user
    // first needs them.
    if (row.op == QLatin1String("Fuzzy"))
        row.fuzzy = condition.fuzzyOrDefault();
    // The text is a rounded view and the options keep the exact number: a threshold of 0.954 shows
    // as "0.95" but is still 0.954 until the user edits the text or picks a strength. Without
    // options the text is "0.90".
    row.thresholdText = twoDecimals(row.fuzzy ? row.fuzzy->threshold() : 0.9);
    return row;
}

JoinCondition JoinConditionRow::toCondition() const {
    // Options go out with a Fuzzy operator and no other. A row may still hold options from an
    // earlier Fuzzy choice, and those are left behind here.
    const QString normalized = JoinConditionOperator::normalize(op);
    std::optional<FuzzyMatchConfig> options;
    if (normalized == QLatin1String("Fuzzy"))
        options = fuzzy ? *fuzzy : FuzzyMatchConfig::defaults();
    // Spaces around a side are cut in the condition while the row keeps them as typed, so the
    // user's text does not change during editing.
    return JoinCondition(left.trimmed(), normalized, right.trimmed(), options);
}

JoinConditionSectionModel::JoinConditionSectionModel(JoinConditionMode mode, const QList<JoinCondition> &initial)
    : mode_(mode) {
    for (const JoinCondition &condition : initial)
        rows_.append(JoinConditionRow::fromCondition(condition));
    // removeRow() reads rows_[0] without a check and relies on the list not being empty.
    if (rows_.isEmpty())
        rows_.append(JoinConditionRow());
}

// Half-filled rows are skipped, so positions here can differ from row indexes: with the second of
// three rows incomplete, the third row becomes the second condition.
QList<JoinCondition> JoinConditionSectionModel::currentConditions() const {
    QList<JoinCondition> conditions;
    for (const JoinConditionRow &row : rows_)
        if (row.complete())
            conditions.append(row.toCondition());
    return conditions;
}

// Judged on complete rows, so an "=" row with one empty side does not count as the equality that a
// Fuzzy condition needs.
bool JoinConditionSectionModel::showsFuzzyWithoutEqualityError() const {
    return mode_ == JoinConditionMode::advanced && joinHasFuzzyWithoutEquality(currentConditions());
}

void JoinConditionSectionModel::addRow() { rows_.append(JoinConditionRow()); }

void JoinConditionSectionModel::removeRow(int index) {
    if (!valid(index))
        return;
    // The last row is emptied instead of removed. Its fuzzy options and threshold text stay, and
    // they apply again if Fuzzy is chosen for it later.
    if (rows_.size() > 1) {
        rows_.removeAt(index);
        return;
    }
    JoinConditionRow &row = rows_[0];
    row.left.clear();
    row.right.clear();
    row.op = QStringLiteral("=");
}

void JoinConditionSectionModel::setLeft(int index, const QString &text) {
    if (valid(index))
        rows_[index].left = text;
}

void JoinConditionSectionModel::setRight(int index, const QString &text) {
    if (valid(index))
        rows_[index].right = text;
}

// Must run before row.fuzzy is dereferenced, as the fuzzy setters below do. Options that exist
// already are not touched.
void JoinConditionSectionModel::ensureFuzzy(JoinConditionRow &row) const {
    if (!row.fuzzy)
        row.fuzzy = FuzzyMatchConfig::defaults();
}

void JoinConditionSectionModel::setOperator(int index, const QString &op) {
    if (!valid(index))
        return;
    JoinConditionRow &row = rows_[index];
    row.op = JoinConditionOperator::normalize(op);
    // Leaving Fuzzy does not clear the options, so changing to "=" and back brings the earlier
    // settings back.
    if (row.op == QLatin1String("Fuzzy"))
        ensureFuzzy(row);
}

void JoinConditionSectionModel::setFuzzyMethod(int index, const QString &method) {
    if (!valid(index))
        return;
    JoinConditionRow &row = rows_[index];
    ensureFuzzy(row);
    // copyWith() takes method, strength, threshold, ignore case, trim spaces and match score in
    // that order; the setters pass nullopt for the settings they do not mean to change.
    row.fuzzy = row.fuzzy->copyWith(method);
}

void JoinConditionSectionModel::setFuzzyStrength(int index, const QString &strength) {
    if (!valid(index))
        return;
    JoinConditionRow &row = rows_[index];
    ensureFuzzy(row);
    row.fuzzy = row.fuzzy->copyWith(std::nullopt, strength);
    // Read after the new options are in place, because the threshold comes from them; the text
    // typed before is overwritten.
    row.thresholdText = twoDecimals(row.fuzzy->threshold());
}

void JoinConditionSectionModel::setThresholdText(int index, const QString &text) {
    if (!valid(index))
        return;
    JoinConditionRow &row = rows_[index];
    // Stored before parsing, so unfinished input stays in the field as typed. Writing the parsed
    // number back instead would turn "0.9" into "0.90" while the user is still typing.
    row.thresholdText = text;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return;
    ensureFuzzy(row);
    row.fuzzy = row.fuzzy->copyWith(std::nullopt, QStringLiteral("custom"), value);
}

void JoinConditionSectionModel::setIgnoreCase(int index, bool on) {
    if (!valid(index))
        return;
    ensureFuzzy(rows_[index]);
    rows_[index].fuzzy = rows_[index].fuzzy->copyWith(std::nullopt, std::nullopt, std::nullopt, on);
}

void JoinConditionSectionModel::setTrimSpaces(int index, bool on) {
    if (!valid(index))
        return;
    ensureFuzzy(rows_[index]);
    rows_[index].fuzzy = rows_[index].fuzzy->copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, on);
}

void JoinConditionSectionModel::setIncludeMatchScore(int index, bool on) {
    if (!valid(index))
        return;
    ensureFuzzy(rows_[index]);
    rows_[index].fuzzy =
        rows_[index].fuzzy->copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, on);
}

// All rows are carried over, incomplete ones included; just an operator that the Advanced mode
// does not list is reset to "=".
void JoinConditionSectionModel::switchToAdvanced() {
    if (mode_ == JoinConditionMode::advanced)
        return;
    mode_ = JoinConditionMode::advanced;
    for (JoinConditionRow &row : rows_)
        if (!JoinConditionOperator::all().contains(row.op))
            row.op = QStringLiteral("=");
}

int JoinConditionSectionModel::conditionsBasicCannotKeep() const {
    int count = 0;
    // Incomplete rows are not counted, so the user is not asked about rows that yield no condition
    // anyway. With complete rows using "=" on plain fields, "<" and Fuzzy, the count is 2.
    for (const JoinConditionRow &row : rows_)
        if (row.complete() && !row.toCondition().isBasicFieldEquality())
            ++count;
    return count;
}

QString JoinConditionSectionModel::switchToBasicQuestion() const {
    const int count = conditionsBasicCannotKeep();
    return QStringLiteral("Advanced Mode has ") + QString::number(count) + QStringLiteral(" condition") +
           (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" that Basic Mode cannot keep (formulas, non-equals operators, or Fuzzy).\n\n"
                          "Switching will remove those unsupported conditions.");
}

// Drops rows without asking; the caller is expected to have put switchToBasicQuestion() to the
// user when conditionsBasicCannotKeep() is above zero.
void JoinConditionSectionModel::switchToBasic() {
    if (mode_ == JoinConditionMode::basic)
        return;
    QList<JoinConditionRow> kept;
    for (const JoinConditionRow &row : rows_) {
        const JoinCondition condition = row.toCondition();
        // The row is rebuilt from its condition instead of copied, which trims both sides and
        // sheds fuzzy options left over from an earlier operator.
        if (condition.isBasicFieldEquality())
            kept.append(JoinConditionRow::fromCondition(condition));
    }
    if (kept.isEmpty())
        kept.append(JoinConditionRow());
    rows_ = kept;
    mode_ = JoinConditionMode::basic;
}

// a < b says the same as b > a, so an ordering operator turns around when its sides do. Others,
// such as "=" and "Fuzzy", come back unchanged.
QString JoinConditionSectionModel::mirroredOperator(const QString &op) {
    if (op == QLatin1String("<"))
        return QStringLiteral(">");
    if (op == QLatin1String(">"))
        return QStringLiteral("<");
    if (op == QLatin1String("<="))
        return QStringLiteral(">=");
    if (op == QLatin1String(">="))
        return QStringLiteral("<=");
    return op;
}

void JoinConditionSectionModel::swapSides() {
    for (JoinConditionRow &row : rows_) {
        // Both steps belong together: a < b becomes b > a, while swapping the sides alone would
        // leave b < a. Incomplete rows are swapped too, and a second call restores every row.
        std::swap(row.left, row.right);
        row.op = mirroredOperator(row.op);
    }
}

} // namespace kto
