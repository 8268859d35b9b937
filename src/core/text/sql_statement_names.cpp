/*
 * Finds where statements start in a SQL text and reads dotted names out of it. Both jobs work on
 * character positions and share one rule for quoted text, where a doubled quote does not close it.
 * The statement scan moves token by token, so a semicolon counts only when the scan lands right on
 * it, and an unclosed quote or comment takes up the rest of the text. The name reader instead
 * returns none for an unclosed quote.
 */
#include "text/sql_statement_names.h"

namespace kto {

namespace {

// Letters are Unicode letters, so a bare name is not limited to ASCII.
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// The position just past the quoted text that opens at `pos`, or -1 when it is never closed.
qsizetype pastQuoted(const QString &sql, qsizetype pos) {
    const QChar quote = sql.at(pos);
    // For 'it''s' opening at 0, the pair at 3 and 4 is skipped, the quote at 6 closes, and the
    // result is 7.
    for (qsizetype i = pos + 1; i < sql.size(); ++i)
        if (sql.at(i) == quote) {
            if (i + 1 < sql.size() && sql.at(i + 1) == quote) {
                ++i; // a doubled quote stays inside
                continue;
            }
            return i + 1;
        }
    return -1;
}

// The position just past the quoted text, comment or single character at `pos`.
qsizetype pastToken(const QString &sql, qsizetype pos) {
    const qsizetype n = sql.size();
    const QChar c = sql.at(pos);
    const QChar next = pos + 1 < n ? sql.at(pos + 1) : QChar();
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), pos);
        return end < 0 ? n : end + 1;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        const qsizetype end = sql.indexOf(QStringLiteral("*/"), pos + 2);
        return end < 0 ? n : end + 2;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        const qsizetype end = pastQuoted(sql, pos);
        return end < 0 ? n : end;
    }
    return pos + 1;
}

bool startsComment(const QString &sql, qsizetype pos) {
    const QStringView rest = QStringView(sql).mid(pos, 2);
    return rest == QLatin1String("--") || rest == QLatin1String("/*");
}

qsizetype pastBlanksAndComments(const QString &sql, qsizetype pos) {
    while (pos < sql.size()) {
        if (sql.at(pos).isSpace())
            ++pos;
        else if (startsComment(sql, pos))
            pos = pastToken(sql, pos);
        else
            break;
    }
    return pos;
}

} // namespace

QList<qsizetype> sqlStatementStarts(const QString &sql) {
    QList<qsizetype> starts;
    qsizetype pos = 0;
    while (true) {
        pos = pastBlanksAndComments(sql, pos);
        if (pos >= sql.size())
            return starts;
        starts.append(pos);
        while (pos < sql.size() && sql.at(pos) != QLatin1Char(';'))
            pos = pastToken(sql, pos);
        // When the text ends without a semicolon this makes pos size + 1, which the size test at
        // the top of the loop still catches.
        ++pos;
    }
}

std::optional<QStringList> readSqlQualifiedName(const QString &sql, qsizetype &pos) {
    QStringList parts;
    while (true) {
        while (pos < sql.size() && sql.at(pos).isSpace())
            ++pos;
        if (pos >= sql.size())
            break;
        const QChar quote = sql.at(pos);
        QString part;
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const qsizetype end = pastQuoted(sql, pos);
            if (end < 0)
                return std::nullopt;
            // For "a""b" at 0, end is 6, so the four characters a""b are taken and then become
            // a"b.
            part = sql.mid(pos + 1, end - pos - 2);
            part.replace(QString(2, quote), QString(quote));
            pos = end;
        } else {
            while (pos < sql.size() && isNameChar(sql.at(pos)))
                part += sql.at(pos++);
        }
        if (part.isEmpty())
            return std::nullopt;
        parts << part;
        // Looks ahead on a copy, so blanks after the last part leave pos right behind the name;
        // only a dot moves it on.
        qsizetype after = pos;
        while (after < sql.size() && sql.at(after).isSpace())
            ++after;
        if (after >= sql.size() || sql.at(after) != QLatin1Char('.'))
            break;
        pos = after + 1;
    }
    return parts.isEmpty() ? std::nullopt : std::optional<QStringList>(parts);
}

} // namespace kto
