/*
 * Builds the text of one CREATE OR REPLACE TABLE statement that groups approximately matching
 * rows. The statement is a chain of CTEs: rows get ids, compared values are normalized or cast,
 * blocking keys limit which pairs are joined, pairs are scored and filtered, passing pairs are
 * followed as graph edges into groups, and each member is scored against its group's reference
 * row. The helpers return text fragments that fit together only through column names made of a
 * prefix and a rule's index, such as _fz_0, so a prefix has to change in every fragment at once.
 */
#include "sqlgen/duplicates_fuzzy_sql.h"

#include "sqlgen/sql_utils.h"

#include <algorithm>

namespace kto {

namespace {

const QString separator = QStringLiteral(", ");

QString num(int value) { return QString::number(value); }

// Alias a, prefix _fz_num_ and rule 2 give a._fz_num_2. The rule number is the zero-based position
// in fuzzyRules, the same one enrichedLines uses when it creates the column.
QString column(const QString &alias, const char *prefix, int rule) {
    return alias + QLatin1Char('.') + QString::fromLatin1(prefix) + num(rule);
}

// Stands in for the graded scores when the tolerance is 0, where they would divide by it. A null
// on either side scores 0, so two nulls do not match here, unlike in sameCase.
QString equalityScore(const QString &x, const QString &y) {
    return QStringLiteral("(CASE WHEN ") + x + QStringLiteral(" IS NULL OR ") + y +
           QStringLiteral(" IS NULL THEN 0.0 WHEN ") + x + QStringLiteral(" = ") + y +
           QStringLiteral(" THEN 1.0 ELSE 0.0 END)");
}

// Turns an edit distance into a similarity by dividing it by the longer length: "kitten" and
// "sitting" are 3 edits apart and at most 7 long, so they score 1 - 3/7, about 0.57. GREATEST with
// 1 keeps two empty strings from dividing by zero; they score 1.
QString editSimilarity(const char *function, const QString &x, const QString &y) {
    return QStringLiteral("(1.0 - (CAST(") + QString::fromLatin1(function) + QLatin1Char('(') + x + separator + y +
           QStringLiteral(") AS DOUBLE) / GREATEST(1, LENGTH(") + x + QStringLiteral("), LENGTH(") + y +
           QStringLiteral("))))");
}

QString similarityFromNormalized(const QString &x, const QString &y, const QString &method) {
    if (method == QLatin1String("jaro"))
        return QStringLiteral("jaro_similarity(") + x + separator + y + QLatin1Char(')');
    if (method == QLatin1String("jaccard"))
        return QStringLiteral("jaccard(") + x + separator + y + QLatin1Char(')');
    if (method == QLatin1String("levenshtein"))
        return editSimilarity("levenshtein", x, y);
    if (method == QLatin1String("damerau_levenshtein"))
        return editSimilarity("damerau_levenshtein", x, y);
    // Hamming distance is defined only for strings of equal length, so the CASE tests that before
    // calling it and scores other pairs 0. The length test also avoids a division by zero, which
    // makes two empty strings score 0 here, not 1 as with the edit distances.
    if (method == QLatin1String("hamming"))
        return QStringLiteral("(CASE WHEN LENGTH(") + x + QStringLiteral(") = LENGTH(") + y +
               QStringLiteral(") AND LENGTH(") + x + QStringLiteral(") > 0 THEN (1.0 - (CAST(hamming(") + x +
               separator + y + QStringLiteral(") AS DOUBLE) / LENGTH(") + x + QStringLiteral("))) ELSE 0.0 END)");
    // Any method not matched above is scored with Jaro-Winkler.
    return QStringLiteral("jaro_winkler_similarity(") + x + separator + y + QLatin1Char(')');
}

QString methodOf(const DuplicateFuzzyOptions &options) { return DuplicateFuzzyMethod::normalize(options.method()); }
bool isNumeric(const DuplicateFuzzyOptions &options) { return DuplicateFuzzyMethod::isNumericMethod(options.method()); }
bool isDate(const DuplicateFuzzyOptions &options) { return DuplicateFuzzyMethod::isDateMethod(options.method()); }

// Band keys stay DOUBLE: a BIGINT key overflows (and fails the whole statement) as soon as a value divided
// by a small tolerance passes 9.2e18, which a tolerance of 0 (bands of 1e-12) reaches at 9.2e6.
QString blockKey(const QString &value, const QString &width) {
    return QStringLiteral("FLOOR(") + value + QStringLiteral(" / ") + width + QLatin1Char(')');
}

// Gives a row the key that decides which rows it is compared with. A band is as wide as the
// tolerance, so two values within it are at most one band apart: with a tolerance of 10, 19 and 21
// fall in bands 1 and 2 and still meet, while 9 and 31 fall in 0 and 3 and do not. Neighbors may
// be further apart than the tolerance, so the pass test still has to follow.
QString blockLine(int rule, const DuplicateFuzzyOptions &options) {
    const QString method = methodOf(options);
    const QString l = num(rule);
    if (method == QLatin1String("numeric_abs")) {
        // The width is a divisor and cannot be 0. Equal values still share a band under the tiny
        // width.
        const double w = options.withinAbs() > 0 ? options.withinAbs() : 1e-12;
        return QStringLiteral("    , ") +
               blockKey(QStringLiteral("(_fz_num_") + l + QLatin1Char(')'), sqlNumberText(w)) +
               QStringLiteral(" AS _blk_n_") + l + QLatin1Char('\n');
    }
    // At 10 percent r is 0.1 and a band is LN(1 / 0.9), about 0.105, wide. The values 90 and 100
    // only just pass, being 10 percent of the larger apart, and their logarithms differ by that
    // same 0.105, so they are one band apart at most. ABS and the 1e-12 floor keep LN defined for
    // negative values and zero; values of opposite sign may share a band and are left to the pass
    // test.
    if (method == QLatin1String("numeric_pct")) {
        const double r = (options.withinPercent() > 0 ? options.withinPercent() : 1e-9) / 100;
        // Two values within r of the larger one lie up to LN(1 / (1 - r)) apart on the log scale, more than
        // LN(1 + r): bands that narrow would put some passing pairs two bands apart, never compared. From
        // 100 percent on, every two values of one sign pass, so all share one band.
        const QString key =
            r < 1 ? blockKey(QStringLiteral("LN(GREATEST(ABS(_fz_num_") + l + QStringLiteral("), 1e-12))"),
                             QStringLiteral("LN(") + sqlNumberText(1 / (1 - r)) + QLatin1Char(')'))
                  : QStringLiteral("(CASE WHEN _fz_num_") + l + QStringLiteral(" IS NOT NULL THEN 0.0 END)");
        return QStringLiteral("    , ") + key + QStringLiteral(" AS _blk_n_") + l + QLatin1Char('\n');
    }
    // Days are counted from a fixed origin to get a number that can be banded. With 7 days
    // allowed, days 13 and 15 fall in bands 1 and 2 and are compared.
    if (method == QLatin1String("date_within_days")) {
        const double d = options.withinDays() > 0 ? double(options.withinDays()) : 1e-12;
        return QStringLiteral("    , ") +
               blockKey(QStringLiteral("date_diff('day', DATE '1970-01-01', _fz_date_") + l + QLatin1Char(')'),
                        sqlNumberText(d)) +
               QStringLiteral(" AS _blk_d_") + l + QLatin1Char('\n');
    }
    // Strings are blocked on the first four characters of the normalized value, with null treated
    // as empty. Normalization therefore also decides which rows meet: "Smith" and "smith" share a
    // key only if case is ignored.
    return QStringLiteral("    , COALESCE(LEFT(COALESCE(_fz_norm_") + l + QStringLiteral(", ''), 4), '') AS _blk_s_") +
           l + QLatin1Char('\n');
}

// Every rule adds its own AND, so without exact fields a pair must meet in the blocks of all fuzzy
// rules. Bands accept a neighbor on either side because close values can straddle a boundary;
// string prefixes must be equal.
QString blockJoin(int rule, const DuplicateFuzzyOptions &options) {
    const QString l = num(rule);
    if (isNumeric(options) || isDate(options)) {
        const QString key = (isDate(options) ? QStringLiteral("_blk_d_") : QStringLiteral("_blk_n_")) + l;
        return QStringLiteral("   AND a.") + key + QStringLiteral(" IS NOT NULL AND b.") + key +
               QStringLiteral(" IS NOT NULL\n") + QStringLiteral("   AND ABS(a.") + key + QStringLiteral(" - b.") +
               key + QStringLiteral(") <= 1\n");
    }
    return QStringLiteral("   AND a._blk_s_") + l + QStringLiteral(" = b._blk_s_") + l + QLatin1Char('\n');
}

// Each rule produces all three typed columns and fills the one its method reads, leaving the
// others as typed nulls. TRY_CAST turns a value that cannot be read as a number or date into null
// instead of failing the whole statement, and such a row then fails the rule's pass test.
QString enrichedLines(int rule, const QString &field, const DuplicateFuzzyOptions &options) {
    const QString l = num(rule);
    const QString numNull = QStringLiteral("    , CAST(NULL AS DOUBLE) AS _fz_num_") + l + QLatin1Char('\n');
    const QString dateNull = QStringLiteral("    , CAST(NULL AS DATE) AS _fz_date_") + l + QLatin1Char('\n');
    const QString normNull = QStringLiteral("    , CAST(NULL AS VARCHAR) AS _fz_norm_") + l + QLatin1Char('\n');
    if (isNumeric(options))
        return QStringLiteral("    , TRY_CAST((") + field + QStringLiteral(") AS DOUBLE) AS _fz_num_") + l +
               QLatin1Char('\n') + dateNull + normNull;
    if (isDate(options))
        return QStringLiteral("    , TRY_CAST((") + field + QStringLiteral(") AS DATE) AS _fz_date_") + l +
               QLatin1Char('\n') + numNull + normNull;
    return QStringLiteral("    , ") + normalizeDuplicateValueSql(field, options) + QStringLiteral(" AS _fz_norm_") + l +
           QLatin1Char('\n') + numNull + dateNull;
}

// The DISTINCT FROM forms never yield null: two nulls count as the same, and a null differs from
// any value. In both directions 1.0 means the rule is met, so exact and no-match results can be
// tested and averaged alike.
QString sameCase(const QString &x, const QString &y, const QString &field, bool distinct, const QString &alias) {
    return QStringLiteral("    , CASE WHEN ") + x + QLatin1Char('.') + field +
           (distinct ? QStringLiteral(" IS DISTINCT FROM ") : QStringLiteral(" IS NOT DISTINCT FROM ")) + y +
           QLatin1Char('.') + field + QStringLiteral(" THEN 1.0 ELSE 0.0 END AS ") + alias + QLatin1Char('\n');
}

// The per-rule comparisons of two aliased rows, as pair_scored and scored both need them.
QString ruleComparisons(const FuzzyDuplicatesInput &in, const QString &x, const QString &y, bool withPass) {
    QString sql;
    for (int l = 0; l < in.fuzzyRules.size(); ++l) {
        const DuplicateFuzzyOptions &options = in.fuzzyRules.at(l).fuzzyOrDefault();
        sql += QStringLiteral("    , ") + fuzzyFieldScoreSql(x, y, l, options) + QStringLiteral(" AS _fz_") + num(l) +
               QLatin1Char('\n');
        // The pass expression is written for the aliases a and b, so withPass may be set only when
        // x and y are those two. The scored step uses other aliases and needs no pass column, as
        // its rows are already grouped.
        if (withPass && DuplicateFuzzyMethod::isNonStringMethod(options.method()))
            sql += QStringLiteral("    , ") + fuzzyValuePassExprSql(l, options) + QStringLiteral(" AS _fz_pass_") +
                   num(l) + QLatin1Char('\n');
    }
    for (int i = 0; i < in.exactFields.size(); ++i)
        sql += sameCase(x, y, quoteTableName(in.exactFields.at(i)), false, QStringLiteral("_ex_") + num(i));
    for (int k = 0; k < in.noMatchFields.size(); ++k)
        sql += sameCase(x, y, quoteTableName(in.noMatchFields.at(k)), true, QStringLiteral("_nm_") + num(k));
    return sql;
}

// A pair has to satisfy every rule. Numeric and date rules test their pass column because the
// score falls to 0 at the edge of the tolerance: with 5 allowed, 10 and 15 pass but score 1 - 5/5
// = 0. String rules compare the score itself with the minimum, 85 percent becoming 0.85.
QString passCondition(const FuzzyDuplicatesInput &in) {
    QStringList conditions;
    for (int l = 0; l < in.fuzzyRules.size(); ++l) {
        const DuplicateFuzzyOptions &options = in.fuzzyRules.at(l).fuzzyOrDefault();
        conditions.append(DuplicateFuzzyMethod::isNonStringMethod(options.method())
                              ? QStringLiteral("_fz_pass_") + num(l) + QStringLiteral(" = 1.0")
                              : QStringLiteral("_fz_") + num(l) + QStringLiteral(" >= ") +
                                    sqlNumberText(options.minMatchPercent() / 100.0));
    }
    for (int k = 0; k < in.noMatchFields.size(); ++k)
        conditions.append(QStringLiteral("_nm_") + num(k) + QStringLiteral(" = 1.0"));
    for (int i = 0; i < in.exactFields.size(); ++i)
        conditions.append(QStringLiteral("_ex_") + num(i) + QStringLiteral(" = 1.0"));
    return conditions.isEmpty() ? QStringLiteral("TRUE") : conditions.join(QStringLiteral(" AND "));
}

// Averages all rule scores with equal weight: an exact match of 1, a fuzzy score of 0.8 and a met
// no-match rule of 1 give 2.8 / 3, shown as 93.33. The reference row is set to 100 directly, since
// compared with itself it would score 0 on a no-match rule. The names are aliases from the same
// SELECT, which DuckDB lets later columns use.
QString scoreList(const FuzzyDuplicatesInput &in) {
    QStringList scores;
    for (int i = 0; i < in.exactFields.size(); ++i)
        scores.append(QStringLiteral("_ex_") + num(i));
    for (int l = 0; l < in.fuzzyRules.size(); ++l)
        scores.append(QStringLiteral("_fz_") + num(l));
    for (int k = 0; k < in.noMatchFields.size(); ++k)
        scores.append(QStringLiteral("_nm_") + num(k));
    return QStringLiteral("    , CASE WHEN mem._rid = m.ref_rid THEN 100.0 ELSE ROUND((") +
           scores.join(QStringLiteral(" + ")) + QStringLiteral(") / ") + num(int(scores.size())) +
           QStringLiteral(" * 100.0, 2) END AS MatchScore\n");
}

QString commentLines(const FuzzyDuplicatesInput &in) {
    QString sql = QStringLiteral("-- KO Duplicates: Fuzzy matching (blocked pairwise + groups)\n");
    QStringList fuzzyFields;
    bool strings = false, numbers = false, dates = false;
    for (const DuplicateFieldRule &rule : in.fuzzyRules) {
        fuzzyFields.append(rule.field());
        const DuplicateFuzzyOptions &options = rule.fuzzyOrDefault();
        numbers |= isNumeric(options);
        dates |= isDate(options);
        strings |= !DuplicateFuzzyMethod::isNonStringMethod(options.method());
    }
    // Mirrors the choice made in generateFuzzyDuplicatesSql: exact fields, if there are any, are
    // the sole block, and otherwise each fuzzy rule brings its own key.
    if (!in.exactFields.isEmpty()) {
        sql += sqlCommentLine(QStringLiteral("Exact block on: ") + in.exactFields.join(separator));
    } else {
        QStringList kinds;
        if (strings)
            kinds.append(QStringLiteral("string prefix len=4"));
        if (numbers)
            kinds.append(QStringLiteral("numeric bands ±1 neighbor"));
        if (dates)
            kinds.append(QStringLiteral("date-day bands ±1 neighbor"));
        sql += QStringLiteral("-- Fuzzy-only blocking: ") + kinds.join(QStringLiteral("; ")) + QLatin1Char('\n');
    }
    sql += sqlCommentLine(QStringLiteral("Fuzzy on: ") + fuzzyFields.join(separator));
    if (!in.noMatchFields.isEmpty())
        sql += sqlCommentLine(QStringLiteral("No Match on: ") + in.noMatchFields.join(separator));
    return sql;
}

// Follows the rules in their original order while a counter per type finds each one's column:
// fuzzy, exact, fuzzy reads _fz_0, _ex_0, _fz_1. This holds only while the three separate lists
// keep the rules in that same relative order. The reference row is compared with itself, so its
// no-match columns read 'Same'.
QString scoreColumns(const FuzzyDuplicatesInput &in) {
    QString sql;
    int exact = 0, fuzzy = 0, noMatch = 0;
    for (const DuplicateFieldRule &rule : in.rules) {
        const QString type = DuplicateCompareType::normalize(rule.compareType());
        if (type == QLatin1String("no_match"))
            sql += QStringLiteral("  , CASE WHEN s._nm_") + num(noMatch++) +
                   QStringLiteral(" = 1.0 THEN 'Different' ELSE 'Same' END AS ") +
                   quoteTableName(rule.field() + QStringLiteral("_Result")) + QLatin1Char('\n');
        else
            sql += QStringLiteral("  , ROUND(s.") +
                   (type == QLatin1String("fuzzy") ? QStringLiteral("_fz_") + num(fuzzy++)
                                                   : QStringLiteral("_ex_") + num(exact++)) +
                   QStringLiteral(" * 100.0, 2) AS ") + quoteTableName(rule.field() + QStringLiteral("_Score")) +
                   QLatin1Char('\n');
    }
    return sql;
}

} // namespace

// Each step wraps the expression built so far, so the order of the code is the order in which
// DuckDB applies the steps. With all options on, " Foo,  Inc. " becomes "Foo,  Inc.", "Foo, Inc.",
// "Foo Inc", "Foo" and finally "foo".
QString normalizeDuplicateValueSql(const QString &quotedField, const DuplicateFuzzyOptions &options) {
    QString e = QStringLiteral("CAST((") + quotedField + QStringLiteral(") AS VARCHAR)");
    if (options.trimSpaces())
        e = QStringLiteral("TRIM(") + e + QLatin1Char(')');
    // Global replacements: without "g" DuckDB replaces only the first match.
    if (options.ignoreRepeatedSpaces())
        e = QStringLiteral("regexp_replace(") + e + QStringLiteral(", '\\s+', ' ', 'g')");
    // Only ASCII letters, digits and spaces survive, so "Café" becomes "Caf".
    if (options.ignorePunctuation())
        e = QStringLiteral("regexp_replace(") + e + QStringLiteral(", '[^A-Za-z0-9 ]', '', 'g')");
    // The pattern is anchored to the end and removes one suffix: "Foo Co Ltd" becomes "Foo Co". It
    // ignores case by itself and so does not depend on the LOWER step below.
    if (options.ignoreCompanySuffixes())
        e = QStringLiteral("regexp_replace(") + e +
            QStringLiteral(
                ", '(?i)[,.]?\\s*\\b(ltd|limited|inc|incorporated|corp|corporation|company|co|llc|llp)\\.?\\s*$', '')");
    if (options.ignoreCase())
        e = QStringLiteral("LOWER(") + e + QLatin1Char(')');
    // Removing punctuation or a suffix can expose a space at either end, as "Foo -" leaves "Foo ",
    // so the value is trimmed again.
    if (options.trimSpaces())
        e = QStringLiteral("TRIM(") + e + QLatin1Char(')');
    return e;
}

// The score falls linearly from 1 for equal values to 0 at the tolerance: with 10 allowed, 100 and
// 104 score 0.6. A negative tolerance counts as 0 and asks for equality.
QString buildDuplicateNumericAbsScoreSql(const QString &x, const QString &y, double withinAbs) {
    const double w = std::max(withinAbs, 0.0);
    if (w == 0)
        return equalityScore(x, y);
    const QString diff = QStringLiteral("ABS(") + x + QStringLiteral(" - ") + y + QLatin1Char(')');
    return QStringLiteral("(CASE WHEN ") + x + QStringLiteral(" IS NULL OR ") + y +
           QStringLiteral(" IS NULL THEN 0.0 WHEN ") + diff + QStringLiteral(" <= ") + sqlNumberText(w) +
           QStringLiteral(" THEN 1.0 - (") + diff + QStringLiteral(" / ") + sqlNumberText(w) +
           QStringLiteral(") ELSE 0.0 END)");
}

QString buildDuplicateNumericPctScoreSql(const QString &x, const QString &y, double withinPercent) {
    const double r = std::max(withinPercent, 0.0) / 100;
    if (r == 0)
        return equalityScore(x, y);
    const QString larger = QStringLiteral("GREATEST(ABS(") + x + QStringLiteral("), ABS(") + y + QStringLiteral("))");
    const QString relative = QStringLiteral("ABS(") + x + QStringLiteral(" - ") + y + QStringLiteral(") / ") + larger;
    return QStringLiteral("(CASE WHEN ") + x + QStringLiteral(" IS NULL OR ") + y +
           QStringLiteral(" IS NULL THEN 0.0 WHEN ") + larger + QStringLiteral(" = 0 THEN 1.0 WHEN ") + relative +
           QStringLiteral(" <= ") + sqlNumberText(r) + QStringLiteral(" THEN 1.0 - (") + relative +
           QStringLiteral(" / ") + sqlNumberText(r) + QStringLiteral(") ELSE 0.0 END)");
}

// With 4 days allowed, dates one day apart score 0.75 and dates 4 days apart score 0.
QString buildDuplicateDateWithinDaysScoreSql(const QString &x, const QString &y, int withinDays) {
    const int n = std::max(withinDays, 0);
    if (n == 0)
        return equalityScore(x, y);
    const QString days = QStringLiteral("ABS(date_diff('day', ") + x + separator + y + QStringLiteral("))");
    return QStringLiteral("(CASE WHEN ") + x + QStringLiteral(" IS NULL OR ") + y +
           QStringLiteral(" IS NULL THEN 0.0 WHEN ") + days + QStringLiteral(" <= ") + num(n) +
           QStringLiteral(" THEN 1.0 - (CAST(") + days + QStringLiteral(" AS DOUBLE) / ") + num(n) +
           QStringLiteral(") ELSE 0.0 END)");
}

QString fuzzyFieldScoreSql(const QString &x, const QString &y, int rule, const DuplicateFuzzyOptions &options) {
    const QString method = methodOf(options);
    if (method == QLatin1String("numeric_abs"))
        return buildDuplicateNumericAbsScoreSql(column(x, "_fz_num_", rule), column(y, "_fz_num_", rule),
                                                options.withinAbs());
    if (method == QLatin1String("numeric_pct"))
        return buildDuplicateNumericPctScoreSql(column(x, "_fz_num_", rule), column(y, "_fz_num_", rule),
                                                options.withinPercent());
    if (method == QLatin1String("date_within_days"))
        return buildDuplicateDateWithinDaysScoreSql(column(x, "_fz_date_", rule), column(y, "_fz_date_", rule),
                                                    options.withinDays());
    return similarityFromNormalized(column(x, "_fz_norm_", rule), column(y, "_fz_norm_", rule), method);
}

// Tests the tolerance directly, because a score of 0 cannot tell a pair at the very edge from one
// outside it. The limits are clamped like those of the score functions, and a null on either side
// fails.
QString fuzzyValuePassExprSql(int rule, const DuplicateFuzzyOptions &options) {
    const QString method = methodOf(options);
    const bool date = method == QLatin1String("date_within_days");
    const QString a = column(QStringLiteral("a"), date ? "_fz_date_" : "_fz_num_", rule);
    const QString b = column(QStringLiteral("b"), date ? "_fz_date_" : "_fz_num_", rule);
    const QString bothSet = QStringLiteral("(CASE WHEN ") + a + QStringLiteral(" IS NOT NULL AND ") + b +
                            QStringLiteral(" IS NOT NULL AND ");
    const QString passes = QStringLiteral(" THEN 1.0 ELSE 0.0 END)");
    if (method == QLatin1String("numeric_abs"))
        return bothSet + QStringLiteral("ABS(") + a + QStringLiteral(" - ") + b + QStringLiteral(") <= ") +
               sqlNumberText(std::max(options.withinAbs(), 0.0)) + passes;
    if (method == QLatin1String("numeric_pct")) {
        const QString larger =
            QStringLiteral("GREATEST(ABS(") + a + QStringLiteral("), ABS(") + b + QStringLiteral("))");
        return bothSet + QLatin1Char('(') + larger + QStringLiteral(" = 0 OR ABS(") + a + QStringLiteral(" - ") + b +
               QStringLiteral(") / ") + larger + QStringLiteral(" <= ") +
               sqlNumberText(std::max(options.withinPercent(), 0.0) / 100) + QLatin1Char(')') + passes;
    }
    if (date)
        return bothSet + QStringLiteral("ABS(date_diff('day', ") + a + separator + b + QStringLiteral(")) <= ") +
               num(std::max(options.withinDays(), 0)) + passes;
    // String methods have no tolerance to test; passCondition judges them by their score.
    return QStringLiteral("1.0");
}

QString generateFuzzyDuplicatesSql(const FuzzyDuplicatesInput &in) {
    QString sql = in.high ? commentLines(in) : QString();
    // Row ids follow the source's natural order, so groups and their reference rows are the same every run.
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + in.quotedOutput +
           QStringLiteral(" AS\nWITH RECURSIVE base AS (\n  SELECT\n    row_number() OVER (ORDER BY t.rowid) AS _rid,\n"
                          "    t.*\n  FROM ") +
           in.quotedSource + QStringLiteral(" t\n),\nenriched AS (\n  SELECT\n    b.*\n");
    for (int l = 0; l < in.fuzzyRules.size(); ++l)
        sql += enrichedLines(l, quoteTableName(in.fuzzyRules.at(l).field()), in.fuzzyRules.at(l).fuzzyOrDefault());
    sql += QStringLiteral("  FROM base b\n),\nblocked AS (\n  SELECT\n    e.*\n");
    // DENSE_RANK gives every distinct combination of exact values one number, so a single
    // comparison replaces one per field. Nulls rank together, in line with sameCase. The fuzzy
    // rules then add no keys, and all rows of a block are compared with each other.
    if (!in.exactFields.isEmpty())
        sql += QStringLiteral("    , DENSE_RANK() OVER (ORDER BY ") + quoteFieldNames(in.exactFields).join(separator) +
               QStringLiteral(") AS _block\n");
    else
        for (int l = 0; l < in.fuzzyRules.size(); ++l)
            sql += blockLine(l, in.fuzzyRules.at(l).fuzzyOrDefault());
    // Requiring a smaller id on the left yields each pair once and never pairs a row with itself.
    sql += QStringLiteral(
               "  FROM enriched e\n),\npair_scored AS (\n  SELECT\n    a._rid AS rid_a,\n    b._rid AS rid_b\n") +
           ruleComparisons(in, QStringLiteral("a"), QStringLiteral("b"), true) +
           QStringLiteral("  FROM blocked a\n  INNER JOIN blocked b\n    ON a._rid < b._rid\n");
    if (!in.exactFields.isEmpty())
        sql += QStringLiteral("   AND a._block = b._block\n");
    else
        for (int l = 0; l < in.fuzzyRules.size(); ++l)
            sql += blockJoin(l, in.fuzzyRules.at(l).fuzzyOrDefault());
    // Edges run both ways so that the recursion can spread the smallest row id through a group,
    // and UNION drops repeated rows, which lets it end. For pairs 1-2 and 2-3, node 3 collects
    // components 3, 2 and 1, and MIN keeps 1. Rows 1 and 3 thus share a group without matching
    // directly, and a member's score against the reference can lie below the rule's minimum. The
    // smallest id is also the reference row; rows without a passing pair never enter.
    sql += QStringLiteral("),\nmatching_pairs AS (\n  SELECT *\n  FROM pair_scored\n  WHERE ") + passCondition(in) +
           QStringLiteral(
               "\n),\n"
               "pair_edges AS (\n  SELECT rid_a AS n1, rid_b AS n2 FROM matching_pairs\n  UNION ALL\n"
               "  SELECT rid_b AS n1, rid_a AS n2 FROM matching_pairs\n),\n"
               "components(node, component) AS (\n  SELECT n1 AS node, n1 AS component FROM pair_edges\n  UNION\n"
               "  SELECT n2 AS node, n2 AS component FROM pair_edges\n  UNION\n"
               "  SELECT e.n2 AS node, LEAST(c.component, e.n1, e.n2)\n  FROM components c\n"
               "  INNER JOIN pair_edges e ON c.node = e.n1\n),\n"
               "component_of AS (\n  SELECT node, MIN(component) AS component\n  FROM components\n  GROUP BY node\n),\n"
               "group_sizes AS (\n  SELECT component, COUNT(*) AS _grp_cnt\n  FROM component_of\n  GROUP BY component\n"
               "  HAVING COUNT(*) > 1\n),\n"
               "members AS (\n  SELECT c.node AS _rid, c.component AS ref_rid\n  FROM component_of c\n"
               "  INNER JOIN group_sizes g ON c.component = g.component\n),\n"
               "scored AS (\n  SELECT\n    mem._rid,\n    m.ref_rid\n") +
           ruleComparisons(in, QStringLiteral("mem"), QStringLiteral("ref"), false) + scoreList(in) +
           QStringLiteral("  FROM members m\n  INNER JOIN blocked mem ON mem._rid = m._rid\n"
                          "  INNER JOIN blocked ref ON ref._rid = m.ref_rid\n)\n"
                          "SELECT\n  DENSE_RANK() OVER (ORDER BY s.ref_rid) AS DuplicateGroup,\n  s.MatchScore\n");
    // The scored step holds just ids and comparison results, so the source's own columns come from
    // the join back to blocked, which still carries them.
    for (const QString &field : in.outputFields)
        sql += QStringLiteral("  , mem.") + quoteTableName(field) + QLatin1Char('\n');
    if (in.includeFieldMatchScores)
        sql += scoreColumns(in);
    // The reference row comes first in its group: it scores 100, and on a tie its id is the
    // smallest.
    return sql + QStringLiteral("FROM scored s\nINNER JOIN blocked mem ON mem._rid = s._rid\n"
                                "ORDER BY DuplicateGroup, s.MatchScore DESC, s._rid;\n");
}

} // namespace kto
