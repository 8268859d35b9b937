/*
 * Holds the fixed catalogue of DuckDB formula patterns and the search state of the dialog that
 * lists it. The filter stores only a query, a category and a highlight index; the list of passing
 * entries is worked out afresh on each call to filtered(), which moveHighlight and
 * confirmHighlight also use. The index counts within that list, so it means something only
 * together with the current query and category. Text to insert passes through
 * FormulaPlaceholderCatalog, which in turn takes its placeholder names from the templates here.
 */
#include "help/duckdb_formula_help.h"

#include "help/formula_placeholder_catalog.h"

#include <algorithm>

namespace kto {

namespace {

// An entry whose insert template equals its syntax passes "" for the template.
DuckDbFormulaHelpEntry entry(const char *category, const char *syntax, const char *insertTemplate,
                             const char *description, const char *signature) {
    const QString syntaxText = QString::fromUtf8(syntax);
    // Only the first character of insertTemplate is tested, so it must point to a string, never be
    // null. CURRENT_DATE passes "" and gets its syntax as template; POWER does the same, which
    // makes base and exponent its placeholders. The texts are read as UTF-8 because signatures and
    // descriptions hold characters such as "→" and "–".
    return {QString::fromUtf8(category), syntaxText, *insertTemplate ? QString::fromUtf8(insertTemplate) : syntaxText,
            QString::fromUtf8(description), QString::fromUtf8(signature)};
}

// Counts whole days from 1899-12-30: the text '45000.75' is cast to 45000.75, floored to 45000 and
// gives 2023-03-15, the time of day being dropped. Text that is no number makes TRY_CAST return
// NULL and so ends in the ELSE branch, as do values below 1 and values from 1000000 up. The outer
// parentheses let the whole expression stand inside a larger formula.
constexpr const char *kExcelSerialSyntax =
    "(CASE WHEN TRY_CAST(trim(expr) AS DOUBLE) IS NOT NULL AND TRY_CAST(trim(expr) AS DOUBLE) >= 1 AND "
    "TRY_CAST(trim(expr) AS DOUBLE) < 1000000 THEN (CAST('1899-12-30' AS DATE) + "
    "CAST(FLOOR(TRY_CAST(trim(expr) AS DOUBLE)) AS INTEGER)) ELSE NULL END)";
// The same expression with excelSerial in place of expr. A change to the range or the base date
// has to be made in both strings, since the first is searched and this one is inserted.
constexpr const char *kExcelSerialTemplate =
    "(CASE WHEN TRY_CAST(trim(excelSerial) AS DOUBLE) IS NOT NULL AND TRY_CAST(trim(excelSerial) AS DOUBLE) >= 1 AND "
    "TRY_CAST(trim(excelSerial) AS DOUBLE) < 1000000 THEN (CAST('1899-12-30' AS DATE) + "
    "CAST(FLOOR(TRY_CAST(trim(excelSerial) AS DOUBLE)) AS INTEGER)) ELSE NULL END)";

} // namespace

// Built on the first call and shared by reference from then on. The order of the entries is the
// order in which filtered() returns them. Each category text must equal one in
// duckDbFormulaHelpCategories() to the letter, or the entry would show up only while no category
// is chosen. Words in a template that begin with a lower-case letter feed
// FormulaPlaceholderCatalog::names(), so renaming one also changes what is recognised as a
// placeholder in formulas. Building this list must not call names(), which reads it: that would
// re-enter the initialisation of a static.
const QList<DuckDbFormulaHelpEntry> &duckDbFormulaHelpEntries() {
    static const QList<DuckDbFormulaHelpEntry> entries{
        // String
        entry("String", "UPPER(expr)", "UPPER(stringToConvert)", "Converts text to uppercase", "STRING → STRING"),
        entry("String", "LOWER(expr)", "LOWER(stringToConvert)", "Converts text to lowercase", "STRING → STRING"),
        entry("String", "TRIM(expr)", "TRIM(stringToConvert)", "Removes leading and trailing spaces",
              "STRING → STRING"),
        entry("String", "LTRIM(expr)", "LTRIM(stringToConvert)", "Removes leading spaces", "STRING → STRING"),
        entry("String", "RTRIM(expr)", "RTRIM(stringToConvert)", "Removes trailing spaces", "STRING → STRING"),
        entry("String", "LENGTH(expr)", "LENGTH(stringToMeasure)", "Number of characters in a string",
              "STRING → NUMERIC"),
        entry("String", "SUBSTRING(expr, start, length)",
              "SUBSTRING(stringToConvert, startPosition, numberOfCharacters)",
              "Extracts part of a string (start is 1-based)", "STRING → STRING"),
        entry("String", "REPLACE(expr, search, replacement)", "REPLACE(stringToConvert, searchText, replacementText)",
              "Replaces occurrences of search text", "STRING → STRING"),
        entry("String", "CONCAT(expr1, expr2, ...)", "CONCAT(firstString, secondString)", "Joins strings together",
              "STRING → STRING"),
        entry("String", "expr1 || expr2", "firstString || secondString", "Concatenate with || operator",
              "STRING → STRING"),
        entry("String", "SPLIT_PART(expr, delimiter, index)", "SPLIT_PART(stringToSplit, delimiter, segmentIndex)",
              "Returns one segment after splitting by delimiter", "STRING → STRING"),
        entry("String", "STRPOS(haystack, needle)", "STRPOS(textToSearchIn, textToFind)",
              "Position of needle in haystack (0 if not found)", "STRING → NUMERIC"),
        entry("String", "LPAD(expr, width, 'pad')", "LPAD(stringToConvert, totalWidth, ' ')",
              "Left-pads a string to a fixed width", "STRING → STRING"),
        entry("String", "RPAD(expr, width, 'pad')", "RPAD(stringToConvert, totalWidth, ' ')",
              "Right-pads a string to a fixed width", "STRING → STRING"),
        entry("String", "REGEXP_REPLACE(expr, pattern, replacement)",
              "REGEXP_REPLACE(stringToConvert, pattern, replacementText)", "Replace text using a regular expression",
              "STRING → STRING"),
        // Date & time
        entry("Date & time", "CURRENT_DATE", "", "Today's date", "— → DATE"),
        entry("Date & time", "CURRENT_TIMESTAMP", "", "Current date and time", "— → TIMESTAMP"),
        entry("Date & time", "YEAR(date_expr)", "YEAR(dateValue)", "Extracts the year from a date", "DATE → NUMERIC"),
        entry("Date & time", "MONTH(date_expr)", "MONTH(dateValue)", "Extracts the month (1–12) from a date",
              "DATE → NUMERIC"),
        entry("Date & time", "DAY(date_expr)", "DAY(dateValue)", "Extracts the day of month from a date",
              "DATE → NUMERIC"),
        entry("Date & time", "DAYNAME(date_expr)", "DAYNAME(dateValue)", "Day name (e.g. Monday)", "DATE → STRING"),
        entry("Date & time", "MONTHNAME(date_expr)", "MONTHNAME(dateValue)", "Month name (e.g. January)",
              "DATE → STRING"),
        entry("Date & time", "DAYOFWEEK(date_expr)", "DAYOFWEEK(dateValue)", "Day of week (Sunday = 0 … Saturday = 6)",
              "DATE → NUMERIC"),
        entry("Date & time", "ISODOW(date_expr)", "ISODOW(dateValue)", "ISO day of week (Monday = 1 … Sunday = 7)",
              "DATE → NUMERIC"),
        entry("Date & time", "DATE_DIFF('day', start_date, end_date)", "DATE_DIFF('day', startDate, endDate)",
              "Number of days between two dates", "DATE, DATE → NUMERIC"),
        entry("Date & time", "DATE_ADD(date_expr, INTERVAL 1 DAY)", "DATE_ADD(dateValue, INTERVAL amountToAdd DAY)",
              "Add time to a date (change DAY to MONTH or YEAR as needed)", "DATE → DATE"),
        entry("Date & time", "LAST_DAY(date_expr)", "LAST_DAY(dateValue)", "Last day of the month for a date",
              "DATE → DATE"),
        entry("Date & time", "STRFTIME(date_expr, '%Y-%m-%d')", "STRFTIME(dateValue, '%Y-%m-%d')",
              "Format a date as text", "DATE → STRING"),
        entry("Date & time", "DATE_TRUNC('month', date_expr)", "DATE_TRUNC('month', dateValue)",
              "Truncate date to month/quarter/year boundary", "DATE → DATE"),
        // Numeric
        entry("Numeric", "ABS(expr)", "ABS(numericValue)", "Absolute value", "NUMERIC → NUMERIC"),
        entry("Numeric", "ROUND(expr, decimals)", "ROUND(numericValue, decimalPlaces)",
              "Round to a number of decimal places", "NUMERIC → NUMERIC"),
        entry("Numeric", "FLOOR(expr)", "FLOOR(numericValue)", "Round down to nearest integer", "NUMERIC → NUMERIC"),
        entry("Numeric", "CEIL(expr)", "CEIL(numericValue)", "Round up to nearest integer", "NUMERIC → NUMERIC"),
        entry("Numeric", "CEILING(expr)", "CEILING(numericValue)", "Same as CEIL — round up", "NUMERIC → NUMERIC"),
        entry("Numeric", "SQRT(expr)", "SQRT(numericValue)", "Square root", "NUMERIC → NUMERIC"),
        entry("Numeric", "POWER(base, exponent)", "", "Raise base to exponent", "NUMERIC → NUMERIC"),
        entry("Numeric", "MOD(dividend, divisor)", "", "Remainder after division", "NUMERIC → NUMERIC"),
        entry("Numeric", "SIGN(expr)", "SIGN(numericValue)", "Sign of a number (-1, 0, or 1)", "NUMERIC → NUMERIC"),
        entry("Numeric", "GREATEST(a, b, ...)", "GREATEST(firstValue, secondValue)", "Largest of the values",
              "NUMERIC → NUMERIC"),
        entry("Numeric", "LEAST(a, b, ...)", "LEAST(firstValue, secondValue)", "Smallest of the values",
              "NUMERIC → NUMERIC"),
        // Conversion
        entry("Conversion", "CAST(expr AS VARCHAR)", "CAST(valueToConvert AS VARCHAR)", "Convert a value to text",
              "ANY → STRING"),
        entry("Conversion", "CAST(expr AS DOUBLE)", "CAST(valueToConvert AS DOUBLE)",
              "Convert a value to decimal number", "STRING, NUMERIC → NUMERIC"),
        entry("Conversion", "CAST(expr AS BIGINT)", "CAST(valueToConvert AS BIGINT)", "Convert a value to whole number",
              "STRING, NUMERIC → NUMERIC"),
        entry("Conversion", "CAST(expr AS DATE)", "CAST(valueToConvert AS DATE)",
              "Cast ISO-like text or a timestamp to date. For masks (YYYYMMDD, m/d/Y, etc.) use Parse to date… or "
              "try_strptime below.",
              "STRING, TIMESTAMP → DATE"),
        entry("Conversion", "CAST(expr AS TIMESTAMP)", "CAST(valueToConvert AS TIMESTAMP)",
              "Cast ISO-like text or a date to timestamp. For custom masks use Parse to date… or try_strptime.",
              "STRING, DATE → TIMESTAMP"),
        entry("Conversion", "TRY_CAST(expr AS DOUBLE)", "TRY_CAST(valueToConvert AS DOUBLE)",
              "Safe cast to decimal — returns NULL on failure", "STRING → NUMERIC"),
        entry("Conversion", "TRY_CAST(expr AS BIGINT)", "TRY_CAST(valueToConvert AS BIGINT)",
              "Safe cast to integer — returns NULL on failure", "STRING → NUMERIC"),
        entry("Conversion", "TRY_CAST(expr AS DATE)", "TRY_CAST(valueToConvert AS DATE)",
              "Safe ISO-like cast to date — NULL on failure. Prefer Parse to date… or try_strptime for non-ISO masks.",
              "STRING → DATE"),
        entry("Conversion", "STRPTIME(text_expr, '%Y-%m-%d')", "STRPTIME(textToParse, '%Y-%m-%d')",
              "Parse text into a timestamp using a format", "STRING → TIMESTAMP"),
        entry("Conversion", "try_strptime(trim(expr), '%Y%m%d')::DATE", "try_strptime(trim(dateText), '%Y%m%d')::DATE",
              "Parse YYYYMMDD text to date (NULL on failure)", "STRING → DATE"),
        entry("Conversion", "try_strptime(trim(expr), '%m/%d/%Y')::DATE",
              "try_strptime(trim(dateText), '%m/%d/%Y')::DATE", "Parse m/d/Y text to date (NULL on failure)",
              "STRING → DATE"),
        entry("Conversion", "try_strptime(trim(expr), '%d/%m/%Y')::DATE",
              "try_strptime(trim(dateText), '%d/%m/%Y')::DATE", "Parse d/m/Y text to date (NULL on failure)",
              "STRING → DATE"),
        entry("Conversion", kExcelSerialSyntax, kExcelSerialTemplate,
              "Excel serial number to date (same pattern as Parse to date… / Cleanse)", "STRING, NUMERIC → DATE"),
        entry("Conversion", "REPLACE(TRIM(expr), ',', '')", "REPLACE(TRIM(currencyText), ',', '')",
              "Strip commas then cast — common for currency text", "STRING → STRING"),
        entry("Conversion", "TRY_CAST(REPLACE(TRIM(expr), ',', '') AS DOUBLE)",
              "TRY_CAST(REPLACE(TRIM(currencyText), ',', '') AS DOUBLE)",
              "Parse numeric text with thousands separators", "STRING → NUMERIC"),
        // Conditional
        entry("Conditional", "CASE WHEN cond THEN value ELSE other END",
              "CASE WHEN condition THEN trueValue ELSE falseValue END", "Multi-branch conditional expression",
              "ANY → ANY"),
        entry("Conditional", "IF(condition, true_val, false_val)", "IF(condition, trueValue, falseValue)",
              "Simple if/then/else", "ANY → ANY"),
        entry("Conditional", "COALESCE(expr1, expr2, ...)", "COALESCE(firstValue, secondValue)", "First non-null value",
              "ANY → ANY"),
        entry("Conditional", "NULLIF(expr1, expr2)", "NULLIF(firstValue, secondValue)",
              "NULL when two values are equal", "ANY → ANY"),
        // Aggregate
        entry("Aggregate", "SUM(expr)", "SUM(numericColumn)", "Sum of values (often in subqueries)",
              "NUMERIC → NUMERIC"),
        entry("Aggregate", "AVG(expr)", "AVG(numericColumn)", "Average of values", "NUMERIC → NUMERIC"),
        entry("Aggregate", "COUNT(expr)", "COUNT(columnToCount)", "Count of non-null values", "ANY → NUMERIC"),
        entry("Aggregate", "MIN(expr)", "MIN(columnName)", "Minimum value", "ANY → ANY"),
        entry("Aggregate", "MAX(expr)", "MAX(columnName)", "Maximum value", "ANY → ANY"),
        // Multi-row
        entry(
            "Multi-row", "Fetch(field, offset[, default])", "Fetch(columnName, rowOffset, defaultValue)",
            "Value from another row by physical rowid order (positive = ahead, negative = behind, 0 = current). "
            "Optional default when the offset is out of range; omit for NULL. Runs as LEAD(...) OVER (ORDER BY rowid).",
            "ANY, INTEGER[, ANY] → ANY"),
    };
    return entries;
}

// These texts double as filter keys: setCategory takes one of them and filtered() compares it with
// the category of each entry, letter case included. Renaming a category therefore means changing
// its entries too.
const QStringList &duckDbFormulaHelpCategories() {
    static const QStringList categories{QStringLiteral("String"),      QStringLiteral("Date & time"),
                                        QStringLiteral("Numeric"),     QStringLiteral("Conversion"),
                                        QStringLiteral("Conditional"), QStringLiteral("Aggregate"),
                                        QStringLiteral("Multi-row")};
    return categories;
}

// The filter works on its own list, so another catalogue can be passed in place of the default.
// With no query and no category set, every entry passes and the highlight is on the first.
DuckDbFormulaHelpFilter::DuckDbFormulaHelpFilter(QList<DuckDbFormulaHelpEntry> entries)
    : entries_(std::move(entries)) {}

void DuckDbFormulaHelpFilter::setQuery(const QString &query) {
    // Stored as typed; filtered() does the trimming and lower-casing.
    query_ = query;
    // The old index would point at an unrelated entry once the list has changed.
    highlight_ = 0;
}

// An empty optional lifts the restriction. The query is kept, so both conditions apply together.
void DuckDbFormulaHelpFilter::setCategory(const std::optional<QString> &category) {
    category_ = category;
    highlight_ = 0;
}

// An entry must be in the chosen category, if there is one, and hold the query as one piece in at
// least one of its five texts. " Month " becomes "month" and finds MONTH by its syntax and
// LAST_DAY by its description; with the category "Numeric" the same query finds nothing. Words are
// not searched separately: "round up" finds CEIL and CEILING, "up round" neither.
QList<DuckDbFormulaHelpEntry> DuckDbFormulaHelpFilter::filtered() const {
    const QString q = query_.trimmed().toLower();
    QList<DuckDbFormulaHelpEntry> kept;
    for (const DuckDbFormulaHelpEntry &e : entries_) {
        if (category_ && e.category != *category_)
            continue;
        // A hit can come from text the user does not see in the template: "expr1" finds CONCAT
        // through its syntax, although the template reads firstString. Since the category is
        // searched as well, "date" keeps every entry of "Date & time".
        if (q.isEmpty() || e.syntax.toLower().contains(q) || e.insertTemplate.toLower().contains(q) ||
            e.description.toLower().contains(q) || e.category.toLower().contains(q) ||
            e.signature.toLower().contains(q))
            kept << e;
    }
    return kept;
}

void DuckDbFormulaHelpFilter::moveHighlight(int step) {
    const int count = static_cast<int>(filtered().size());
    // Also keeps the remainder below from dividing by zero.
    if (count == 0)
        return;
    // Adding count before the second remainder turns a negative result into a valid index. With 5
    // entries, stepping -1 from 0 gives -1, then 4; stepping +1 from 4 gives 5, then 0.
    highlight_ = ((highlight_ + step) % count + count) % count;
}

std::optional<QString> DuckDbFormulaHelpFilter::confirmHighlight() const {
    // Filtered once, so that the emptiness test and the lookup see the same list.
    const QList<DuckDbFormulaHelpEntry> list = filtered();
    if (list.isEmpty())
        return std::nullopt;
    // The setters and moveHighlight already keep the index in range for an unchanged list; the
    // clamp makes at() hold regardless. It relies on the empty check above, because with no
    // entries its upper bound would be -1, below the lower one.
    return insertTextFor(list.at(std::clamp(highlight_, 0, static_cast<int>(list.size()) - 1)));
}

// Needs no filter state, so any entry can be turned into text, highlighted or not. The template is
// used, not the syntax: UPPER(expr) is inserted as "UPPER( stringToConvert )".
QString DuckDbFormulaHelpFilter::insertTextFor(const DuckDbFormulaHelpEntry &entry) {
    return FormulaPlaceholderCatalog::spacedFormula(entry.insertTemplate);
}

} // namespace kto
