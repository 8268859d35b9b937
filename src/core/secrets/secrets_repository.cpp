/*
 * Stores secrets in kto_meta.secrets, copies them between projects and checks that this user's key
 * can still open them. A plain value enters through addSecret or replaceSecretValue and is
 * encrypted before it reaches any SQL; reads hand back the encrypted text. Copies move that text
 * unchanged, so a value from another user may not decrypt, and the checks after copying or opening
 * mark such rows for re-entry. A missing key is kept apart from a bad value throughout and never
 * leads to a mark.
 */
#include "secrets/secrets_repository.h"

#include "engine/duckdb_exception.h"
#include "project/duckdb_manager.h"
#include "project/store_schemas.h"
#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "text/sql_text.h"

#include <QDateTime>

namespace kto {

namespace {

// Used for reading and on both sides of the copying INSERT ... SELECT, so source and target
// columns stay in step. fromRow looks its columns up by these names.
const QString kColumns = QStringLiteral(
    "secret_id, secret_name, secret_type, username, encrypted_secret, description, created_at, updated_at, "
    "last_tested_at, last_test_status, dpapi_scope, requires_reentry");

// An absent text becomes an invalid QVariant and not an empty string, so the two stay distinct.
QVariant nullable(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

} // namespace

// Picks the text that the secret error types carry themselves; anything else goes through the
// general errorText. Callers here pass the result to logSecretSafe.
QString secretsErrorText(const std::exception &error) {
    if (const auto *state = dynamic_cast<const SecretsStateError *>(&error))
        return state->toString();
    if (const auto *format = dynamic_cast<const SecretFormatException *>(&error))
        return format->toString();
    if (const auto *windows = dynamic_cast<const WindowsException *>(&error))
        return windows->message();
    return errorText(error);
}

void SecretsRegistry::ensureSchema(DuckDbManager &manager) { ensureSecretsTableSchema(manager); }

std::optional<QString> SecretsRepository::nameProblem(const QString &secretName) {
    if (secretName.trimmed().isEmpty())
        return QStringLiteral("A secret needs a name.");
    // A dot would split the name into extra parts in tryParse, and braces would clash with the
    // placeholder's own.
    for (QChar c : {QLatin1Char('.'), QLatin1Char('{'), QLatin1Char('}')})
        if (secretName.contains(c))
            return QStringLiteral("Secret names cannot contain \".\", \"{\" or \"}\": {{SECRET.Name.Field}} "
                                  "placeholders could not name them.");
    return std::nullopt;
}

// The number is the current time in milliseconds, or one above the highest stored number if that
// is later: with the clock at 1000 and sec_1005 stored, the result is sec_1006. The id is not
// reserved, so it has to be inserted before another is asked for.
QString SecretsRepository::nextSecretId(DuckDbManager &manager) {
    qint64 millis = QDateTime::currentMSecsSinceEpoch();
    // substr counts from 1, so position 5 is the first character after "sec_". The underscore is
    // escaped because LIKE takes a bare one as any character, and TRY_CAST turns a suffix that is
    // no number into NULL, which max skips.
    const ResultRows latest =
        manager.query(QStringLiteral("SELECT max(TRY_CAST(substr(secret_id, 5) AS BIGINT)) AS m FROM kto_meta.secrets "
                                     "WHERE secret_id LIKE 'sec\\_%' ESCAPE '\\'"));
    if (!latest.isEmpty() && !latest.first().value(QStringLiteral("m")).isNull())
        millis = std::max(millis, latest.first().value(QStringLiteral("m")).toLongLong() + 1);
    // The exact id is looked up before it is returned, and the number rises until one is free.
    for (;; ++millis) {
        QString id = QStringLiteral("sec_") + QString::number(millis);
        if (manager.query(QStringLiteral("SELECT 1 FROM kto_meta.secrets WHERE secret_id = ?"), {id}).isEmpty())
            return id;
    }
}

std::optional<KtoSecret> SecretsRepository::getByName(DuckDbManager &manager, const QString &secretName) {
    SecretsRegistry::ensureSchema(manager);
    const ResultRows rows = manager.query(QStringLiteral("SELECT ") + kColumns +
                                              QStringLiteral(" FROM kto_meta.secrets WHERE secret_name = ? LIMIT 1"),
                                          {secretName});
    if (rows.isEmpty())
        return std::nullopt;
    return KtoSecret::fromRow(rows.first());
}

QList<KtoSecret> SecretsRepository::listSecrets(DuckDbManager &manager) {
    QList<KtoSecret> secrets;
    // When the schema call returns false the list is empty and no query runs. getByName does not
    // look at that result and goes on to its query.
    if (!ensureSecretsTableSchema(manager))
        return secrets;
    for (const ResultRow &row : manager.query(QStringLiteral("SELECT ") + kColumns +
                                              QStringLiteral(" FROM kto_meta.secrets ORDER BY secret_name")))
        secrets.push_back(KtoSecret::fromRow(row));
    return secrets;
}

KtoSecret SecretsRepository::addSecret(DuckDbManager &manager, const QString &secretName, KtoSecretType type,
                                       const QString &plainValue, const std::optional<QString> &username,
                                       const std::optional<QString> &description) {
    if (const auto problem = nameProblem(secretName))
        throw SecretsStateError(*problem);
    // Encrypted before the table is touched, so a failing key leaves no row behind.
    const QString encrypted = encryption_.encryptSecret(plainValue);
    SecretsRegistry::ensureSchema(manager);
    manager.execute(
        QStringLiteral("INSERT INTO kto_meta.secrets (secret_id, secret_name, secret_type, username, "
                       "encrypted_secret, description, dpapi_scope, requires_reentry) VALUES "
                       "(?, ?, ?, ?, ?, ?, 'CurrentUser', FALSE)"),
        {nextSecretId(manager), secretName, type.storageValue(), nullable(username), encrypted, nullable(description)});
    // Read back so that the caller gets the row as stored.
    const auto stored = getByName(manager, secretName);
    if (!stored)
        throw SecretsStateError(QStringLiteral("Secret not found: ") + secretName);
    return *stored;
}

void SecretsRepository::updateMetadata(DuckDbManager &manager, const QString &secretName, KtoSecretType type,
                                       const std::optional<QString> &username,
                                       const std::optional<QString> &description, bool clearUsername,
                                       bool clearDescription) {
    const auto current = getByName(manager, secretName);
    if (!current)
        throw SecretsStateError(QStringLiteral("Secret not found: ") + secretName);
    // A clear flag wins over a given text, and no text without the flag keeps the stored one: with
    // "bob" stored, none keeps "bob", "amy" replaces it, and clearUsername removes it even if
    // "amy" is passed.
    const std::optional<QString> newUsername = clearUsername ? std::nullopt : username ? username : current->username;
    const std::optional<QString> newDescription = clearDescription ? std::nullopt
                                                  : description    ? description
                                                                   : current->description;
    manager.execute(QStringLiteral("UPDATE kto_meta.secrets SET secret_type = ?, username = ?, description = ?, "
                                   "updated_at = now() WHERE secret_name = ?"),
                    {type.storageValue(), nullable(newUsername), nullable(newDescription), secretName});
}

// The new value comes before the name, and both are QString, so swapped arguments would still
// compile. Encryption runs first; if it throws, the old value stays in place.
void SecretsRepository::replaceSecretValue(DuckDbManager &manager, const QString &newPlainValue,
                                           const QString &secretName) {
    const QString encrypted = encryption_.encryptSecret(newPlainValue);
    // A fresh value also lifts the re-entry mark, without which resolveByName would go on refusing
    // the secret.
    manager.execute(QStringLiteral("UPDATE kto_meta.secrets SET encrypted_secret = ?, requires_reentry = FALSE, "
                                   "updated_at = now() WHERE secret_name = ?"),
                    {encrypted, secretName});
}

// Does not check whether flows or scripts still name the secret; SecretsReferenceScanner answers
// that separately.
void SecretsRepository::deleteSecret(DuckDbManager &manager, const QString &secretName) {
    manager.execute(QStringLiteral("DELETE FROM kto_meta.secrets WHERE secret_name = ?"), {secretName});
}

// The encrypted text is left as it is, so a later validation under the right key can clear the
// mark again.
void SecretsRepository::markRequiresReentry(DuckDbManager &manager, const QString &secretName) {
    manager.execute(QStringLiteral("UPDATE kto_meta.secrets SET requires_reentry = TRUE, last_test_status = "
                                   "'Requires re-entry', updated_at = now() WHERE secret_name = ?"),
                    {secretName});
}

// Returns how many secrets need re-entry. Of three, one empty, one damaged and one sound, the
// result is 2. Marks work both ways: a value that decrypts loses an earlier mark.
int SecretsRepository::validateSecretsAfterImport(DuckDbManager &manager) {
    // A project opened read-only is only counted: its marks stay as they are, and the count is said all the same.
    const bool marks = !manager.readOnlyReason();
    int count = 0;
    for (const KtoSecret &secret : listSecrets(manager)) {
        // An empty value cannot be decrypted, so it is counted without using the key.
        if (secret.encryptedSecret.isEmpty()) {
            if (marks)
                markRequiresReentry(manager, secret.secretName);
            ++count;
            continue;
        }
        try {
            (void)encryption_.decryptSecret(secret.encryptedSecret);
            if (marks)
                manager.execute(
                    QStringLiteral("UPDATE kto_meta.secrets SET requires_reentry = FALSE, last_test_status = "
                                   "'OK', updated_at = now() WHERE secret_name = ?"),
                    {secret.secretName});
        } catch (const std::exception &error) {
            logSecretSafe(QStringLiteral("Secret \"") + secret.secretName +
                          QStringLiteral("\" could not be validated: ") + secretsErrorText(error));
            // Going on would count and mark each remaining secret although its value may be sound.
            if (!requiresReentryAfter(error))
                throw; // every value would fail alike; none of them is at fault
            if (marks)
                markRequiresReentry(manager, secret.secretName);
            ++count;
        }
    }
    return count;
}

// Expects the source project to be attached already under the name src_kto. A failed copy is
// logged and gives 0, but a failure to prepare the schema is raised, since it happens before the
// try.
int SecretsRepository::copyAllFromAttachedSource(DuckDbManager &manager) {
    SecretsRegistry::ensureSchema(manager);
    try {
        // A name that the target already has keeps the target's row.
        manager.execute(QStringLiteral("INSERT INTO kto_meta.secrets (") + kColumns + QStringLiteral(") SELECT ") +
                        kColumns +
                        QStringLiteral(" FROM src_kto.kto_meta.secrets AS s WHERE NOT EXISTS (SELECT 1 FROM "
                                       "kto_meta.secrets AS t WHERE t.secret_name = s.secret_name)"));
        // Counts the whole table, not just the new rows: two secrets present and three copied give
        // 5.
        const ResultRows rows = manager.query(QStringLiteral("SELECT COUNT(*) AS c FROM kto_meta.secrets"));
        return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("c")).toInt();
    } catch (const std::exception &error) {
        logSecretSafe(QStringLiteral("Secrets copy from src_kto skipped: ") + secretsErrorText(error));
        return 0;
    }
}

// Returns the names that were copied, including those then marked for re-entry. Unlike
// copyAllFromAttachedSource, a failing INSERT is raised.
QStringList SecretsRepository::copyNamedFromAttachedSource(DuckDbManager &manager, const QString &alias,
                                                           const QStringList &names) {
    SecretsRegistry::ensureSchema(manager);
    QStringList copied;
    for (const QString &name : names) {
        // Skips a name listed twice and one the target already holds, so an existing secret is not
        // overwritten.
        if (copied.contains(name) || getByName(manager, name))
            continue;
        // A parameter can stand for a value but not for a database name, so the alias is quoted
        // into the SQL while the secret's name is bound.
        manager.execute(QStringLiteral("INSERT INTO kto_meta.secrets (") + kColumns + QStringLiteral(") SELECT ") +
                            kColumns + QStringLiteral(" FROM ") + sqlQuoteIdentifier(alias) +
                            QStringLiteral(".kto_meta.secrets WHERE secret_name = ?"),
                        {name});
        // An INSERT that selects no row is no error, so reading back shows whether the source had
        // the secret.
        const std::optional<KtoSecret> secret = getByName(manager, name);
        if (!secret)
            continue; // the source does not hold it
        copied.append(name);
        try {
            // Thrown so that an empty value reaches the same marking step as one that fails to
            // decrypt.
            if (secret->encryptedSecret.isEmpty())
                throw SecretsStateError(QStringLiteral("Secret has no stored value: ") + name);
            (void)encryption_.decryptSecret(secret->encryptedSecret);
        } catch (const std::exception &error) {
            // With the key missing, the copied row stays unmarked and the loop goes on, whereas
            // validateSecretsAfterImport raises.
            if (requiresReentryAfter(error))
                markRequiresReentry(manager, name);
        }
    }
    return copied;
}

// Zero or less gives no notice, 1 has its own singular wording, and 2 starts with "2 secrets".
std::optional<QString> SecretsImportValidator::reentryNotice(int count) {
    if (count <= 0)
        return std::nullopt;
    if (count == 1)
        return QStringLiteral("One secret could not be decrypted with this user's key and requires re-entry. "
                              "Open Tools > Secrets Manager.");
    return QString::number(count) + QStringLiteral(" secrets could not be decrypted with this user's key and "
                                                   "require re-entry. Open Tools > Secrets Manager.");
}

int SecretsImportValidator::validateOnProjectOpen(DuckDbManager &manager, const QString &projectPath,
                                                  const std::function<void(const QString &)> &notify) {
    // True means this call opened the project and has to close it on both the normal and the
    // failing path; a project that was already open stays open.
    const bool opened = manager.ensureOpen(projectPath);
    int count = 0;
    try {
        SecretsRepository repository(DpapiSecretEncryption::instance());
        count = repository.validateSecretsAfterImport(manager);
    } catch (...) {
        if (opened)
            manager.closeProject();
        throw;
    }
    if (opened)
        manager.closeProject();
    // The notice comes after the close, so a callback that waits for the user does not hold a
    // project opened here. Without a callback the count is still returned.
    if (const auto notice = reentryNotice(count); notice && notify)
        notify(*notice);
    return count;
}

} // namespace kto
