#include "text/sql_quoting.h"

#include "text/sql_text.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace kto {

bool isQuotedIdentifier(const QString &text) {
    if (text.size() < 2 || !text.startsWith(QLatin1Char('"')) || !text.endsWith(QLatin1Char('"')))
        return false;
    const QStringView inner = QStringView(text).sliced(1, text.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] != QLatin1Char('"'))
            continue;
        if (i + 1 >= inner.size() || inner[i + 1] != QLatin1Char('"'))
            return false;
        ++i;
    }
    return true;
}

QString quoteTableName(const QString &name) {
    if (name.isEmpty() || isQuotedIdentifier(name))
        return name;
    return sqlQuoteIdentifier(name);
}

QString quoteFlowVariableName(const QString &variableName, const QString &taskKey) {
    static const QRegularExpression qualified(QStringLiteral("\\.Task\\d+(?:_Task\\d+)*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString name = variableName.trimmed();
    const QString key = taskKey.trimmed();
    if (!name.isEmpty() && !key.isEmpty() && !qualified.match(name).hasMatch())
        name += QLatin1Char('.') + key;
    return quoteTableName(name);
}

QString sqlCommentText(const QString &text) {
    QString clean = text;
    clean.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    clean.replace(QLatin1Char('\r'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return clean;
}

QString sqlCommentLine(const QString &text) { return QStringLiteral("-- ") + sqlCommentText(text) + QLatin1Char('\n'); }

QString duckDbSingleQuotedPath(const QString &path) {
    QString forward = path;
    forward.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return duckDbSqlStringLiteral(forward);
}

namespace {

// Copies a quoted run (string literal or quoted identifier) starting at i; returns the index after it.
qsizetype copyQuotedRun(const QString &text, qsizetype i, QString &out) {
    const QChar quote = text[i];
    out += quote;
    for (++i; i < text.size(); ++i) {
        out += text[i];
        if (text[i] == quote) {
            if (i + 1 < text.size() && text[i + 1] == quote) {
                out += text[++i];
                continue;
            }
            return i + 1;
        }
    }
    return i;
}

bool isAsciiWordChar(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'@';
}

} // namespace

QString quoteKnownFieldNamesInSqlExpression(const QString &expression, const QStringList &fieldNames) {
    return qualifyKnownFieldNamesInSqlExpression(expression, fieldNames, QString());
}

QString qualifyKnownFieldNamesInSqlExpression(const QString &expression, const QStringList &fieldNames,
                                              const QString &qualifier) {
    QStringList names;
    for (const QString &name : fieldNames)
        if (!name.trimmed().isEmpty() && !names.contains(name.trimmed()))
            names.append(name.trimmed());
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    if (names.isEmpty() || expression.isEmpty())
        return expression;
    QString out;
    qsizetype i = 0;
    while (i < expression.size()) {
        const QChar c = expression[i];
        if (c == u'\'' || c == u'"') {
            i = copyQuotedRun(expression, i, out);
            continue;
        }
        const bool boundaryBefore = i == 0 || !isAsciiWordChar(expression[i - 1]);
        const QString *hit = nullptr;
        for (const QString &name : names) {
            const qsizetype end = i + name.size();
            if (boundaryBefore && QStringView(expression).sliced(i).startsWith(name) &&
                (end >= expression.size() || !isAsciiWordChar(expression[end]))) {
                hit = &name;
                break;
            }
        }
        if (hit) {
            out += qualifier + quoteFieldName(*hit);
            i += hit->size();
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString quoteUnsafeBareIdentifiersInSqlExpression(const QString &expression) {
    static const QRegularExpression number(QStringLiteral("^\\d+(\\.\\d+)?$"));
    QString out;
    qsizetype i = 0;
    while (i < expression.size()) {
        const QChar c = expression[i];
        if (c == u'\'' || c == u'"') {
            i = copyQuotedRun(expression, i, out);
            continue;
        }
        if (c == u'@' || (c >= u'0' && c <= u'9')) {
            qsizetype end = i + 1;
            while (end < expression.size() && isAsciiWordChar(expression[end]))
                ++end;
            const QString run = expression.mid(i, end - i);
            out += number.match(run).hasMatch() ? run : quoteFieldName(run);
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

bool isHiddenFlowTempTableName(const QString &tableName) {
    static const QRegularExpression hidden(QStringLiteral("^(?:Task\\d+|M_.+_Task\\d+)(?:_Task\\d+)*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return hidden.match(tableName.trimmed()).hasMatch();
}

QString sqlNumberText(double value) {
    if (value != 0.0 && std::fabs(value) < 0.000001) {
        // "1e-07" from Qt becomes "1e-7".
        QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        static const QRegularExpression exponent(QStringLiteral("e([+-])0*(\\d)"));
        return text.replace(exponent, QStringLiteral("e\\1\\2")).replace(QStringLiteral("e+"), QStringLiteral("e"));
    }
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

bool isIntegerSlotText(const QString &text) {
    static const QRegularExpression slot(QStringLiteral("^(?:\\d+|\\{\\{[^{}\\s;'\"]+\\}\\})$"));
    return slot.match(text).hasMatch();
}

} // namespace kto
