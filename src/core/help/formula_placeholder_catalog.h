#pragma once

// Placeholder words: the lower-camel-case parameter names of the formula catalogue's templates
// ("stringToConvert", "startDate"), which a user is meant to replace. Finds them in a formula, tells
// which are left, and pads them with blanks when a template is inserted so a click or a suggestion can
// replace exactly the word.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// A character range [start, end) of a text.
struct FormulaTextRange {
    int start = 0;
    int end = 0;
    bool operator==(const FormulaTextRange &) const = default;
};

class FormulaPlaceholderCatalog {
public:
    // The words of the catalogue's templates, in first-seen order; built once.
    static const QStringList &names();
    // The rule behind names(): every word starting with a lower-case letter, at least two characters
    // long and not one of the excluded type and date-part words.
    static QStringList namesFromTemplates(const QStringList &templates);

    // Whole-word, case-sensitive, longest word first; never matches when there are no words.
    static QRegularExpression placeholderWordPattern();
    static QRegularExpression patternForWords(QStringList words);
    static QRegularExpression neverMatchingPattern();

    // Distinct words outside single quotes, in code-unit order.
    static QStringList listUnresolvedPlaceholders(const QString &formula);
    static QStringList listUnresolvedPlaceholders(const QString &formula, const QRegularExpression &pattern);
    // False for an empty or blank formula.
    static bool hasUnresolvedPlaceholders(const QString &formula);
    // A blank on each side of every placeholder word, then runs of blanks collapsed to one.
    static QString spacedFormula(const QString &text);

    // An odd number of "'" before the position; doubled quotes count twice, double quotes not at all.
    static bool isInsideSingleQuotes(const QString &text, int position);
    // The pattern's matches left to right, leaving out those that start inside single quotes.
    static QList<FormulaTextRange> placeholderMatches(const QString &text, const QRegularExpression &pattern);
    // The first of those matches with start <= offset <= end.
    static std::optional<FormulaTextRange> placeholderRangeAt(const QString &text, const QRegularExpression &pattern,
                                                              int offset);
};

} // namespace kto
