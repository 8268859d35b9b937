#pragma once

#include "secrets/kto_secret.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kto {

class DuckDbManager;
class DpapiSecretEncryption;

// A failure of state ("Secret not found: Db1", a refused name); shown as "Bad state: " and the message.
class SecretsStateError : public std::runtime_error {
public:
    explicit SecretsStateError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }
    QString toString() const { return QStringLiteral("Bad state: ") + message_; }

private:
    QString message_;
};

// The text of any failure of the secrets subsystem, as a screen shows it.
QString secretsErrorText(const std::exception &error);

struct SecretsRegistry {
    // The table kto_meta.secrets and its index idx_secrets_name.
    static void ensureSchema(DuckDbManager &manager);
};

// Every statement run on kto_meta.secrets. Values are bound, never written into the statement text;
// nothing here goes to the command log.
class SecretsRepository {
public:
    explicit SecretsRepository(DpapiSecretEncryption &encryption) : encryption_(encryption) {}

    std::optional<KtoSecret> getByName(DuckDbManager &manager, const QString &secretName);
    QList<KtoSecret> listSecrets(DuckDbManager &manager);
    // Throws SecretsStateError for a blank name or one holding ".", "{" or "}" (a placeholder could not
    // name it), the encryption's error before anything is written, and the engine's error for a name
    // that exists already.
    KtoSecret addSecret(DuckDbManager &manager, const QString &secretName, KtoSecretType type,
                        const QString &plainValue, const std::optional<QString> &username,
                        const std::optional<QString> &description);
    void updateMetadata(DuckDbManager &manager, const QString &secretName, KtoSecretType type,
                        const std::optional<QString> &username, const std::optional<QString> &description,
                        bool clearUsername, bool clearDescription);
    void replaceSecretValue(DuckDbManager &manager, const QString &newPlainValue, const QString &secretName);
    void deleteSecret(DuckDbManager &manager, const QString &secretName);
    void markRequiresReentry(DuckDbManager &manager, const QString &secretName);
    // Tries every stored value; returns how many need re-entry. A missing key of this user stops the
    // check without marking anything (the values may be sound) and is raised.
    int validateSecretsAfterImport(DuckDbManager &manager);
    // Copies the secrets of the project attached as src_kto whose names are new here; returns the
    // number of rows afterwards, or 0 when the copy failed (nothing copied then).
    int copyAllFromAttachedSource(DuckDbManager &manager);
    // Copies the named secrets of the project attached as `alias` that are new here, the encrypted values
    // unchanged; a copied value this user cannot decrypt (another user's key) is marked for re-entry.
    // Returns the names copied. Failures pass to the caller.
    QStringList copyNamedFromAttachedSource(DuckDbManager &manager, const QString &alias, const QStringList &names);

    // Why a name cannot be stored, or none.
    static std::optional<QString> nameProblem(const QString &secretName);

    // "sec_" and the time in milliseconds; a later millisecond when that id is taken.
    static QString nextSecretId(DuckDbManager &manager);

private:
    DpapiSecretEncryption &encryption_;
};

struct SecretsImportValidator {
    // The notice for `count` secrets needing re-entry; none for 0.
    static std::optional<QString> reentryNotice(int count);
    // Opens the project when it is not open, checks every value, shows the notice through `notify`
    // (when given and the count is above 0), and closes the project again when it opened it.
    static int validateOnProjectOpen(DuckDbManager &manager, const QString &projectPath,
                                     const std::function<void(const QString &)> &notify);
};

} // namespace kto
