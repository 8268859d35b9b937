#include "importers/print_report/print_report_field_guess.h"

#include <QRegularExpression>

namespace kto {

namespace {

bool matchesAny(const QString &text, std::initializer_list<const QRegularExpression *> patterns) {
    for (const QRegularExpression *pattern : patterns)
        if (pattern->match(text).hasMatch())
            return true;
    return false;
}

// A plain run of digits with an optional point is a number only when it can be held as one: with a
// point as a double, without as a 64-bit integer (twenty digits are text).
bool isPlainNumber(const QString &text) {
    static const QRegularExpression plain(QStringLiteral("^-?\\d+\\.?\\d*$"));
    if (!plain.match(text).hasMatch())
        return false;
    bool ok = false;
    if (text.contains(u'.'))
        text.toDouble(&ok);
    if (!ok)
        text.toLongLong(&ok);
    return ok;
}

} // namespace

QString PrintReportFieldGuess::suggestedType(const QString &selectedText) {
    const QString s = selectedText.trimmed();
    if (s.isEmpty())
        return QStringLiteral("String");
    constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;
    static const QRegularExpression flag(QStringLiteral("^(yes|no|true|false|y|n|t|f|1|0)$"), caseless);
    static const QRegularExpression onOff(QStringLiteral("^(on|off)$"), caseless);
    if (matchesAny(s, {&flag, &onOff}))
        return QStringLiteral("Boolean");
    static const QRegularExpression isoDateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[ T]\\d{1,2}:\\d{2}"));
    static const QRegularExpression slashDateTime(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{2,4}\\s+\\d{1,2}:\\d{2}"));
    if (matchesAny(s, {&isoDateTime, &slashDateTime}))
        return QStringLiteral("DateTime");
    static const QRegularExpression dates(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}|\\d{2}/\\d{2}/\\d{4}|\\d{2}-\\d{2}-\\d{4}|\\d{4}/\\d{2}/\\d{2}|"
                       "\\d{1,2}/\\d{1,2}/\\d{2,4}|\\d{2}\\.\\d{2}\\.\\d{4})$"));
    static const QRegularExpression monthFirst(QStringLiteral("^[A-Z][a-z]{2}\\s+\\d{1,2},?\\s+\\d{4}$"), caseless);
    static const QRegularExpression dayFirst(QStringLiteral("^\\d{1,2}\\s+[A-Z][a-z]{2}\\s+\\d{4}$"), caseless);
    if (matchesAny(s, {&dates, &monthFirst, &dayFirst}))
        return QStringLiteral("Date");
    static const QRegularExpression money(QStringLiteral("^[\\$€£¥]?\\s*-?\\d{1,3}(,\\d{3})*(\\.\\d{2})?$"));
    static const QRegularExpression percent(QStringLiteral("^-?\\d+\\.?\\d*\\s*%$"));
    if (isPlainNumber(s) || matchesAny(s, {&money, &percent}))
        return QStringLiteral("Number");
    return QStringLiteral("String");
}

int PrintReportFieldGuess::decimals(const QString &selectedText) {
    static const QRegularExpression decoration(QStringLiteral("[\\$,€£¥%\\s]"));
    QString rest = selectedText.trimmed();
    rest.remove(decoration);
    bool ok = false;
    rest.toDouble(&ok);
    if (!ok)
        return 2;
    const qsizetype point = rest.indexOf(u'.');
    if (point < 0)
        return 0;
    int digits = 0;
    for (qsizetype i = point + 1; i < rest.size(); ++i)
        if (rest.at(i).isDigit())
            ++digits;
    return std::min(digits, 8);
}

} // namespace kto
