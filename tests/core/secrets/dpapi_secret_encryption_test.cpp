/*
 * Checks how secrets are sealed to base64 under a key file in the support folder, and how failures
 * to open them are sorted. Encrypting creates the key when there is none; decrypting first checks
 * the base64 and then needs the same key and the same entropy. The outcome that matters to callers
 * is requiresReentryAfter: true when the stored value cannot be opened, false when the key file is
 * merely unusable for now. The fixture's temporary support folder holds the key that instances
 * made without a path use.
 */
#include "platform/data_protector.h"
#include "secrets/dpapi_secret_encryption.h"
#include "support/temp_app_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

using namespace kto;

namespace {

class DpapiSecretEncryptionTest : public test::TempAppSupport {
protected:
    QString keyFile() const { return supportFile(DataProtector::keyFileName()); }
};

// Returns the exception by value so that a test can look at its kind and message. If nothing is
// thrown, the test is already marked as failed and the returned object just lets the caller go on.
// Exceptions of another type pass through.
template <typename Call>
WindowsException windowsFailure(Call call) {
    try {
        call();
    } catch (const WindowsException &error) {
        return error;
    }
    ADD_FAILURE() << "no WindowsException";
    return WindowsException(WindowsException::Kind::cannotDecrypt, {});
}

TEST_F(DpapiSecretEncryptionTest, RoundTripsNonAsciiUnderAPrivateKey) {
    DpapiSecretEncryption encryption;
    const QString plain = QString::fromUtf8("Grüße 100 € {{x}}");
    const QString stored = encryption.encryptSecret(plain);
    // The plain text's bytes appear nowhere in the sealed value (a two-letter probe of the base64 text
    // itself would match by chance in about one run in fifty).
    const QByteArray sealed = QByteArray::fromBase64(stored.toLatin1());
    // The first seven bytes are exactly "Grüße" in UTF-8: three letters of one byte and two of
    // two.
    EXPECT_FALSE(sealed.contains(plain.toUtf8().left(7))) << stored.toStdString();
    EXPECT_EQ(sealed.toBase64(), stored.toLatin1()); // standard, padded
    EXPECT_EQ(encryption.decryptSecret(stored), plain);
    // Qt keeps separate bits for owner, current user, group and others. The mask 0x7077 leaves out
    // the current-user digit, which for an own file repeats the owner's.
    EXPECT_EQ(QFile::permissions(keyFile()) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile(keyFile()).size(), 32);
    // Group and others have no rights on the folder either.
    EXPECT_EQ(QFile::permissions(supportDir.path()) & 0x0077, QFileDevice::Permissions());
}

TEST_F(DpapiSecretEncryptionTest, AnotherUsersValueCannotBeDecrypted) {
    QTemporaryDir otherUser;
    // A different folder means a different key, which is how another user is played here.
    const QString foreign = DpapiSecretEncryption(otherUser.path()).encryptSecret("theirs");
    const WindowsException error = windowsFailure([&] { DpapiSecretEncryption().decryptSecret(foreign); });
    EXPECT_EQ(error.kind(), WindowsException::Kind::cannotDecrypt);
    EXPECT_EQ(error.message(), "CryptUnprotectData failed (13)");
    EXPECT_TRUE(requiresReentryAfter(error));

    // The fixed entropy is bound to the value: the same key protecting without it does not open here.
    const auto sealed = DataProtector().protect("plain");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(windowsFailure([&] { DpapiSecretEncryption().decryptSecret(sealed->toBase64()); }).kind(),
              WindowsException::Kind::cannotDecrypt);
}

TEST_F(DpapiSecretEncryptionTest, MalformedBase64FailsBeforeAnyKeyIsUsed) {
    // In order: characters outside the alphabet, padding after a complete group of four, no text,
    // and a blank in the middle. Each has to end in a SecretFormatException; a WindowsException
    // would escape the handler and fail the test.
    for (const QString text : {"not base64!", "QUJD=", "", "QU JD"}) {
        try {
            DpapiSecretEncryption().decryptSecret(text);
            ADD_FAILURE() << text.toStdString();
        } catch (const SecretFormatException &error) {
            EXPECT_TRUE(requiresReentryAfter(error));
        }
    }
    // Encrypting or decrypting may create the key file, so its absence shows that the text was
    // refused first.
    EXPECT_FALSE(QFile::exists(keyFile()));
}

TEST_F(DpapiSecretEncryptionTest, AKeyFileOthersCanReadIsRefusedAndKept) {
    DpapiSecretEncryption encryption;
    const QString stored = encryption.encryptSecret("v");
    ASSERT_TRUE(QFile::setPermissions(keyFile(), QFile::permissions(keyFile()) | QFileDevice::ReadOther));
    const WindowsException error = windowsFailure([&] { encryption.decryptSecret(stored); });
    EXPECT_EQ(error.kind(), WindowsException::Kind::keyUnavailable);
    EXPECT_TRUE(error.message().startsWith("CryptUnprotectData failed (1610)")) << error.message().toStdString();
    EXPECT_TRUE(error.message().contains("readable or writable by other users"));
    // The stored value is still good and opens once the permissions are right, so asking the user
    // for it again would be needless.
    EXPECT_FALSE(requiresReentryAfter(error));
    // Encrypting refuses too instead of making a new key, under which the value stored earlier
    // could no longer be opened.
    EXPECT_EQ(windowsFailure([&] { encryption.encryptSecret("w"); }).kind(), WindowsException::Kind::keyUnavailable);
    // Put right by the user, the same key opens the value again.
    ASSERT_TRUE(QFile::setPermissions(keyFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(encryption.decryptSecret(stored), "v");
}

TEST_F(DpapiSecretEncryptionTest, AKeyReachedThroughALinkIsRefused) {
    QTemporaryDir elsewhere;
    // This value was sealed with the very key the link leads to, so the link itself is the sole
    // reason for the refusal.
    const QString real = DpapiSecretEncryption(elsewhere.path()).encryptSecret("v");
    ASSERT_TRUE(QFile::link(elsewhere.filePath(DataProtector::keyFileName()), keyFile()));
    EXPECT_EQ(windowsFailure([&] { DpapiSecretEncryption().decryptSecret(real); }).kind(),
              WindowsException::Kind::keyUnavailable);
}

TEST_F(DpapiSecretEncryptionTest, ProcessesStartingTogetherShareOneKey) {
    // Sized before the threads start: each one writes its own element, so no lock is needed and
    // the vector never moves.
    std::vector<QString> stored(8);
    std::vector<std::thread> threads;
    const QString folder = supportDir.path();
    for (size_t i = 0; i < stored.size(); ++i)
        threads.emplace_back([&, i] { stored[i] = DpapiSecretEncryption(folder).encryptSecret(QString::number(i)); });
    for (std::thread &thread : threads)
        thread.join();
    // Had two threads made different keys, the values sealed under the one that was overwritten
    // would fail to open here.
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(DpapiSecretEncryption().decryptSecret(stored[i]), QString::number(i));
    // Hidden files are listed as well, so a leftover temporary or lock file would show up.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{DataProtector::keyFileName()});
}

} // namespace
