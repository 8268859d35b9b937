#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace kto {

// Protects data for the current user, as the desktop platform's user-bound data protection does:
// authenticated encryption under a random 32-byte key that only this user can read (a file of mode 0600
// in a folder of mode 0700 in the application-support folder). The optional entropy is bound to the data
// as associated data and must match on both sides; it is never the key. Data protected under another key,
// with other entropy, or damaged, does not unprotect.
class DataProtector {
public:
    // Error codes in the platform's style; 0 is success.
    static constexpr quint32 kErrorInvalidData = 13;
    static constexpr quint32 kErrorKeyUnavailable = 1610;

    // Uses the key file in keyFolder (default: the application-support folder), made on first use.
    explicit DataProtector(const QString &keyFolder = {});
    ~DataProtector();
    DataProtector(const DataProtector &) = delete;
    DataProtector &operator=(const DataProtector &) = delete;

    std::optional<QByteArray> protect(const QByteArray &plain, const QByteArray &entropy = {});
    std::optional<QByteArray> unprotect(const QByteArray &protectedData, const QByteArray &entropy = {});
    // The code of the last failed call.
    quint32 lastError() const { return lastError_; }
    // Why the key is unavailable, after a kErrorKeyUnavailable failure.
    const QString &lastErrorDetail() const { return lastErrorDetail_; }

    // Whether the bytes carry this protector's tag (they may still fail to unprotect).
    static bool looksProtected(const QByteArray &data);

    static QString keyFileName() { return QStringLiteral("data_protection.key"); }

private:
    bool loadKey();
    bool readKey();
    bool failKey(const QString &detail);
    QString keyPath_;
    QByteArray key_;
    quint32 lastError_ = 0;
    QString lastErrorDetail_;
};

} // namespace kto
