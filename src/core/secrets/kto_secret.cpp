/*
 * Turns a row of kto_meta.secrets into a KtoSecret and maps secret kinds to and from their stored
 * text. fromRow reads its text columns through textColumn, which tells a missing value from a
 * wrongly typed one, and passes the kind's text to fromStorage. Nothing is decrypted here.
 */
#include "secrets/kto_secret.h"

#include <stdexcept>

namespace kto {

namespace {

// NULL gives none, but a number or other kind throws instead of being converted, so a damaged
// table is not read as if it were sound.
std::optional<QString> textColumn(const ResultRow &row, const QString &name) {
    const QVariant value = row.value(name);
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(QStringLiteral("Column %1 of kto_meta.secrets holds a %2, not text")
                                        .arg(name, value.typeName())
                                        .toStdString());
    return value.toString();
}

} // namespace

QString KtoSecretType::storageValue() const {
    switch (value_) {
    case password: return QStringLiteral("Password");
    case apiToken: return QStringLiteral("API Token");
    case connectionString: return QStringLiteral("Connection String");
    case other: break;
    }
    return QStringLiteral("Other");
}

QString KtoSecretType::memberName() const {
    switch (value_) {
    case password: return QStringLiteral("password");
    case apiToken: return QStringLiteral("apiToken");
    case connectionString: return QStringLiteral("connectionString");
    case other: break;
    }
    return QStringLiteral("other");
}

KtoSecretType KtoSecretType::fromStorage(const std::optional<QString> &text) {
    if (!text)
        return other;
    // Both spellings are accepted: "API Token" and "apiToken" give apiToken, while "api token"
    // matches neither and ends as other.
    for (KtoSecretType type : all())
        if (*text == type.storageValue() || *text == type.memberName())
            return type;
    return other;
}

KtoSecret KtoSecret::fromRow(const ResultRow &row) {
    KtoSecret secret;
    secret.secretName = textColumn(row, QStringLiteral("secret_name")).value_or(QString());
    secret.secretType = KtoSecretType::fromStorage(textColumn(row, QStringLiteral("secret_type")));
    secret.username = textColumn(row, QStringLiteral("username"));
    secret.encryptedSecret = textColumn(row, QStringLiteral("encrypted_secret")).value_or(QString());
    secret.description = textColumn(row, QStringLiteral("description"));
    const QVariant reentry = row.value(QStringLiteral("requires_reentry"));
    // Anything but a true of Bool kind, NULL included, reads as not marked.
    secret.requiresReentry = reentry.typeId() == QMetaType::Bool && reentry.toBool();
    // These columns are not kept; they are read so that a wrong kind in them raises the same
    // error.
    for (const char *name : {"secret_id", "last_test_status", "dpapi_scope"})
        (void)textColumn(row, QLatin1String(name));
    return secret;
}

} // namespace kto
