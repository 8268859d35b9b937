/*
 * Replaces secret and variable placeholders in a text with their values. placeholdersOf records
 * where each placeholder stands, secretValuesOf looks up and decrypts the secrets among them, and
 * assemble builds the result from the original text and the values. SecretResolver does the
 * lookup: it reads the row, decrypts it, registers the value for masking and marks a value that
 * cannot be decrypted. ImportPlaceholderResolver adds the variables between the lookup and the
 * assembly.
 */
#include "secrets/secret_resolver.h"

#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"
#include "variables/task_variable_placeholder_resolver.h"

#include <QHash>
#include <QRegularExpression>

namespace kto {

namespace {

const QString kCannotDecrypt = QStringLiteral(
    "This secret cannot be decrypted with this user's key. Please re-enter the password/token in Secrets Manager.");

// One match in the original text: its position, its whole text with braces, and the name and field
// word when it is a secret. Without the pair it is treated as a variable placeholder.
struct Placeholder {
    qsizetype start = 0;
    qsizetype length = 0;
    QString text;
    std::optional<std::pair<QString, QString>> secret;
};

QList<Placeholder> placeholdersOf(const QString &text) {
    QList<Placeholder> found;
    for (auto it = TaskVariablePlaceholderResolver::placeholderPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        found.push_back({match.capturedStart(), match.capturedLength(), match.captured(0),
                         SecretPlaceholderResolver::tryParse(match.captured(1).trimmed())});
    }
    return found;
}

// The replacement of each secret placeholder, in order; other placeholders get none.
QList<std::optional<QString>> secretValuesOf(const QList<Placeholder> &placeholders, DuckDbManager &manager,
                                             SecretResolver &resolver) {
    // Keyed by the exact name, so a text with both the Username and the Password of one secret
    // reads and decrypts it once. The clear values go when the call ends.
    QHash<QString, ResolvedSecret> cache;
    QList<std::optional<QString>> values;
    for (const Placeholder &placeholder : placeholders) {
        if (!placeholder.secret) {
            values.push_back(std::nullopt);
            continue;
        }
        const auto &[name, field] = *placeholder.secret;
        if (!cache.contains(name)) {
            try {
                // This decrypts even when just the user name is wanted, so a secret marked for
                // re-entry fails for its Username too.
                cache.insert(name, resolver.resolveByName(manager, name));
            } catch (const SecretDecryptionException &) {
                // A marked, empty or undecryptable secret gives the same user message. Other
                // failures, such as the WindowsException for a missing key, pass through
                // unchanged.
                throw SecretPlaceholderResolutionException(kCannotDecrypt);
            } catch (const SecretsStateError &error) {
                throw SecretPlaceholderResolutionException(error.message());
            }
        }
        // value() returns a copy, which this reference keeps alive to the end of the loop body.
        const ResolvedSecret &secret = cache.value(name);
        if (SecretPlaceholderFields::isUsernameField(field))
            values.push_back(secret.username.value_or(QString()));
        else if (SecretPlaceholderFields::isSecretValueField(field))
            values.push_back(secret.value);
        else
            throw SecretPlaceholderResolutionException(QStringLiteral("Unknown secret field \".") + field +
                                                       QStringLiteral("\" (use Username, Password, API, or Token)"));
    }
    return values;
}

// Needs one value per placeholder, in text order. For "u={{SECRET.db.Username}};" with "bob",
// start is 2 and length 22, so last becomes 24 and the tail ";" completes "u=bob;". A placeholder
// without a value is put back as written.
QString assemble(const QString &text, const QList<Placeholder> &placeholders,
                 const QList<std::optional<QString>> &values) {
    QString out;
    qsizetype last = 0;
    for (int i = 0; i < placeholders.size(); ++i) {
        out += text.mid(last, placeholders[i].start - last);
        out += values[i] ? *values[i] : placeholders[i].text;
        last = placeholders[i].start + placeholders[i].length;
    }
    return out + text.mid(last);
}

} // namespace

bool SecretPlaceholderFields::isUsernameField(const QString &word) {
    return word.trimmed().toLower() == QLatin1String("username");
}

// The words are interchangeable: each gives the secret's one value, whatever its type.
bool SecretPlaceholderFields::isSecretValueField(const QString &word) {
    static const QStringList words = {"password", "api", "token", "value", "secret"};
    return words.contains(word.trimmed().toLower());
}

// Blank counts as absent here. The words given are ones that the two tests above accept, so a
// picked placeholder can be resolved.
QStringList SecretPlaceholderFields::pickerFieldsFor(const KtoSecret &secret) {
    QStringList fields;
    if (!secret.username.value_or(QString()).trimmed().isEmpty())
        fields << QStringLiteral("Username");
    if (!secret.encryptedSecret.trimmed().isEmpty())
        fields << (secret.secretType == KtoSecretType::apiToken ? QStringLiteral("API") : QStringLiteral("Password"));
    return fields;
}

SecretResolver::SecretResolver() : encryption_(DpapiSecretEncryption::instance()) {}

ResolvedSecret SecretResolver::resolveByName(DuckDbManager &manager, const QString &secretName) {
    SecretsRepository repository(encryption_);
    const auto secret = repository.getByName(manager, secretName);
    if (!secret)
        throw SecretsStateError(QStringLiteral("Secret not found: ") + secretName);
    // Stops before decryption: a marked secret is not tried again until its mark is cleared.
    if (secret->requiresReentry || secret->encryptedSecret.isEmpty())
        throw SecretDecryptionException(secretName);
    QString value;
    try {
        value = encryption_.decryptSecret(secret->encryptedSecret);
    } catch (const std::exception &error) {
        logSecretSafe(QStringLiteral("Decrypt failed for secret \"") + secretName + QStringLiteral("\": ") +
                      secretsErrorText(error));
        if (!requiresReentryAfter(error))
            throw; // the key is missing, not the value at fault: it must not be thrown away
        // The mark is stored before raising, so later lookups stop at the check above.
        repository.markRequiresReentry(manager, secretName);
        throw SecretDecryptionException(secretName);
    }
    // Registered before the value leaves this method, so a caller cannot log it unmasked first.
    SecretValueRegistry::registerValue(value);
    return {secret->username, value};
}

QString SecretResolver::resolvePasswordForConnection(DuckDbManager &manager, const QString &secretName) {
    return resolveByName(manager, secretName).value;
}

std::optional<std::pair<QString, QString>> SecretPlaceholderResolver::tryParse(const QString &inner) {
    const QStringList parts = inner.trimmed().split(QLatin1Char('.'));
    // Exactly three parts are needed: " secret . db . token " gives (db, token), but
    // "SECRET.my.db.Password" has four and is no secret, which is why nameProblem refuses dots in
    // names. The field word is not checked here; secretValuesOf raises for an unknown one.
    if (parts.size() != 3 || parts[0].trimmed().toUpper() != QLatin1String("SECRET"))
        return std::nullopt;
    const QString name = parts[1].trimmed();
    const QString field = parts[2].trimmed();
    if (name.isEmpty() || field.isEmpty())
        return std::nullopt;
    return std::pair{name, field};
}

QString SecretPlaceholderResolver::resolve(const QString &text, DuckDbManager &manager, SecretResolver &resolver) {
    const QList<Placeholder> placeholders = placeholdersOf(text);
    if (placeholders.isEmpty())
        return text;
    return assemble(text, placeholders, secretValuesOf(placeholders, manager, resolver));
}

QString SecretPlaceholderResolver::resolve(const QString &text, DuckDbManager &manager) {
    SecretResolver resolver;
    return resolve(text, manager, resolver);
}

QString ImportPlaceholderResolver::resolve(const QString &text, DuckDbManager &manager) {
    return resolve(text, manager, [&manager](const QString &placeholder) {
        return TaskVariablePlaceholderResolver::resolve(placeholder, manager, TaskVariableResolveMode::plain);
    });
}

QString ImportPlaceholderResolver::resolve(const QString &text, DuckDbManager &manager,
                                           const std::function<QString(const QString &)> &resolveVariable) {
    // Text without double braces returns before the pattern is run or a resolver is made.
    if (!text.contains(QLatin1String("{{")))
        return text;
    const QList<Placeholder> placeholders = placeholdersOf(text);
    SecretResolver resolver;
    // Secrets come first, so a secret that fails raises before any variable is resolved.
    QList<std::optional<QString>> values = secretValuesOf(placeholders, manager, resolver);
    // The slots still empty are the variables. Each is resolved from its original text, and a
    // repeated one is resolved each time.
    for (int i = 0; i < placeholders.size(); ++i)
        if (!values[i])
            values[i] = resolveVariable(placeholders[i].text);
    return assemble(text, placeholders, values);
}

std::optional<QString> ImportPlaceholderResolver::resolveOptional(const std::optional<QString> &text,
                                                                  DuckDbManager &manager) {
    if (!text)
        return std::nullopt;
    return resolve(*text, manager);
}

} // namespace kto
