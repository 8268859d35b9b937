/*
 * Turns filter and formula text with Fetch calls into SQL window expressions, working on the text
 * itself rather than on a parsed tree. A rewrite repeatedly finds calls, pairs their parentheses,
 * splits the arguments and puts a LEAD expression in place of the call. Filters first get their
 * operators and keywords adjusted outside quoted text, then go through the same rewrite. Because
 * LEAD orders by rowid, a source can be copied into a temporary table first; the caller runs
 * setup, reads from the returned table, then runs cleanup.
 */
#include "sqlgen/ko_fetch_rewrite.h"

#include "sqlgen/sql_utils.h"

#include <QList>
#include <QRegularExpression>
#include <functional>

namespace kto {

namespace {

const QRegularExpression &fetchName() {
    static const QRegularExpression pattern(QStringLiteral("\\bFetch\\s*\\("),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Applies `change` to the stretches outside single-quoted literals and double-quoted identifiers.
QString mapOutsideQuoted(const QString &text, const std::function<QString(const QString &)> &change) {
    QString out;
    QString plain;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'\'' && c != u'"') {
            plain += c;
            ++i;
            continue;
        }
        // Each unquoted stretch is changed on its own, so a pattern in `change` cannot look across
        // a quoted part: in "A"<>"B" it sees just <>, with no word characters beside it.
        out += change(plain);
        plain.clear();
        qsizetype end = i + 1;
        // A doubled quote inside the quoted part stands for one quote character and does not end
        // it. Without a closing quote the rest of the text counts as quoted and is copied
        // unchanged.
        while (end < text.size()) {
            if (text[end] == c) {
                if (end + 1 < text.size() && text[end + 1] == c) {
                    end += 2;
                    continue;
                }
                ++end;
                break;
            }
            ++end;
        }
        out += text.mid(i, end - i);
        i = end;
    }
    return out + change(plain);
}

} // namespace

qsizetype KoFetchRewrite::_findFetchStart(const QString &text, qsizetype from) {
    auto matches = fetchName().globalMatch(text, from);
    while (matches.hasNext()) {
        const qsizetype p = matches.next().capturedStart();
        // An odd number of quotes before the match means it lies inside a literal; a doubled quote
        // adds two and keeps the parity. In 'Fetch(a)' = Fetch(b, 1) the first name has one quote
        // before it and is skipped, the second has two and is returned. The count runs from the
        // start of the text, so callers pass the whole text with an offset.
        if (QStringView(text).first(p).count(QLatin1Char('\'')) % 2 == 0)
            return p;
    }
    return -1;
}

bool KoFetchRewrite::containsFetch(const QString &text) { return _findFetchStart(text, 0) >= 0; }

// `index` must be the opening parenthesis, which raises the depth to 1. Parentheses inside
// single-quoted literals do not count, and -1 means the call is never closed.
qsizetype KoFetchRewrite::_matchingCloseParen(const QString &text, qsizetype index) {
    int depth = 0;
    bool inLiteral = false;
    for (qsizetype i = index; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'')
            inLiteral = !inLiteral;
        else if (inLiteral)
            continue;
        else if (c == u'(')
            ++depth;
        else if (c == u')') {
            if (depth == 1)
                return i;
            --depth;
        }
    }
    return -1;
}

// Splits at commas outside parentheses and literals: ROUND(a, 2), 1 gives two parts, not three.
// Parts keep their spaces, and empty text gives one empty part.
QStringList KoFetchRewrite::_splitArgs(const QString &text) {
    QStringList parts;
    QString current;
    int depth = 0;
    bool inLiteral = false;
    for (const QChar c : text) {
        if (c == u'\'')
            inLiteral = !inLiteral;
        else if (!inLiteral && c == u'(')
            ++depth;
        else if (!inLiteral && c == u')')
            --depth;
        else if (!inLiteral && depth == 0 && c == u',') {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    parts.append(current);
    return parts;
}

QString KoFetchRewrite::_normalizeFieldArg(const QString &argument) {
    static const QRegularExpression expression(QStringLiteral("[\\s()+\\-*/]"));
    QString arg = argument.trimmed();
    // Already quoted or bracketed names pass unchanged, as does text with whitespace, parentheses
    // or arithmetic signs, which is taken as an expression. Quoting an inner LEAD(...) here would
    // turn it into a column name.
    if (arg.isEmpty() || (arg.startsWith(QLatin1Char('"')) && arg.endsWith(QLatin1Char('"'))) ||
        (arg.startsWith(QLatin1Char('[')) && arg.endsWith(QLatin1Char(']'))) || arg.contains(expression))
        return arg;
    return quoteFieldName(arg);
}

// Fetch(Amount, 1, 0) becomes LEAD over the quoted column with offset 1 and default 0. A blank
// third argument is dropped; a wrong argument count or a blank column or offset gives nullopt, and
// the caller leaves the call as written.
std::optional<QString> KoFetchRewrite::_rewriteFetchArgs(const QString &arguments, const QStringList &partitionBy) {
    const QStringList parts = _splitArgs(arguments);
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const QString column = parts[0].trimmed();
    const QString offset = parts[1].trimmed();
    if (column.isEmpty() || offset.isEmpty())
        return std::nullopt;
    QString sql = QStringLiteral("LEAD(") + _normalizeFieldArg(column) + QStringLiteral(", ") + offset;
    if (parts.size() == 3 && !parts[2].trimmed().isEmpty())
        sql += QStringLiteral(", ") + parts[2].trimmed();
    const QString partition = partitionBy.isEmpty() ? QString()
                                                    : QStringLiteral("PARTITION BY ") +
                                                          partitionBy.join(QStringLiteral(", ")) + QLatin1Char(' ');
    return sql + QStringLiteral(") OVER (") + partition + QStringLiteral("ORDER BY rowid)");
}

QString KoFetchRewrite::rewrite(const QString &input) { return rewrite(input, {}); }

QString KoFetchRewrite::rewrite(const QString &input, const QStringList &partitionBy) {
    if (input.isEmpty() || !containsFetch(input))
        return input;
    QString text = input;
    // One call is replaced per pass, because a replacement shifts the positions in `starts`. For
    // Fetch(Fetch(A, 1), 2) the first pass goes from the last start backwards and replaces the
    // inner call, the second replaces the outer one. The loop ends with a pass that changes
    // nothing.
    for (bool replaced = true; replaced;) {
        replaced = false;
        QList<qsizetype> starts;
        for (qsizetype p = _findFetchStart(text, 0); p >= 0; p = _findFetchStart(text, p + 1))
            starts.append(p);
        for (auto it = starts.crbegin(); it != starts.crend() && !replaced; ++it) {
            const qsizetype open = text.indexOf(QLatin1Char('('), *it);
            const qsizetype close = open < 0 ? -1 : _matchingCloseParen(text, open);
            if (close < 0)
                continue;
            const QString arguments = text.mid(open + 1, close - open - 1);
            // An outer call waits until its arguments hold no call, so an inner call that cannot
            // be rewritten leaves the outer one unchanged too.
            if (containsFetch(arguments))
                continue;
            if (const std::optional<QString> sql = _rewriteFetchArgs(arguments, partitionBy)) {
                text.replace(*it, close - *it + 1, *sql);
                replaced = true;
            }
        }
    }
    return text;
}

QString KoFetchSql::convertFilterToSql(const QString &filter) {
    static const QRegularExpression notEqual(QStringLiteral("(?<=\\w)<>(?=\\w)"));
    static const QRegularExpression keyword(QStringLiteral("\\b(and|or|not)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString words = mapOutsideQuoted(filter, [](const QString &plain) {
        QString out = plain;
        out.replace(notEqual, QStringLiteral("!="));
        // Rebuilds the stretch from the text between matches plus each keyword in upper case; the
        // tail after the last match is added on return.
        QString upper;
        qsizetype last = 0;
        auto it = keyword.globalMatch(out);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            upper += out.mid(last, m.capturedStart() - last) + m.captured(1).toUpper();
            last = m.capturedEnd();
        }
        return upper + out.mid(last);
    });
    return KoFetchRewrite::rewrite(words).trimmed();
}

KoFetchSql::FetchSource KoFetchSql::materializeSourceForFetch(const QString &taskName, bool usesFetch,
                                                              const QString &quotedSourceTable) {
    if (!usesFetch)
        return {QString(), quotedSourceTable, QString()};
    // Characters other than ASCII letters, digits and underscore become underscores, so a task
    // "Net Sales" uses __kto_fetch_Net_Sales.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_]"));
    const QString table =
        quoteFieldName(QStringLiteral("__kto_fetch_") + QString(taskName).replace(unsafe, QStringLiteral("_")));
    return {QStringLiteral("CREATE OR REPLACE TEMP TABLE ") + table + QStringLiteral(" AS SELECT * FROM ") +
                quotedSourceTable + QStringLiteral(";\n"),
            table, QStringLiteral("\nDROP TABLE IF EXISTS ") + table + QLatin1Char(';')};
}

} // namespace kto
