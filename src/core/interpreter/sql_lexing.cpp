#include "interpreter/sql_lexing.h"

namespace kto::sql_lexing {

namespace {

// A quote doubled inside stays inside.
int quotedEnd(const QString &text, int pos, QChar quote) {
    for (int i = pos + 1; i < text.size(); ++i) {
        if (text[i] != quote)
            continue;
        if (i + 1 < text.size() && text[i + 1] == quote) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return text.size();
}

int lineCommentEnd(const QString &text, int pos) {
    const int lineFeed = text.indexOf(QLatin1Char('\n'), pos);
    return lineFeed < 0 ? text.size() : lineFeed;
}

// Block comments nest, as the engine's parser reads them.
int blockCommentEnd(const QString &text, int pos) {
    int depth = 0;
    for (int i = pos; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('/') && text[i + 1] == QLatin1Char('*')) {
            ++depth;
            ++i;
        } else if (text[i] == QLatin1Char('*') && text[i + 1] == QLatin1Char('/')) {
            ++i;
            if (--depth == 0)
                return i + 1;
        }
    }
    return text.size();
}

// The opening tag of a dollar quote ("$$" or "$name$"), or empty when `pos` starts none. A "$" right
// after a word character belongs to that word, and "$1" is a parameter.
QString dollarTag(const QString &text, int pos) {
    if (pos > 0 && isIdentifierChar(text[pos - 1]))
        return {};
    int i = pos + 1;
    if (i < text.size() && text[i].isDigit())
        return {};
    while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == QLatin1Char('_')))
        ++i;
    if (i < text.size() && text[i] == QLatin1Char('$'))
        return text.mid(pos, i - pos + 1);
    return {};
}

} // namespace

bool isIdentifierChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

Region regionAt(const QString &text, int pos) {
    const QChar c = text[pos];
    const QChar next = pos + 1 < text.size() ? text[pos + 1] : QChar();
    if (c == QLatin1Char('\''))
        return {RegionKind::SingleQuoted, quotedEnd(text, pos, c)};
    if (c == QLatin1Char('"'))
        return {RegionKind::DoubleQuoted, quotedEnd(text, pos, c)};
    if (c == QLatin1Char('-') && next == QLatin1Char('-'))
        return {RegionKind::LineComment, lineCommentEnd(text, pos)};
    if (c == QLatin1Char('/') && next == QLatin1Char('*'))
        return {RegionKind::BlockComment, blockCommentEnd(text, pos)};
    if (c == QLatin1Char('$')) {
        const QString tag = dollarTag(text, pos);
        if (!tag.isEmpty()) {
            const int close = text.indexOf(tag, pos + tag.size());
            return {RegionKind::DollarQuoted, close < 0 ? int(text.size()) : int(close + tag.size())};
        }
    }
    return {RegionKind::None, pos + 1};
}

} // namespace kto::sql_lexing
