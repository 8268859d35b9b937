#pragma once

#include "secrets/kto_secret.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kto {

class DuckDbManager;
class DpapiSecretEncryption;

// The clear form of one secret; it lives only as long as the operation that asked for it.
struct ResolvedSecret {
    std::optional<QString> username;
    QString value;
};

// A named secret exists but cannot give its value (marked for re-entry, empty, or not decryptable).
class SecretDecryptionException : public std::runtime_error {
public:
    explicit SecretDecryptionException(const QString &secretName)
        : std::runtime_error(("SecretDecryptionException(" + secretName + ")").toStdString()), secretName(secretName) {}
    QString secretName;
};

// The user-facing failure of placeholder resolution.
class SecretPlaceholderResolutionException : public std::runtime_error {
public:
    explicit SecretPlaceholderResolutionException(const QString &message)
        : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

struct SecretPlaceholderFields {
    static bool isUsernameField(const QString &word);
    static bool isSecretValueField(const QString &word);
    // "Username" when the secret has a user name; then "API" (API token) or "Password" when it has a value.
    static QStringList pickerFieldsFor(const KtoSecret &secret);
};

// Reads and decrypts secrets for imports. Every value it gives out is registered with the redactor, so
// it is masked wherever it would be printed, logged or shown afterwards.
class SecretResolver {
public:
    SecretResolver();
    explicit SecretResolver(DpapiSecretEncryption &encryption) : encryption_(encryption) {}

    // Throws SecretsStateError "Secret not found: " for a missing name and SecretDecryptionException for
    // a secret that cannot give its value (a value that fails to decrypt is marked for re-entry, unless
    // this user's key is missing: then the key's WindowsException is raised and nothing is marked).
    ResolvedSecret resolveByName(DuckDbManager &manager, const QString &secretName);
    QString resolvePasswordForConnection(DuckDbManager &manager, const QString &secretName);

private:
    DpapiSecretEncryption &encryption_;
};

struct SecretPlaceholderResolver {
    // (name, field word) when the inner text of a placeholder is SECRET.Name.Field; none otherwise.
    static std::optional<std::pair<QString, QString>> tryParse(const QString &inner);
    // Replaces every secret placeholder; other placeholders stay. Each name is decrypted once per call.
    // Throws SecretPlaceholderResolutionException.
    static QString resolve(const QString &text, DuckDbManager &manager, SecretResolver &resolver);
    static QString resolve(const QString &text, DuckDbManager &manager);
};

// Import settings at the moment an import connects: secret placeholders, then the variable
// placeholders (plain text). Substitution is one pass over the given text: a value that holds "{{" or
// braces is inserted as it is and never resolved again.
struct ImportPlaceholderResolver {
    // Throws SecretPlaceholderResolutionException or TaskVariableResolutionException.
    static QString resolve(const QString &text, DuckDbManager &manager);
    // The same, with the variable placeholders (each given whole, braces included) resolved by
    // `resolveVariable`, for callers that hold a resolver of their own.
    static QString resolve(const QString &text, DuckDbManager &manager,
                           const std::function<QString(const QString &)> &resolveVariable);
    static std::optional<QString> resolveOptional(const std::optional<QString> &text, DuckDbManager &manager);
};

} // namespace kto
