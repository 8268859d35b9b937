/*
 * Recognises the placeholder words that catalogue templates leave in a formula. The names are
 * gathered once from the templates and joined into a whole-word pattern; placeholderMatches
 * applies it and drops hits inside string literals, and the cursor lookup and the list of
 * unresolved words both build on that. Matching is case-sensitive throughout.
 */
#include "help/formula_placeholder_catalog.h"

#include "help/duckdb_formula_help.h"

#include <QSet>
#include <algorithm>

namespace kto {

namespace {

// Keeps SQL words such as the 'day' in DATE_DIFF('day', ...) from becoming placeholders.
// Upper-case forms need no entry, as the name pattern wants a lower-case first letter.
bool isExcludedWord(const QString &word) {
    static const QSet<QString> excluded{
        QStringLiteral("as"),      QStringLiteral("day"),    QStringLiteral("month"),   QStringLiteral("year"),
        QStringLiteral("double"),  QStringLiteral("bigint"), QStringLiteral("varchar"), QStringLiteral("timestamp"),
        QStringLiteral("numeric"), QStringLiteral("real"),   QStringLiteral("boolean")};
    return excluded.contains(word);
}

void sortLongestFirst(QStringList &words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

} // namespace

QStringList FormulaPlaceholderCatalog::namesFromTemplates(const QStringList &templates) {
    static const QRegularExpression word(QStringLiteral("\\b([a-z][a-zA-Z0-9_]*)\\b"));
    QStringList names;
    QSet<QString> seen;
    for (const QString &text : templates) {
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured(1);
            // Single letters are skipped too, such as the m and d of a '%m/%d/%Y' mask.
            if (found.size() < 2 || isExcludedWord(found) || seen.contains(found))
                continue;
            seen.insert(found);
            names << found;
        }
    }
    return names;
}

const QStringList &FormulaPlaceholderCatalog::names() {
    static const QStringList built = [] {
        QStringList templates;
        for (const DuckDbFormulaHelpEntry &entry : duckDbFormulaHelpEntries())
            templates << entry.insertTemplate;
        return namesFromTemplates(templates);
    }();
    return built;
}

QRegularExpression FormulaPlaceholderCatalog::neverMatchingPattern() {
    // Asks for an x where the lookahead has just ruled one out. An empty word list would otherwise
    // give "\b()\b", which matches the empty string at every word boundary.
    return QRegularExpression(QStringLiteral("(?!x)x"));
}

QRegularExpression FormulaPlaceholderCatalog::patternForWords(QStringList words) {
    if (words.isEmpty())
        return neverMatchingPattern();
    // Escape each word before joining, so that only the "|" added here separates alternatives.
    for (QString &w : words)
        w = QRegularExpression::escape(w);
    sortLongestFirst(words);
    return QRegularExpression(QStringLiteral("\\b(") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b"));
}

QRegularExpression FormulaPlaceholderCatalog::placeholderWordPattern() { return patternForWords(names()); }

bool FormulaPlaceholderCatalog::isInsideSingleQuotes(const QString &text, int position) {
    // An odd number of quotes before the position means a literal is open. A doubled quote inside
    // a literal adds two and leaves the parity as it was.
    return text.left(position).count(QLatin1Char('\'')) % 2 == 1;
}

QList<FormulaTextRange> FormulaPlaceholderCatalog::placeholderMatches(const QString &text,
                                                                      const QRegularExpression &pattern) {
    QList<FormulaTextRange> ranges;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int start = static_cast<int>(m.capturedStart());
        if (!isInsideSingleQuotes(text, start))
            ranges.push_back({start, static_cast<int>(m.capturedEnd())});
    }
    return ranges;
}

std::optional<FormulaTextRange>
FormulaPlaceholderCatalog::placeholderRangeAt(const QString &text, const QRegularExpression &pattern, int offset) {
    // Both ends count, so a cursor right after the word still finds it: in UPPER(stringToConvert)
    // offsets 6 to 21 all give the range 6 to 21.
    for (const FormulaTextRange &range : placeholderMatches(text, pattern))
        if (range.start <= offset && offset <= range.end)
            return range;
    return std::nullopt;
}

QStringList FormulaPlaceholderCatalog::listUnresolvedPlaceholders(const QString &formula,
                                                                  const QRegularExpression &pattern) {
    QStringList words;
    for (const FormulaTextRange &range : placeholderMatches(formula, pattern)) {
        const QString word = formula.mid(range.start, range.end - range.start);
        if (!words.contains(word))
            words << word;
    }
    std::sort(words.begin(), words.end()); // QString's operator< compares code units
    return words;
}

QStringList FormulaPlaceholderCatalog::listUnresolvedPlaceholders(const QString &formula) {
    // Builds the pattern on each call; a caller with many formulas can pass one pattern to the
    // other overload.
    return listUnresolvedPlaceholders(formula, placeholderWordPattern());
}

bool FormulaPlaceholderCatalog::hasUnresolvedPlaceholders(const QString &formula) {
    return !formula.trimmed().isEmpty() && !listUnresolvedPlaceholders(formula).isEmpty();
}

QString FormulaPlaceholderCatalog::spacedFormula(const QString &text) {
    // Sorts a copy; names() keeps its catalogue order.
    QStringList words = names();
    sortLongestFirst(words);
    QString result = text;
    for (const QString &word : words) {
        const QRegularExpression whole(QStringLiteral("\\b") + QRegularExpression::escape(word) +
                                       QStringLiteral("\\b"));
        // Blanks are added without looking at the neighbours, and the collapse below removes the
        // surplus. Spacing an already spaced formula thus changes nothing, while a word at either
        // end of the text keeps one outer blank.
        result.replace(whole, QLatin1Char(' ') + word + QLatin1Char(' '));
    }
    static const QRegularExpression blanks(QStringLiteral(" {2,}"));
    return result.replace(blanks, QStringLiteral(" "));
}

} // namespace kto
