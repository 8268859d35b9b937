/*
 * Checks that DataProtector seals bytes so that only the same key file and the same entropy text
 * open them again. The key lives in a file in a support folder, which the fixture makes temporary,
 * so separate instances can open each other's data. Failures come back as an empty result, with
 * the reason in lastError.
 */
#include "platform/data_protector.h"
#include "support/temp_app_support.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kto;

namespace {

class DataProtectorTest : public test::TempAppSupport {};

TEST_F(DataProtectorTest, RoundTripsNonAsciiAndHidesThePlainText) {
    DataProtector protector;
    const QByteArray plain = QString::fromUtf8("Grüße, 100 € — sk-secret").toUtf8();
    const auto sealed = protector.protect(plain, "ENTROPY_TEXT_ABC");
    ASSERT_TRUE(sealed);
    EXPECT_FALSE(sealed->contains("sk-secret"));
    EXPECT_TRUE(DataProtector::looksProtected(*sealed));
    // A new instance opens the data, so the key must come from the file and not from the object
    // that sealed it.
    EXPECT_EQ(DataProtector().unprotect(*sealed, "ENTROPY_TEXT_ABC"), plain);
    // Two protections of one value differ (a fresh nonce each time).
    EXPECT_NE(protector.protect(plain, "ENTROPY_TEXT_ABC"), sealed);
}

TEST_F(DataProtectorTest, KeyFileIsPrivateToTheUser) {
    // Protecting a value first makes sure that there is a key file to look at.
    ASSERT_TRUE(DataProtector().protect("x"));
    const auto permissions = QFile::permissions(supportFile(DataProtector::keyFileName()));
    EXPECT_EQ(permissions &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST_F(DataProtectorTest, FailsForOtherKeyOtherEntropyAndDamage) {
    DataProtector protector;
    const QByteArray sealed = *protector.protect("value", "E1");

    // Another folder means another key, as for a different user.
    QTemporaryDir otherUser;
    DataProtector other(otherUser.path());
    EXPECT_FALSE(other.unprotect(sealed, "E1"));
    EXPECT_EQ(other.lastError(), DataProtector::kErrorInvalidData);

    EXPECT_FALSE(protector.unprotect(sealed, "E2"));
    QByteArray damaged = sealed;
    // Flipping the lowest bit of the last byte is enough to have the data refused.
    damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 1);
    EXPECT_FALSE(protector.unprotect(damaged, "E1"));
    EXPECT_FALSE(protector.unprotect("not protected at all", "E1"));
    EXPECT_NE(protector.lastError(), 0u);
}

TEST_F(DataProtectorTest, DamagedKeyFileIsNotReplaced) {
    QFile key(supportFile(DataProtector::keyFileName()));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
    // Closing flushes the five bytes to disk before the protector reads them.
    key.close();
    DataProtector protector;
    EXPECT_FALSE(protector.protect("x"));
    EXPECT_EQ(protector.lastError(), DataProtector::kErrorKeyUnavailable);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // A fresh key written over the damaged file would make everything sealed with the old one
    // unreadable for good.
    EXPECT_EQ(key.readAll(), "short");
}

} // namespace
