#include "platform/credential_redaction.h"

#include "platform/console.h"

#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <atomic>

namespace kto {

namespace {

const QString kRedacted = QStringLiteral("[REDACTED]");

struct Registry {
    QReadWriteLock lock;
    QStringList forms; // longest first, so a value that holds another is masked whole
    QSet<QString> known;
    std::atomic<bool> any{false};
    QString project; // the project open when the values were registered
};

Registry &registry() {
    static Registry shared;
    return shared;
}

// The forms a value takes when it is written into SQL text or JSON, besides itself.
QStringList writtenForms(const QString &value) {
    QStringList forms{value};
    QString sql = value;
    sql.replace(QLatin1Char('\''), QStringLiteral("''"));
    QString json = value;
    json.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    for (const QString &form : {sql, json})
        if (!forms.contains(form))
            forms.push_back(form);
    return forms;
}

QString consoleFilter(const QString &line) { return SecretValueRegistry::mask(line); }

// Key=value pairs: the value is brace-quoted (ODBC, "}}" inside stands for "}"), quoted, or runs to a
// ";", a double quote or a blank. A value already masked, or a {{...}} placeholder (the unresolved text
// that logs keep, never a secret itself), is left as it is: a brace-quoted reading of a placeholder would
// run on to the next lone "}" and take the rest of the text with it.
const QRegularExpression &keyValuePattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re((PWD|PASSWORD|PASSWD|PASSPHRASE|TOKEN|SECRET|API[_-]?KEY)\s*=\s*)re"
                       R"re((?!\[REDACTED\]|\{\{))re"
                       R"re((?:\{(?:[^}]|\}\})*\}|'(?:[^']|'')*'|"(?:[^"\\]|\\.)*"|[^;"\s]+))re"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A credential in the query of an address ("?token=...&page=2"): its value ends at the next parameter,
// so the rest of the address, and of the text around it, stays.
const QRegularExpression &urlQueryPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(([?&][A-Za-z0-9_.\-]*(?:PWD|PASSWORD|PASSWD|PASSPHRASE|TOKEN|SECRET|API[_-]?KEY)=))re"
                       R"re((?!\{\{)[^&#"'\s]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &jsonMemberPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(("(?:password|pwd|passwd|token|access_token|refresh_token|id_token|auth_token|apiKey|)re"
                       R"re(api_key|api-key|x-api-key|client_secret|secret|encrypted_secret|authorization)"\s*:\s*))re"
                       R"re((?!"\{\{[^"{}]*\}\}")"(?:[^"\\]|\\.)*")re"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// "Authorization: Bearer abc", "authorization=Basic abc", and header forms of API keys.
const QRegularExpression &authorizationPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"re(\b((?:Proxy-)?Authorization|X-API-Key|Api-Key)(["']?\s*[:=]\s*["']?))re"
                       R"re((?:(Bearer|Basic|Digest|Token|ApiKey|Negotiate)\s+)?[^\s"',;]+)re"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &bearerPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"re(\b(Bearer|Basic)\s+[A-Za-z0-9\-._~+/]{8,}=*)re"));
    return pattern;
}

// Replaces every match by what `replacement` makes of it.
template <typename Replacement>
QString replaceEach(const QString &text, const QRegularExpression &pattern, Replacement replacement) {
    QString out;
    qsizetype last = 0;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(last, match.capturedStart() - last) + replacement(match);
        last = match.capturedEnd();
    }
    return last == 0 ? text : out + text.mid(last);
}

QString maskEncryptedSecretRuns(const QString &text) {
    static const QRegularExpression encrypted(QStringLiteral(R"re(encrypted_secret["\s:=]+[A-Za-z0-9+/=]{40,})re"));
    static const QRegularExpression base64Run(QStringLiteral("[A-Za-z0-9+/=]{20,}"));
    return replaceEach(text, encrypted, [](const QRegularExpressionMatch &match) {
        QString part = match.captured();
        const QRegularExpressionMatch run = base64Run.match(part);
        return part.replace(run.capturedStart(), run.capturedLength(), kRedacted);
    });
}

} // namespace

void SecretValueRegistry::registerValue(const QString &value) {
    if (value.size() < kMinimumMaskedLength)
        return;
    Registry &r = registry();
    {
        QWriteLocker locker(&r.lock);
        if (r.known.contains(value))
            return;
        r.known.insert(value);
        for (const QString &form : writtenForms(value))
            if (!r.forms.contains(form))
                r.forms.push_back(form);
        std::stable_sort(r.forms.begin(), r.forms.end(),
                         [](const QString &a, const QString &b) { return a.size() > b.size(); });
        r.any.store(true, std::memory_order_release);
    }
    consoleLineFilter.store(&consoleFilter, std::memory_order_release);
}

QString SecretValueRegistry::mask(const QString &text) {
    Registry &r = registry();
    if (text.isEmpty() || !r.any.load(std::memory_order_acquire))
        return text;
    QReadLocker locker(&r.lock);
    QString result = text;
    for (const QString &form : r.forms)
        result.replace(form, kRedacted);
    return result;
}

bool SecretValueRegistry::isEmpty() { return !registry().any.load(std::memory_order_acquire); }

void SecretValueRegistry::clear() {
    Registry &r = registry();
    QWriteLocker locker(&r.lock);
    r.forms.clear();
    r.known.clear();
    r.any.store(false, std::memory_order_release);
}

void SecretValueRegistry::projectOpened(const QString &projectPath) {
    Registry &r = registry();
    {
        QWriteLocker locker(&r.lock);
        if (r.project == projectPath)
            return;
        r.project = projectPath;
    }
    clear();
}

QString redactSecrets(const QString &text) {
    if (text.isEmpty())
        return text;
    QString result = SecretValueRegistry::mask(text);
    result.replace(urlQueryPattern(), QStringLiteral("\\1[REDACTED]"));
    result.replace(keyValuePattern(), QStringLiteral("\\1=[REDACTED]"));
    result.replace(jsonMemberPattern(), QStringLiteral("\\1\"[REDACTED]\""));
    result = replaceEach(result, authorizationPattern(), [](const QRegularExpressionMatch &match) {
        const QString scheme = match.captured(3);
        return match.captured(1) + match.captured(2) + (scheme.isEmpty() ? QString() : scheme + QLatin1Char(' ')) +
               kRedacted;
    });
    result.replace(bearerPattern(), QStringLiteral("\\1 [REDACTED]"));
    return maskEncryptedSecretRuns(result);
}

void logSecretSafe(const QString &text) { printLine(redactSecrets(text)); }

} // namespace kto
