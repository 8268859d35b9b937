#include "platform/data_protector.h"

#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kto {

namespace {

const QByteArray kTag = QByteArrayLiteral("KTODP1");
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kMacBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const unsigned char *bytes(const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); }

} // namespace

DataProtector::DataProtector(const QString &keyFolder) {
    const QString folder = keyFolder.isEmpty() ? UserFolders::appSupport() : keyFolder;
    keyPath_ = QDir(folder).filePath(keyFileName());
}

bool DataProtector::failKey(const QString &detail) {
    lastErrorDetail_ = detail;
    return false;
}

// The key is taken only from a regular file of this user that nobody else can read or write: a key that
// others could read protects nothing, and one that others could write could be swapped.
bool DataProtector::readKey() {
    const QByteArray path = QFile::encodeName(keyPath_);
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failKey(QStringLiteral("the key file cannot be opened: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failKey(QStringLiteral("the key file is not a regular file"));
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return failKey(QStringLiteral("the key file belongs to another user"));
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return failKey(QStringLiteral("the key file is readable or writable by other users"));
    }
    QByteArray key(static_cast<qsizetype>(kKeyBytes) + 1, '\0');
    const ssize_t got = ::read(fd, key.data(), static_cast<size_t>(key.size()));
    ::close(fd);
    if (got != static_cast<ssize_t>(kKeyBytes)) {
        sodium_memzero(key.data(), static_cast<size_t>(key.size()));
        // A damaged key is never replaced: what it protected would be lost.
        return failKey(QStringLiteral("the key file is damaged"));
    }
    key.truncate(static_cast<qsizetype>(kKeyBytes));
    key_ = key;
    return true;
}

bool DataProtector::loadKey() {
    if (!key_.isEmpty())
        return true;
    lastErrorDetail_.clear();
    if (sodium_init() < 0)
        return failKey(QStringLiteral("the cryptography library cannot start"));
    const QString folder = QFileInfo(keyPath_).absolutePath();
    if (!QDir().mkpath(folder))
        return failKey(QStringLiteral("the key folder cannot be created"));
    QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ExeOwner);
    if (QFileInfo(keyPath_).exists() || QFileInfo(keyPath_).isSymLink())
        return readKey();

    // Made complete in a private file first, then linked into place: link() never replaces an existing
    // key, so two processes starting at once both end up with the one key that won.
    QByteArray key(static_cast<qsizetype>(kKeyBytes), '\0');
    crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char *>(key.data()));
    const QByteArray finalPath = QFile::encodeName(keyPath_);
    QByteArray tempPath = finalPath + ".XXXXXX";
    const int fd = ::mkstemp(tempPath.data()); // mode 0600, created exclusively
    if (fd < 0)
        return failKey(QStringLiteral("the key file cannot be created: ") +
                       QString::fromLocal8Bit(std::strerror(errno)));
    const bool written = ::write(fd, key.constData(), kKeyBytes) == static_cast<ssize_t>(kKeyBytes) && ::fsync(fd) == 0;
    ::close(fd);
    const int linked = written ? ::link(tempPath.constData(), finalPath.constData()) : -1;
    const int linkError = errno;
    ::unlink(tempPath.constData());
    if (linked == 0) {
        key_ = key;
        return true;
    }
    sodium_memzero(key.data(), static_cast<size_t>(key.size()));
    if (written && linkError == EEXIST)
        return readKey();
    return failKey(QStringLiteral("the key file cannot be written"));
}

DataProtector::~DataProtector() {
    if (!key_.isEmpty())
        sodium_memzero(key_.data(), static_cast<size_t>(key_.size()));
}

bool DataProtector::looksProtected(const QByteArray &data) {
    return data.startsWith(kTag) && data.size() >= kTag.size() + static_cast<qsizetype>(kNonceBytes + kMacBytes);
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
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, &written, bytes(plain), static_cast<unsigned long long>(plain.size()), bytes(entropy),
        static_cast<unsigned long long>(entropy.size()), nullptr, nonce, bytes(key_));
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
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &written, nullptr, cipher, cipherSize, bytes(entropy),
            static_cast<unsigned long long>(entropy.size()), nonce, bytes(key_)) != 0) {
        lastError_ = kErrorInvalidData;
        return std::nullopt;
    }
    lastError_ = 0;
    return plain;
}

} // namespace kto
