#include "batch/batch_redaction.h"

#include <QRegularExpression>

namespace kto {

QString redactBatchLine(const QString &text) {
    if (text.isEmpty())
        return text;
    static const QRegularExpression keyValue(QStringLiteral(R"re((PWD|PASSWORD|TOKEN|API[_-]?KEY)\s*=\s*[^;"\s]+)re"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jsonMember(
        QStringLiteral(R"re(("(?:password|pwd|token|apiKey|api_key|secret|encrypted_secret)"\s*:\s*)"[^"]*")re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression encrypted(QStringLiteral(R"re(encrypted_secret["\s:=]+[A-Za-z0-9+/=]{40,})re"));
    static const QRegularExpression base64Run(QStringLiteral("[A-Za-z0-9+/=]{20,}"));
    QString result = text;
    result.replace(keyValue, QStringLiteral("\\1=[REDACTED]"));
    result.replace(jsonMember, QStringLiteral("\\1\"[REDACTED]\""));
    QString masked;
    qsizetype last = 0;
    for (auto it = encrypted.globalMatch(result); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString part = match.captured();
        const QRegularExpressionMatch run = base64Run.match(part);
        part.replace(run.capturedStart(), run.capturedLength(), QStringLiteral("[REDACTED]"));
        masked += result.mid(last, match.capturedStart() - last) + part;
        last = match.capturedEnd();
    }
    return masked + result.mid(last);
}

} // namespace kto
