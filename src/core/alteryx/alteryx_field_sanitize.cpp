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

enum class TokenKind { space, doubleQuoted, singleQuoted, field, word, bang, open, close, other };

struct Token {
    TokenKind kind;
    QString text; // for quoted texts and fields: the content without the delimiters
};

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Splits an expression so that every later rewrite sees whole literals, field references and words.
// A literal or a bracket without its closing character is kept as plain text.
std::vector<Token> tokenize(const QString &text) {
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c.isSpace()) {
            qsizetype end = i;
            while (end < text.size() && text[end].isSpace())
                ++end;
            tokens.push_back({TokenKind::space, text.mid(i, end - i)});
            i = end;
        } else if (c == u'"' || c == u'\'' || c == u'[') {
            const QChar closing = c == u'[' ? u']' : c;
            const qsizetype end = text.indexOf(closing, i + 1);
            if (end < 0) {
                tokens.push_back({TokenKind::other, text.mid(i)});
                break;
            }
            const TokenKind kind = c == u'"'    ? TokenKind::doubleQuoted
                                   : c == u'\'' ? TokenKind::singleQuoted
                                                : TokenKind::field;
            tokens.push_back({kind, text.mid(i + 1, end - i - 1)});
            i = end + 1;
        } else if (isWordChar(c)) {
            qsizetype end = i;
            while (end < text.size() && isWordChar(text[end]))
                ++end;
            tokens.push_back({TokenKind::word, text.mid(i, end - i)});
            i = end;
        } else if (c == u'!' && i + 1 < text.size() && text[i + 1] == u'=') {
            tokens.push_back({TokenKind::other, QStringLiteral("!=")});
            i += 2;
        } else {
            const TokenKind kind = c == u'!'   ? TokenKind::bang
                                   : c == u'(' ? TokenKind::open
                                   : c == u')' ? TokenKind::close
                                               : TokenKind::other;
            tokens.push_back({kind, QString(c)});
            ++i;
        }
    }
    return tokens;
}

qsizetype skipSpaces(const std::vector<Token> &tokens, qsizetype i, qsizetype end) {
    while (i < end && tokens[i].kind == TokenKind::space)
        ++i;
    return i;
}

// The index of the ")" that closes the "(" at open, or -1.
qsizetype matchingClose(const std::vector<Token> &tokens, qsizetype open, qsizetype end) {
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
    static const QRegularExpression row(QStringLiteral("^Row([+-]\\d+):(.+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = row.match(content);
    if (!match.hasMatch()) {
        const QString field = AlteryxFieldSanitize::fieldName(content);
        return isReservedWord(field) ? quoteFieldName(field) : field;
    }
    QString field = AlteryxFieldSanitize::fieldName(match.captured(2));
    bool ok = false;
    const int offset = match.captured(1).toInt(&ok);
    if (!ok || offset == 0)
        return field;
    return QStringLiteral("Fetch(%1, %2)").arg(field).arg(offset);
}

// The functions met that have no translation keeping their meaning, as written; null when nobody asks.
using Untranslated = QStringList *;

QString render(const std::vector<Token> &tokens, qsizetype begin, qsizetype end, Untranslated untranslated);

bool isKeyword(const QString &word) {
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
    for (qsizetype k = open + 1; k <= close; ++k) {
        if (tokens[k].kind == TokenKind::open)
            ++depth;
        else if (tokens[k].kind == TokenKind::close && k != close)
            --depth;
        if (k == close || (depth == 0 && tokens[k].kind == TokenKind::other && tokens[k].text == u',')) {
            arguments.append(render(tokens, from, k, untranslated).trimmed());
            from = k + 1;
        }
    }
    if (arguments.size() == 1 && arguments.first().isEmpty())
        arguments.clear();
    const QString &name = tokens[i].text;
    if (const std::optional<QString> sql = AlteryxFunctions::toSql(name, arguments))
        return std::make_pair(*sql, close + 1);
    if (untranslated && !untranslated->contains(name))
        untranslated->append(name);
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
    const QString a = render(tokens, open + 1, close, untranslated).trimmed();
    QString out;
    if (name == QStringLiteral("isnull"))
        out = QStringLiteral("(%1) IS %2NULL").arg(a, negated ? QStringLiteral("NOT ") : QString());
    else if (negated)
        out = QStringLiteral("((%1) IS NOT NULL AND CAST((%1) AS VARCHAR) != '')").arg(a);
    else
        out = QStringLiteral("((%1) IS NULL OR CAST((%1) AS VARCHAR) = '')").arg(a);
    return std::make_pair(out, close + 1);
}

QString render(const std::vector<Token> &tokens, qsizetype begin, qsizetype end, Untranslated untranslated) {
    QString out;
    for (qsizetype i = begin; i < end;) {
        const Token &token = tokens[i];
        const bool negation = token.kind == TokenKind::bang ||
                              (token.kind == TokenKind::word && token.text.compare(u"not", Qt::CaseInsensitive) == 0);
        if (negation) {
            if (const auto test = nullTest(tokens, skipSpaces(tokens, i + 1, end), end, true, untranslated)) {
                out += test->first;
                i = test->second;
                continue;
            }
            const bool spaceFollows = i + 1 < end && tokens[i + 1].kind == TokenKind::space;
            out += token.kind == TokenKind::bang && !spaceFollows ? QStringLiteral("NOT ") : QStringLiteral("NOT");
            ++i;
            continue;
        }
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
        switch (token.kind) {
        case TokenKind::doubleQuoted:
            out += u'\'' + QString(token.text).replace(u'\'', QStringLiteral("''")) + u'\'';
            break;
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

} // namespace

QString AlteryxFieldSanitize::fieldName(const QString &name) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    static const QRegularExpression edges(QStringLiteral("^_+|_+$"));
    QString result = name.trimmed();
    result.replace(unsafe, QStringLiteral("_"));
    result.replace(underscores, QStringLiteral("_"));
    result.remove(edges);
    if (result.isEmpty())
        return QStringLiteral("Field");
    if (result[0].isDigit())
        result.prepend(QStringLiteral("f_"));
    return result;
}

QString AlteryxFieldSanitize::unwrapCdata(const QString &text) {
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
    qsizetype at = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString decoded = named.value(name);
        if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code =
                name.startsWith(QStringLiteral("#x")) ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok);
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

QString translate(const QString &expression, Untranslated untranslated) {
    QString text = AlteryxFieldSanitize::decodeXmlEntities(AlteryxFieldSanitize::unwrapCdata(expression)).trimmed();
    if (text.isEmpty())
        return text;
    const std::vector<Token> tokens = tokenize(text);
    return render(tokens, 0, static_cast<qsizetype>(tokens.size()), untranslated);
}

} // namespace

QString AlteryxFieldSanitize::expressionToDuckDb(const QString &expression) { return translate(expression, nullptr); }

QStringList AlteryxFieldSanitize::untranslatedFunctions(const QString &expression) {
    QStringList names;
    translate(expression, &names);
    return names;
}

bool AlteryxFieldSanitize::isOneSqlExpression(const QString &translation) {
    return engineReadsOneExpression(KoFetchRewrite::rewrite(translation));
}

} // namespace kto
