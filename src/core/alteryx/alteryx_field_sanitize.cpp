/*
 * Turns a workflow expression into DuckDB SQL. The text is stripped of its CDATA and entities, cut
 * into tokens, and rendered recursively: runs of operands joined by "+" take one path, where the
 * kinds of their operands decide between addition and concat, and what stands between them is
 * rewritten token by token. The same pass can also collect functions without a translation and "+"
 * chains that cannot be decided, so the reports and the SQL rest on the same reading. Spans are
 * half-open token indexes, and the tokens must belong to the text held in the context, which
 * reports quote from.
 */
#include "alteryx/alteryx_field_sanitize.h"

#include "alteryx/alteryx_functions.h"

#include "engine/database.h"
#include "engine/probe_database.h"
#include "engine/result.h"
#include "interpreter/engine_statement_reader.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "text/sql_quoting.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <vector>

namespace kto {

namespace {

// Numbers have no kind of their own: 12 is a word, and 1.5 is a word, an "other" and a word. An
// "other" is a single character, the pair "!=" or the rest of a text whose delimiter is never
// closed.
enum class TokenKind { space, doubleQuoted, singleQuoted, field, word, bang, open, close, other };

// The delimiters are gone from the text of a literal or field, so only "at" and "length" can give
// back the piece exactly as it stood; sourceOf relies on them.
struct Token {
    TokenKind kind;
    QString text;     // for quoted texts and fields: the content without the delimiters
    qsizetype at = 0; // where it stands in the expression, delimiters included
    qsizetype length = 0;
};

// Letters and digits of any script count, so a word is wider than the ASCII names fieldName
// produces.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Splits an expression so that every later rewrite sees whole literals, field references and words.
// A literal or a bracket without its closing character is kept as plain text.
std::vector<Token> tokenize(const QString &text) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    // The token starts at the current i, and i moves to the given end only after the token is
    // stored, so each branch must pass an end beyond i or the loop would not advance.
    const auto push = [&](TokenKind kind, const QString &content, qsizetype end) {
        tokens.push_back({kind, content, i, end - i});
        i = end;
    };
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isSpace()) {
            qsizetype end = i;
            while (end < text.size() && text[end].isSpace())
                ++end;
            push(TokenKind::space, text.mid(i, end - i), end);
        } else if (c == u'"' || c == u'\'' || c == u'[') {
            const QChar closing = c == u'[' ? u']' : c;
            // The first closing character ends the token, with no notion of an escape. The text
            // 'it''s' therefore gives two neighbouring tokens, it and s, which renderPlain writes
            // back side by side as 'it''s'.
            const qsizetype end = text.indexOf(closing, i + 1);
            if (end < 0) {
                // The remainder becomes one token, so operators, commas and parentheses inside it
                // are not acted on and it reaches the output unchanged.
                push(TokenKind::other, text.mid(i), text.size());
                break;
            }
            const TokenKind kind = c == u'"'    ? TokenKind::doubleQuoted
                                   : c == u'\'' ? TokenKind::singleQuoted
                                                : TokenKind::field;
            push(kind, text.mid(i + 1, end - i - 1), end + 1);
        } else if (isWordChar(c)) {
            qsizetype end = i;
            while (end < text.size() && isWordChar(text[end]))
                ++end;
            push(TokenKind::word, text.mid(i, end - i), end);
        } else if (c == u'!' && i + 1 < text.size() && text[i + 1] == u'=') {
            // Kept as one token, since a lone "!" is rendered as NOT: [A] != 3 would otherwise
            // lose its comparison.
            push(TokenKind::other, QStringLiteral("!="), i + 2);
        } else {
            const TokenKind kind = c == u'!'   ? TokenKind::bang
                                   : c == u'(' ? TokenKind::open
                                   : c == u')' ? TokenKind::close
                                               : TokenKind::other;
            // One character per token, so "<=" arrives as "<" and "=" and comes out joined again
            // because nothing is written between tokens.
            push(kind, QString(c), i + 1);
        }
    }
    return tokens;
}

qsizetype skipSpaces(const std::vector<Token> &tokens, qsizetype i, qsizetype end) {
    // Gives end when only blanks are left, so a caller must compare the result with end before it
    // reads a token there.
    while (i < end && tokens[i].kind == TokenKind::space)
        ++i;
    return i;
}

// The index of the ")" that closes the "(" at open, or -1.
qsizetype matchingClose(const std::vector<Token> &tokens, qsizetype open, qsizetype end) {
    // The token at open must be a "(", which brings the depth to 1. Parentheses inside literals
    // and field names do not count, as they lie within a single token.
    int depth = 0;
    for (qsizetype i = open; i < end; ++i) {
        if (tokens[i].kind == TokenKind::open)
            ++depth;
        else if (tokens[i].kind == TokenKind::close && --depth == 0)
            return i;
    }
    return -1;
}

// The words the engine's parser reserves (ORDER, GROUP, DESC, ...), which a field of that name cannot be
// written as.
bool isReservedWord(const QString &name) {
    // The list is asked from the engine on the first call and then kept, so later calls cost only
    // a lookup. Both the stored words and the name are lowercased, which makes Order and ORDER the
    // same.
    static const QSet<QString> reserved = [] {
        QSet<QString> words;
        ProbeDatabase::use([&](Connection &connection) {
            const Result result = connection.query(
                QStringLiteral("SELECT keyword_name FROM duckdb_keywords() WHERE keyword_category = 'reserved'"));
            for (qint64 row = 0; row < result.rowCount(); ++row)
                words.insert(result.text(row, 0).toLower());
        });
        return words;
    }();
    return reserved.contains(name.toLower());
}

QString fieldReference(const QString &content) {
    // The sign is required: [Row-1:Unit Price] refers to another row and becomes Fetch(Unit_Price,
    // -1), whereas [Row1:Price] is an ordinary name and becomes Row1_Price.
    static const QRegularExpression row(QStringLiteral("^Row([+-]\\d+):(.+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = row.match(content);
    if (!match.hasMatch()) {
        // Sanitising comes first, because the word to test against the reserved ones is the name
        // the SQL will contain. A field called Order keeps its name but has to be quoted.
        const QString field = AlteryxFieldSanitize::fieldName(content);
        return isReservedWord(field) ? quoteFieldName(field) : field;
    }
    QString field = AlteryxFieldSanitize::fieldName(match.captured(2));
    bool ok = false;
    const int offset = match.captured(1).toInt(&ok);
    // An offset of 0 is the current row, so [Row+0:Price] is simply Price.
    if (!ok || offset == 0)
        return field;
    return QStringLiteral("Fetch(%1, %2)").arg(field).arg(offset);
}

using Kind = AlteryxFieldSanitize::ValueKind;

// What the translation reads the expression with, and what it met that keeps a step from computing it as the
// tool does, each for whom asks (null otherwise).
struct Context {
    // Held by reference: the text has to outlive the context. In translate it is a local that
    // lives until render returns.
    const QString &source;
    // Without kinds, toldOfField answers unknown for each field, and only literals, functions and
    // operators can tell text from number.
    const AlteryxFieldSanitize::FieldKinds *kinds = nullptr;
    QStringList *untranslated = nullptr; // functions without a translation keeping their meaning, as written
    QList<AlteryxFieldSanitize::Addition> *additions = nullptr; // "+" that neither adds nor joins as told
};
using Untranslated = const Context &;

// Declared ahead because the rendering is mutually recursive: render uses renderPlain, which hands
// call arguments and parenthesised groups back to render.
QString render(const std::vector<Token> &tokens, qsizetype begin, qsizetype end, Untranslated untranslated);

bool isKeyword(const QString &word) {
    // These words can stand before a "(" without being a call, as in [A] IN (1, 2) or IF ([A] > 0)
    // THEN. They also end an operand of "+", so a word added here changes both decisions.
    static const QStringList keywords{QStringLiteral("in"),   QStringLiteral("not"),    QStringLiteral("and"),
                                      QStringLiteral("or"),   QStringLiteral("if"),     QStringLiteral("then"),
                                      QStringLiteral("else"), QStringLiteral("elseif"), QStringLiteral("endif")};
    return keywords.contains(word.toLower());
}

// The parentheses of a call whose name is the word at i: the "(" and its ")", or none.
std::optional<std::pair<qsizetype, qsizetype>> callParentheses(const std::vector<Token> &tokens, qsizetype i,
                                                               qsizetype end) {
    if (i >= end || tokens[i].kind != TokenKind::word)
        return std::nullopt;
    // Blanks between the name and its "(" are allowed, so Left ([A], 2) is a call as well.
    const qsizetype open = skipSpaces(tokens, i + 1, end);
    if (open >= end || tokens[open].kind != TokenKind::open)
        return std::nullopt;
    const qsizetype close = matchingClose(tokens, open, end);
    if (close < 0)
        return std::nullopt;
    return std::make_pair(open, close);
}

// A function call starting at i: its translation and the index after it. A function without a
// translation keeps its call as written and is named in `untranslated`.
std::optional<std::pair<QString, qsizetype>> functionCall(const std::vector<Token> &tokens, qsizetype i, qsizetype end,
                                                          Untranslated untranslated) {
    const auto parentheses = callParentheses(tokens, i, end);
    if (!parentheses || isKeyword(tokens[i].text))
        return std::nullopt;
    const auto [open, close] = *parentheses;
    QStringList arguments;
    int depth = 0;
    qsizetype from = open + 1;
    // The loop runs up to and including the closing parenthesis, so the last argument is taken by
    // the same branch as the others. Only commas at depth 0 split: in Left(Replace([A], "x", "y"),
    // 2) the commas of Replace sit at depth 1, and Left gets two arguments.
    for (qsizetype k = open + 1; k <= close; ++k) {
        if (tokens[k].kind == TokenKind::open)
            ++depth;
        else if (tokens[k].kind == TokenKind::close && k != close)
            --depth;
        if (k == close || (depth == 0 && tokens[k].kind == TokenKind::other && tokens[k].text == u',')) {
            // Arguments are translated before the function itself, so toSql receives SQL and
            // nested calls are already done.
            arguments.append(render(tokens, from, k, untranslated).trimmed());
            from = k + 1;
        }
    }
    // An empty pair of parentheses yields one empty argument from the loop; it is dropped so that
    // Pi() counts as a call with no arguments.
    if (arguments.size() == 1 && arguments.first().isEmpty())
        arguments.clear();
    const QString &name = tokens[i].text;
    if (const std::optional<QString> sql = AlteryxFunctions::toSql(name, arguments))
        return std::make_pair(*sql, close + 1);
    // An operand of "+" may be rendered twice, once by renderPlain and once for concat, so the
    // test for an existing entry keeps a function from being listed twice. It compares the exact
    // spelling, so Foo and foo are two entries.
    if (untranslated.untranslated && !untranslated.untranslated->contains(name))
        untranslated.untranslated->append(name);
    return std::make_pair(name + u'(' + arguments.join(QStringLiteral(", ")) + u')', close + 1);
}

// An IsNull or IsEmpty call starting at i: its translation and the index after it.
std::optional<std::pair<QString, qsizetype>> nullTest(const std::vector<Token> &tokens, qsizetype i, qsizetype end,
                                                      bool negated, Untranslated untranslated) {
    const auto parentheses = callParentheses(tokens, i, end);
    if (!parentheses)
        return std::nullopt;
    const QString name = tokens[i].text.toLower();
    if (name != QStringLiteral("isnull") && name != QStringLiteral("isempty"))
        return std::nullopt;
    const auto [open, close] = *parentheses;
    // The whole content of the parentheses is one operand, not split at commas. It is wrapped in
    // parentheses in the output so that IS NULL applies to all of it, as with IsNull([A] + [B]).
    const QString a = render(tokens, open + 1, close, untranslated).trimmed();
    QString out;
    // The emptiness tests cast to VARCHAR because the operand may be a number or a date, which
    // cannot be compared with ''. The negated form is written out as the exact opposite, with AND
    // in place of OR. For IsNull both placeholders are filled by one arg call, so a "%2" inside
    // the operand is left alone.
    if (name == QStringLiteral("isnull"))
        out = QStringLiteral("(%1) IS %2NULL").arg(a, negated ? QStringLiteral("NOT ") : QString());
    else if (negated)
        out = QStringLiteral("((%1) IS NOT NULL AND CAST((%1) AS VARCHAR) != '')").arg(a);
    else
        out = QStringLiteral("((%1) IS NULL OR CAST((%1) AS VARCHAR) = '')").arg(a);
    return std::make_pair(out, close + 1);
}

// The range token by token, a group in parentheses through render, so that a "+" in it is read there.
QString renderPlain(const std::vector<Token> &tokens, qsizetype begin, qsizetype end, Untranslated untranslated) {
    QString out;
    for (qsizetype i = begin; i < end;) {
        const Token &token = tokens[i];
        // "!" and the word NOT, in any case, are treated alike from here on.
        const bool negation = token.kind == TokenKind::bang ||
                              (token.kind == TokenKind::word && token.text.compare(u"not", Qt::CaseInsensitive) == 0);
        if (negation) {
            // The negation is folded into the test, so !IsNull([A]) becomes (A) IS NOT NULL.
            // Blanks between the two are skipped and disappear.
            if (const auto test = nullTest(tokens, skipSpaces(tokens, i + 1, end), end, true, untranslated)) {
                out += test->first;
                i = test->second;
                continue;
            }
            // "!" may touch its operand, and NOT may not: !Contains needs a blank after NOT, while
            // "! Contains" brings its own in the next token.
            const bool spaceFollows = i + 1 < end && tokens[i + 1].kind == TokenKind::space;
            out += token.kind == TokenKind::bang && !spaceFollows ? QStringLiteral("NOT ") : QStringLiteral("NOT");
            ++i;
            continue;
        }
        // Has to come before functionCall, which would otherwise take IsNull and IsEmpty for
        // ordinary functions.
        if (const auto test = nullTest(tokens, i, end, false, untranslated)) {
            out += test->first;
            i = test->second;
            continue;
        }
        if (const auto call = functionCall(tokens, i, end, untranslated)) {
            out += call->first;
            i = call->second;
            continue;
        }
        if (token.kind == TokenKind::open) {
            // A "(" that is never closed gives -1 and falls through to the switch, which writes it
            // as it stands.
            if (const qsizetype close = matchingClose(tokens, i, end); close > i) {
                out += u'(' + render(tokens, i + 1, close, untranslated) + u')';
                i = close + 1;
                continue;
            }
        }
        switch (token.kind) {
        case TokenKind::doubleQuoted:
            // Double quotes would mark an identifier in SQL, so the literal gets single quotes and
            // those inside it are doubled: "it's" becomes 'it''s'.
            out += u'\'' + QString(token.text).replace(u'\'', QStringLiteral("''")) + u'\'';
            break;
        // No doubling is needed here, because the tokenizer ends such a literal at its first
        // single quote and the content cannot hold one.
        case TokenKind::singleQuoted: out += u'\'' + token.text + u'\''; break;
        case TokenKind::field: out += fieldReference(token.text); break;
        case TokenKind::word:
            if (token.text.compare(u"and", Qt::CaseInsensitive) == 0 ||
                token.text.compare(u"or", Qt::CaseInsensitive) == 0)
                out += token.text.toUpper();
            else
                out += token.text;
            break;
        default: out += token.text; break;
        }
        ++i;
    }
    return out;
}

// A token an operand of "+" ends at: what binds less strongly (a comparison, AND, a comma, a keyword).
bool boundsAddition(const Token &token) {
    // A negation binds less strongly than "+", so in ![A] + [B] the chain starts at [A].
    if (token.kind == TokenKind::bang)
        return true;
    if (token.kind == TokenKind::word)
        return isKeyword(token.text);
    // Arithmetic signs such as "*" and "/" are absent on purpose of the grouping: they bind at
    // least as strongly as "+", so [A] * 2 + [B] is one chain with [A] * 2 as its first operand.
    // "<=" needs no entry, since its two characters are separate tokens.
    static const QStringList bounds{QStringLiteral(","),  QStringLiteral("="), QStringLiteral("<"), QStringLiteral(">"),
                                    QStringLiteral("!="), QStringLiteral("&"), QStringLiteral("|")};
    return token.kind == TokenKind::other && bounds.contains(token.text);
}

// After such a token a "+" or "-" stands between two operands; elsewhere it is a sign.
bool endsOperand(const Token &token) {
    switch (token.kind) {
    case TokenKind::field:
    case TokenKind::doubleQuoted:
    case TokenKind::singleQuoted:
    case TokenKind::close: return true;
    // A number is a word too, so the "+" in 5 + 3 joins operands, while the one after THEN is a
    // sign.
    case TokenKind::word: return !isKeyword(token.text);
    default: return false;
    }
}

// Only recognises the character; whether it stands between operands is decided by endsOperand on
// the token before it.
bool isSign(const Token &token) { return token.kind == TokenKind::other && (token.text == u'+' || token.text == u'-'); }

// The index of the "(" that the ")" at close closes, or -1.
qsizetype matchingOpen(const std::vector<Token> &tokens, qsizetype close, qsizetype begin) {
    // Mirror of matchingClose, walking left; the token at close must be a ")".
    int depth = 0;
    for (qsizetype i = close; i >= begin; --i) {
        if (tokens[i].kind == TokenKind::close)
            ++depth;
        else if (tokens[i].kind == TokenKind::open && --depth == 0)
            return i;
    }
    return -1;
}

using Span = std::pair<qsizetype, qsizetype>;

// The operands joined by "+" (and "-") at the range's own level, each run of them without the blanks around.
QList<Span> additionChains(const std::vector<Token> &tokens, qsizetype begin, qsizetype end) {
    QList<Span> chains;
    qsizetype previous = -1; // the last token that is not a blank
    for (qsizetype i = begin; i < end; ++i) {
        const Token &token = tokens[i];
        if (token.kind == TokenKind::space)
            continue;
        if (token.kind == TokenKind::open) {
            // Groups are stepped over whole: a "+" inside one forms its own chain when render is
            // called for that group. The ")" then counts as the previous token, so a "+" after the
            // group joins operands.
            const qsizetype close = matchingClose(tokens, i, end);
            if (close < 0)
                return chains; // unbalanced: read as written
            previous = i = close;
            continue;
        }
        // Only a joining "+" opens a chain. A range with nothing but "-", such as [A] - [B],
        // yields none and is written by renderPlain.
        if (!(token.kind == TokenKind::other && token.text == u'+' && previous >= 0 && endsOperand(tokens[previous]))) {
            previous = i;
            continue;
        }
        qsizetype start = i;
        // Walks left from the "+" to the nearest bound, jumping over groups so that a comma or
        // comparison inside them does not cut the operand short.
        for (qsizetype k = i - 1; k >= begin; --k) {
            if (tokens[k].kind == TokenKind::close && (k = matchingOpen(tokens, k, begin)) < 0)
                return chains;
            if (tokens[k].kind != TokenKind::open && boundsAddition(tokens[k]))
                break;
            start = k;
        }
        qsizetype stop = i + 1;
        // Walks right in the same way, past any further "+" and "-", so the chain holds the whole
        // run and not just one pair.
        while (stop < end && !boundsAddition(tokens[stop]) && tokens[stop].kind != TokenKind::close) {
            if (tokens[stop].kind == TokenKind::open && (stop = matchingClose(tokens, stop, end)) < 0)
                return chains;
            ++stop;
        }
        // Blanks at both ends are left out. In [A] + "x" = [B] the chain covers tokens 0 to 4 as
        // {0, 5}, and the blank before "=" goes to renderPlain. told depends on this trimming when
        // it compares a chain with its own trimmed range.
        start = skipSpaces(tokens, start, stop);
        qsizetype last = stop;
        while (last > start && tokens[last - 1].kind == TokenKind::space)
            --last;
        chains.append({start, last});
        // The scan resumes at the bounding token, so chains come in order and do not overlap.
        // Resetting previous makes a "+" found right there a sign.
        i = stop - 1;
        previous = -1;
    }
    return chains;
}

// The operands of a chain, split at its "+" and "-" signs that stand between two operands, and those signs.
QList<Span> chainOperands(const std::vector<Token> &tokens, Span chain, QStringList &signs) {
    // The chain must come from additionChains, which has already checked that its parentheses
    // match. There is one sign fewer than there are operands, and an operand span may include
    // blanks or be empty, as after the "+" in "[A] +".
    QList<Span> operands;
    qsizetype from = chain.first;
    qsizetype previous = -1;
    for (qsizetype k = chain.first; k < chain.second; ++k) {
        if (tokens[k].kind == TokenKind::space)
            continue;
        if (tokens[k].kind == TokenKind::open)
            k = matchingClose(tokens, k, chain.second);
        else if (isSign(tokens[k]) && previous >= 0 && endsOperand(tokens[previous])) {
            operands.append({from, k});
            signs.append(tokens[k].text);
            from = k + 1;
            // With no previous token, a sign right after the split belongs to the next operand: 1
            // + -2 has the operands 1 and -2.
            previous = -1;
            continue;
        }
        previous = k;
    }
    operands.append({from, chain.second});
    return operands;
}

// "empty" is an operand with nothing but blanks, not an empty value; "unknown" means that neither
// the text nor the fields' kinds decide it.
enum class Told { empty, text, number, unknown };

Told toldOfFunction(const QString &name) {
    // The names must be in lowercase, as the lookup lowers only the name it is given. A function
    // in neither list is unknown, so a chain made up of such calls alone is reported instead of
    // being taken for an addition.
    static const QSet<QString> texts{"left",          "right",         "lowercase",    "uppercase",
                                     "reversestring", "trim",          "trimleft",     "trimright",
                                     "substring",     "replace",       "replacefirst", "padleft",
                                     "padright",      "regex_replace", "tostring",     "datetimeformat"};
    static const QSet<QString> numbers{"length",
                                       "findstring",
                                       "tonumber",
                                       "abs",
                                       "ceil",
                                       "floor",
                                       "sqrt",
                                       "exp",
                                       "pow",
                                       "log",
                                       "log10",
                                       "sin",
                                       "cos",
                                       "tan",
                                       "asin",
                                       "acos",
                                       "atan",
                                       "atan2",
                                       "pi",
                                       "rand",
                                       "randint",
                                       "round",
                                       "mod",
                                       "regex_countmatches",
                                       "datetimediff",
                                       "datetimeyear",
                                       "datetimemonth",
                                       "datetimeday",
                                       "datetimehour",
                                       "datetimeminutes",
                                       "datetimeseconds"};
    const QString lower = name.toLower();
    return texts.contains(lower) ? Told::text : numbers.contains(lower) ? Told::number : Told::unknown;
}

Told toldOfField(const QString &content, Untranslated context) {
    if (!context.kinds)
        return Told::unknown;
    // The row prefix says where the value is read, not what it is, so [Row-1:City] has the kind of
    // City. The kinds are keyed by sanitised name, in its exact case.
    static const QRegularExpression row(QStringLiteral("^Row[+-]\\d+:(.+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = row.match(content);
    const QString name = AlteryxFieldSanitize::fieldName(match.hasMatch() ? match.captured(1) : content);
    const auto found = context.kinds->constFind(name);
    if (found == context.kinds->constEnd())
        return Told::unknown;
    return *found == Kind::text ? Told::text : Told::number;
}

// What a part of an expression gives, as far as its own text and the fields' kinds tell.
Told told(const std::vector<Token> &tokens, qsizetype begin, qsizetype end, Untranslated context) {
    begin = skipSpaces(tokens, begin, end);
    while (end > begin && tokens[end - 1].kind == TokenKind::space)
        --end;
    if (begin >= end)
        return Told::empty;
    if (const QList<Span> chains = additionChains(tokens, begin, end); !chains.isEmpty()) {
        // A chain that does not fill the range, or a second one, means something weaker than "+"
        // stands at this level, for example [A] + 1 > [B].
        if (chains.size() != 1 || chains.first() != Span{begin, end})
            return Told::unknown; // a comparison or a condition
        QStringList signs;
        bool number = false;
        for (const Span &operand : chainOperands(tokens, chains.first(), signs)) {
            // One text operand makes the whole sum a text, whatever the others are. Failing that,
            // one number is enough: a number plus an unknown operand counts as a number.
            const Told each = told(tokens, operand.first, operand.second, context);
            if (each == Told::text)
                return Told::text;
            number = number || each == Told::number;
        }
        return number ? Told::number : Told::unknown;
    }
    const Token &first = tokens[begin];
    if (end - begin == 1) {
        switch (first.kind) {
        case TokenKind::doubleQuoted:
        case TokenKind::singleQuoted: return Told::text;
        case TokenKind::field: return toldOfField(first.text, context);
        case TokenKind::word: return first.text[0].isDigit() ? Told::number : Told::unknown;
        default: return Told::unknown;
        }
    }
    if (isSign(first))
        return Told::number;
    // The "(" has to be closed by the very last token: ([A]) is opened up, but ([A]) * ([B]) is
    // not and goes on to the scan below.
    if (first.kind == TokenKind::open && matchingClose(tokens, begin, end) == end - 1)
        return told(tokens, begin + 1, end - 1, context);
    if (const auto call = callParentheses(tokens, begin, end); call && call->second == end - 1)
        return toldOfFunction(first.text);
    // Recognises decimals, which span several tokens: 1.5 is the word 1, a "." and the word 5, and
    // stays a literal through the loop. Groups are skipped, so a "*" inside call arguments does
    // not make the outer value a number.
    bool literal = first.kind == TokenKind::word && first.text[0].isDigit();
    for (qsizetype k = begin; k < end; ++k) {
        const Token &token = tokens[k];
        if (token.kind == TokenKind::open) {
            k = matchingClose(tokens, k, end);
            if (k < 0)
                return Told::unknown;
            literal = false;
        } else if (token.kind == TokenKind::other && (token.text == u'*' || token.text == u'/' || token.text == u'%')) {
            return Told::number;
        } else if (!(token.kind == TokenKind::word || (token.kind == TokenKind::other && token.text == u'.'))) {
            literal = false;
        }
    }
    return literal ? Told::number : Told::unknown;
}

QString sourceOf(const std::vector<Token> &tokens, Span span, Untranslated context) {
    // The span must hold at least one token. The slice comes from the decoded text, so quotes and
    // brackets are back in place but CDATA and entities are not.
    const Token &last = tokens[span.second - 1];
    return context.source.mid(tokens[span.first].at, last.at + last.length - tokens[span.first].at);
}

// Operands joined by "+": joined as texts where one of them is a text, else as written (an addition). A chain
// of a text and a number, or of operands none of which is known, is noted for whom asks.
QString renderAddition(const std::vector<Token> &tokens, Span chain, Untranslated context) {
    QStringList signs;
    const QList<Span> operands = chainOperands(tokens, chain, signs);
    QList<Told> kinds;
    for (const Span &operand : operands)
        kinds.append(told(tokens, operand.first, operand.second, context));
    // Uses renderPlain because render would find this same chain again and never end. It runs
    // before any decision, so functions without a translation are noted whichever way the chain
    // goes.
    QString plain = renderPlain(tokens, chain.first, chain.second, context);
    if (kinds.contains(Told::empty))
        return plain; // a "+" without an operand: the check of the translation names it
    const bool text = kinds.contains(Told::text);
    const bool number = kinds.contains(Told::number);
    // "a" + 1 and "a" - [B] can be neither added nor joined, so the chain is noted with the flag
    // true and its operators stay as they are.
    if (text && (number || signs.contains(QStringLiteral("-")))) {
        if (context.additions)
            context.additions->append({sourceOf(tokens, chain, context), true});
        return plain;
    }
    if (!text) {
        // One known number settles it as an addition. With none, as in [A] + [B] without kinds,
        // the chain is noted with the flag false.
        if (!number && context.additions)
            context.additions->append({sourceOf(tokens, chain, context), false});
        return plain;
    }
    // A text joined to an empty value is the text; only where every operand is empty is the value empty.
    QStringList parts;
    QStringList empty;
    bool literal = false;
    for (const Span &operand : operands) {
        // render is fine here: the split leaves no joining "+" at the operand's own level, so it
        // cannot find this chain again.
        parts.append(render(tokens, operand.first, operand.second, context).trimmed());
        empty.append(QStringLiteral("(") + parts.last() + QStringLiteral(") IS NULL"));
        // Reading this token is valid because a chain with an empty operand has already returned
        // above.
        const qsizetype at = skipSpaces(tokens, operand.first, operand.second);
        literal = literal || tokens[at].kind == TokenKind::doubleQuoted || tokens[at].kind == TokenKind::singleQuoted;
    }
    QString joined = QStringLiteral("concat(") + parts.join(QStringLiteral(", ")) + u')';
    // A literal is not NULL, so the operands can never all be NULL and the CASE is left out:
    // [City] + ", " + [Country] becomes concat(City, ', ', Country) when no operand is a number.
    // Without a literal, concat alone would turn all NULLs into an empty text, since it skips NULL
    // arguments.
    if (literal)
        return joined;
    return QStringLiteral("(CASE WHEN ") + empty.join(QStringLiteral(" AND ")) + QStringLiteral(" THEN NULL ELSE ") +
           joined + QStringLiteral(" END)");
}

QString render(const std::vector<Token> &tokens, qsizetype begin, qsizetype end, Untranslated context) {
    QString out;
    qsizetype at = begin;
    // The chains are ordered and disjoint, so the text between them and after the last one is
    // written exactly once. Where additionChains gave up on unbalanced parentheses, the rest goes
    // through renderPlain.
    for (const Span &chain : additionChains(tokens, begin, end)) {
        out += renderPlain(tokens, at, chain.first, context) + renderAddition(tokens, chain, context);
        at = chain.second;
    }
    return out + renderPlain(tokens, at, end, context);
}

} // namespace

QString AlteryxFieldSanitize::fieldName(const QString &name) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression edges(QStringLiteral("^_+|_+$"));
    // Different names can end up the same: "Net Price" and "Net-Price" both give Net_Price, and
    // nothing here tells them apart.
    QString result = name.trimmed();
    result.replace(unsafe, QStringLiteral("_"));
    result.replace(underscores, QStringLiteral("_"));
    result.remove(edges);
    if (result.isEmpty())
        return QStringLiteral("Field");
    // Comes after the edges are trimmed, since that can uncover a digit: "_2024" becomes 2024 and
    // then f_2024.
    if (result[0].isDigit())
        result.prepend(QStringLiteral("f_"));
    return result;
}

QString AlteryxFieldSanitize::unwrapCdata(const QString &text) {
    // The lazy match stops at the first "]]>", and [\s\S] lets a section run over several lines. A
    // text without a section comes back merely trimmed.
    static const QRegularExpression cdata(QStringLiteral("<!\\[CDATA\\[([\\s\\S]*?)\\]\\]>"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString result = text.trimmed();
    for (int round = 0; round < 3; ++round) {
        const QRegularExpressionMatch match = cdata.match(result);
        if (!match.hasMatch())
            break;
        result = match.captured(1);
    }
    return result.trimmed();
}

QString AlteryxFieldSanitize::decodeXmlEntities(const QString &text) {
    // One pass, as an XML reader decodes: "&amp;quot;" is the text "&quot;", never a quotation mark.
    static const QRegularExpression entity(QStringLiteral("&(gt|lt|amp|quot|apos|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});"));
    static const QHash<QString, QString> named{{QStringLiteral("gt"), QStringLiteral(">")},
                                               {QStringLiteral("lt"), QStringLiteral("<")},
                                               {QStringLiteral("amp"), QStringLiteral("&")},
                                               {QStringLiteral("quot"), QStringLiteral("\"")},
                                               {QStringLiteral("apos"), QStringLiteral("'")}};
    QString result;
    // The end of the last reference replaced; everything from here to the next one is copied
    // unchanged.
    qsizetype at = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString decoded = named.value(name);
        if (name.startsWith(u'#')) {
            bool ok = false;
            // Decimal and hexadecimal forms meet here: &#65; and &#x41; both give "A". The digit
            // limits in the pattern keep the number well within a uint.
            const uint code =
                name.startsWith(QStringLiteral("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok);
            // Skipping without moving "at" leaves a reference such as &#0; in the result as
            // written, since the next copy starts before it.
            if (!ok || code == 0 || code > 0x10FFFF)
                continue;
            const char32_t point = code;
            decoded = QString::fromUcs4(&point, 1);
        }
        result += text.mid(at, match.capturedStart() - at) + decoded;
        at = match.capturedEnd();
    }
    return result + text.mid(at);
}

namespace {

QString translate(const QString &expression, const AlteryxFieldSanitize::FieldKinds *kinds, QStringList *untranslated,
                  QList<AlteryxFieldSanitize::Addition> *additions) {
    // CDATA comes off before entities are decoded, so a section marker that was itself written
    // with entities stays part of the text.
    QString text = AlteryxFieldSanitize::decodeXmlEntities(AlteryxFieldSanitize::unwrapCdata(expression)).trimmed();
    if (text.isEmpty())
        return text;
    const std::vector<Token> tokens = tokenize(text);
    return render(tokens, 0, static_cast<qsizetype>(tokens.size()), Context{text, kinds, untranslated, additions});
}

} // namespace

// With the default empty kinds, each field is unknown and a "+" joins only where a literal or a
// text function shows a text.
QString AlteryxFieldSanitize::expressionToDuckDb(const QString &expression, const FieldKinds &kinds) {
    return translate(expression, &kinds, nullptr, nullptr);
}

QStringList AlteryxFieldSanitize::untranslatedFunctions(const QString &expression) {
    QStringList names;
    // Kinds are not needed: each chain is rendered plainly before they are weighed, so its calls
    // are noted in any case.
    translate(expression, nullptr, &names, nullptr);
    return names;
}

QList<AlteryxFieldSanitize::Addition> AlteryxFieldSanitize::untoldAdditions(const QString &expression,
                                                                            const FieldKinds &kinds) {
    QList<Addition> additions;
    // A chain inside a group is noted before the one around it, because renderAddition renders its
    // operands before it judges them.
    translate(expression, &kinds, nullptr, &additions);
    return additions;
}

bool AlteryxFieldSanitize::isOneSqlExpression(const QString &translation) {
    // A reference such as [Row-1:Price] leaves a Fetch call in the translation, so the rewrite has
    // to come before the parser.
    return engineReadsOneExpression(KoFetchRewrite::rewrite(translation));
}

} // namespace kto
