#include "platform/data_protector.h"

#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sodium.h>

namespace kto {

namespace {

const QByteArray kTag = QByteArrayLiteral("KTODP1");
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kMacBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const unsigned char *bytes(const QByteArray &data) {
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

DataProtector::DataProtector(const QString &keyFolder) {
    const QString folder = keyFolder.isEmpty() ? UserFolders::appSupport() : keyFolder;
    keyPath_ = QDir(folder).filePath(keyFileName());
}

bool DataProtector::loadKey() {
    if (!key_.isEmpty())
        return true;
    if (sodium_init() < 0)
        return false;
    QFile file(keyPath_);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray key = file.readAll();
        if (key.size() != static_cast<qsizetype>(kKeyBytes))
            return false; // a damaged key is never replaced silently: what it protected would be lost
        key_ = key;
        return true;
    }
    QDir().mkpath(QFileInfo(keyPath_).absolutePath());
    QByteArray key(static_cast<qsizetype>(kKeyBytes), '\0');
    crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char *>(key.data()));
    QSaveFile out(keyPath_);
    if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(kOwnerOnly) || out.write(key) != key.size() ||
        !out.commit())
        return false;
    key_ = key;
    return true;
}

bool DataProtector::looksProtected(const QByteArray &data) {
    return data.startsWith(kTag) &&
           data.size() >= kTag.size() + static_cast<qsizetype>(kNonceBytes + kMacBytes);
}

std::optional<QByteArray> DataProtector::protect(const QByteArray &plain, const QByteArray &entropy) {
    if (!loadKey()) {
        lastError_ = kErrorKeyUnavailable;
        return std::nullopt;
    }
    QByteArray out(kTag.size() + static_cast<qsizetype>(kNonceBytes + kMacBytes) + plain.size(), '\0');
    std::copy(kTag.begin(), kTag.end(), out.begin());
    auto *nonce = reinterpret_cast<unsigned char *>(out.data() + kTag.size());
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonceBytes, &written, bytes(plain),
                                               static_cast<unsigned long long>(plain.size()), bytes(entropy),
                                               static_cast<unsigned long long>(entropy.size()), nullptr, nonce,
                                               bytes(key_));
    lastError_ = 0;
    return out;
}

std::optional<QByteArray> DataProtector::unprotect(const QByteArray &protectedData, const QByteArray &entropy) {
    if (!looksProtected(protectedData)) {
        lastError_ = kErrorInvalidData;
        return std::nullopt;
    }
    if (!loadKey()) {
        lastError_ = kErrorKeyUnavailable;
        return std::nullopt;
    }
    const auto *nonce = bytes(protectedData) + kTag.size();
    const auto *cipher = nonce + kNonceBytes;
    const auto cipherSize = static_cast<unsigned long long>(protectedData.size() - kTag.size() - kNonceBytes);
    QByteArray plain(static_cast<qsizetype>(cipherSize - kMacBytes), '\0');
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char *>(plain.data()), &written,
                                                   nullptr, cipher, cipherSize, bytes(entropy),
                                                   static_cast<unsigned long long>(entropy.size()), nonce,
                                                   bytes(key_)) != 0) {
        lastError_ = kErrorInvalidData;
        return std::nullopt;
    }
    lastError_ = 0;
    return plain;
}

} // namespace kto
