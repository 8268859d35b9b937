/*
 * Gives import outcomes their labels, colour and dotted name, counts them over the mapped rows,
 * and masks credentials in text. The outcome's number indexes two fixed tables, while the counting
 * goes by enumerator. Masking runs the shared redactor first and then two patterns of its own over
 * the result.
 */
#include "alteryx/alteryx_import_outcome.h"

#include "platform/credential_redaction.h"

#include <QRegularExpression>

namespace kto {

const AlteryxImportOutcomeStyle &styleOf(AlteryxImportOutcome outcome) {
    // The rows must follow the numeric order of the enum, as must the names in outcomeText; a
    // value without a row would read past the end.
    static const AlteryxImportOutcomeStyle styles[] = {
        {QStringLiteral("Mapped directly"), QStringLiteral("Direct"), QStringLiteral("#2E7D32")},
        {QStringLiteral("Needs manual intervention"), QStringLiteral("Manual"), QStringLiteral("#EF6C00")},
        {QStringLiteral("Ignored"), QStringLiteral("Ignored"), QStringLiteral("#78909C")},
        {QStringLiteral("Cannot map"), QStringLiteral("Cannot map"), QStringLiteral("#C62828")},
    };
    return styles[static_cast<int>(outcome)];
}

QString outcomeText(AlteryxImportOutcome outcome) {
    static const char *names[] = {"mappedDirect", "needsAttention", "ignored", "cannotMap"};
    return QStringLiteral("AlteryxImportOutcome.") + QLatin1String(names[static_cast<int>(outcome)]);
}

int AlteryxImportSummaryStats::countOf(AlteryxImportOutcome outcome) const {
    switch (outcome) {
    case AlteryxImportOutcome::mappedDirect: return mappedDirectCount;
    case AlteryxImportOutcome::needsAttention: return needsAttentionCount;
    case AlteryxImportOutcome::ignored: return ignoredCount;
    case AlteryxImportOutcome::cannotMap: return cannotMapCount;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

AlteryxImportSummaryStats AlteryxImportSummaryStats::fromRows(const QList<AlteryxImportMappingRow> &rows) {
    AlteryxImportSummaryStats stats;
    // The four counts add up to this as long as each row holds one of the four outcomes.
    stats.total = static_cast<int>(rows.size());
    for (const AlteryxImportMappingRow &row : rows) {
        switch (row.outcome) {
        case AlteryxImportOutcome::mappedDirect: ++stats.mappedDirectCount; break;
        case AlteryxImportOutcome::needsAttention: ++stats.needsAttentionCount; break;
        case AlteryxImportOutcome::ignored: ++stats.ignoredCount; break;
        case AlteryxImportOutcome::cannotMap: ++stats.cannotMapCount; break;
        }
    }
    return stats;
}

QString maskCredentials(const QString &text) {
    // The platform's redactor knows connection strings, JSON members and authorization headers; a
    // workflow also writes credentials as XML elements and in the user-information part of addresses.
    static const QRegularExpression element(
        QStringLiteral("(<(\\w*(?:password|passwd|pwd|secret|token|api[_-]?key)\\w*)\\b[^>]*>)[^<]+(</\\2>)"),
        QRegularExpression::CaseInsensitiveOption);
    // Group 1 keeps the scheme, user name and colon, so only the password is replaced.
    static const QRegularExpression userInfo(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@\"<>]+:)[^@/\\s\"<>]+@"));
    QString masked = redactSecrets(text);
    masked.replace(userInfo, QStringLiteral("\\1[REDACTED]@"));
    // Groups 1 and 3 put back the opening and closing tags; an element without content does not
    // match.
    masked.replace(element, QStringLiteral("\\1[REDACTED]\\3"));
    return masked;
}

} // namespace kto
