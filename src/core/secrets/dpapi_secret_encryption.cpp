#include "secrets/dpapi_secret_encryption.h"

#include "platform/data_protector.h"

#include <QByteArray>
#include <QStringDecoder>

namespace kto {

namespace {

WindowsException protectorFailure(const char *call, const DataProtector &protector) {
    const bool keyMissing = protector.lastError() == DataProtector::kErrorKeyUnavailable;
    QString message =
        QLatin1String(call) + QStringLiteral(" failed (") + QString::number(protector.lastError()) + QLatin1Char(')');
    if (keyMissing && !protector.lastErrorDetail().isEmpty())
        message += QStringLiteral(": the data-protection key of this user is unavailable (") +
                   protector.lastErrorDetail() + QLatin1Char(')');
    return WindowsException(keyMissing ? WindowsException::Kind::keyUnavailable : WindowsException::Kind::cannotDecrypt,
                            message);
}

} // namespace

DpapiSecretEncryption &DpapiSecretEncryption::instance() {
    static DpapiSecretEncryption shared;
    return shared;
}

// Sixteen ASCII characters bound to every stored value; changing it would make every stored value
// undecryptable.
QByteArray DpapiSecretEncryption::optionalEntropy() { return QByteArrayLiteral("KORVEL_SECRET_V1"); }

QString DpapiSecretEncryption::encryptSecret(const QString &plain) {
    DataProtector dp(keyFolder_);
    const auto sealed = dp.protect(plain.toUtf8(), optionalEntropy());
    if (!sealed)
        throw protectorFailure("CryptProtectData", dp);
    return QString::fromLatin1(sealed->toBase64());
}

QString DpapiSecretEncryption::decryptSecret(const QString &base64) {
    const QByteArray text = base64.trimmed().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || base64.trimmed().isEmpty() || text.size() % 4 != 0)
        throw SecretFormatException(QStringLiteral("Invalid Base64 text of a stored secret"));
    DataProtector dp(keyFolder_);
    const auto opened = dp.unprotect(*decoded, optionalEntropy());
    if (!opened)
        throw protectorFailure("CryptUnprotectData", dp);
    const QByteArray &plain = *opened;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = utf8.decode(plain);
    if (utf8.hasError())
        throw SecretFormatException(QStringLiteral("Invalid UTF-8 in a decrypted secret"));
    return result;
}

bool requiresReentryAfter(const std::exception &error) {
    const auto *windows = dynamic_cast<const WindowsException *>(&error);
    return !windows || windows->kind() != WindowsException::Kind::keyUnavailable;
}

} // namespace kto
