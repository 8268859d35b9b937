#pragma once

#include <QString>
#include <stdexcept>

namespace kto {

// A failure of the per-user data protection. keyUnavailable: this user's key cannot be read or made, so
// nothing can be decrypted now, but the stored values may be sound (never mark them for re-entry).
// cannotDecrypt: the value was protected by another user or key, or is damaged (it needs re-entry).
class WindowsException : public std::runtime_error {
public:
    enum class Kind { keyUnavailable, cannotDecrypt };
    WindowsException(Kind kind, const QString &message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}
    Kind kind() const { return kind_; }
    const QString &message() const { return message_; }

private:
    Kind kind_;
    QString message_;
};

// Malformed Base64 or UTF-8 in a stored value; always a value that needs re-entry.
class SecretFormatException : public std::runtime_error {
public:
    explicit SecretFormatException(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }
    QString toString() const { return QStringLiteral("FormatException: ") + message_; }

private:
    QString message_;
};

// Turns a secret's plain value into the Base64 text stored in kto_meta.secrets and back, protected for
// the current user by the one data protector. A fixed application text is bound as associated data, so
// a value protected for another purpose under the same key does not decrypt here.
class DpapiSecretEncryption {
public:
    static DpapiSecretEncryption &instance();
    // Tests point it at a key folder of their own; an empty path uses the application-support folder.
    explicit DpapiSecretEncryption(const QString &keyFolder = {}) : keyFolder_(keyFolder) {}

    // Throws WindowsException.
    QString encryptSecret(const QString &plain);
    // Throws SecretFormatException before any key is used for malformed Base64, WindowsException for a
    // value that does not unprotect, SecretFormatException for a result that is not UTF-8.
    QString decryptSecret(const QString &base64);

    static QByteArray optionalEntropy();

private:
    // The key is read on every call (no state is shared between calls), so a changed folder is honoured.
    QString keyFolder_;
};

// Whether a failure of decryptSecret means the stored value needs re-entry (anything but a missing key).
bool requiresReentryAfter(const std::exception &error);

} // namespace kto
