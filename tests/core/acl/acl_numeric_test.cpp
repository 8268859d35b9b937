#include "acl/acl_numeric.h"
#include "acl_test_support.h"

namespace kto {
namespace {

using testing::hexBytes;

AclNumericValue decode(const char *hex, int decimals) {
    const QByteArray bytes = hexBytes(hex);
    return decodeAclNumeric(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), decimals,
                            bytes.size());
}

TEST(AclNumericTest, HexVectorsOfEveryForm) {
    struct Case {
        const char *hex;
        int decimals;
        const char *text;
        bool negative;
    } cases[] = {
        // standard packed decimal
        {"12 3C", 0, "123", false},
        {"12 3D", 0, "-123", true},
        {"12 3F", 0, "123", false},
        {"12 3D", 2, "-1.23", true},
        {"00 5C", 2, "0.05", false},
        {"00 0D", 2, "0.00", true},                                                   // zero never takes the minus sign
        {"99 99 99 99 99 99 99 99 99 99 99 9C", 0, "99999999999999999999999", false}, // beyond 64 bits
        // the ACL-specific form
        {"12 3A", 0, "12", false},      // neither packed nor BCD: digit pairs
        {"2C 12 34", 0, "-1234", true}, // one lead byte, negative, BCD rest
        {"2C 12 34", 2, "-12.34", true},
        {"60 00 07", 1, "-0.7", true},
        {"82 45", 0, "-45", true},
        {"84 00", 2, "0.00", false},       // rest of zero bytes only
        {"02 2C 45 67", 0, "-4567", true}, // two lead bytes
        {"02 12 34", 0, "1234", false},    // one lead byte, positive
        {"12 34 00 00", 0, "1234", false}, // trailing fill cut
        {"03 00 00", 2, "0.00", false},
        {"2C", 0, "0.00", false}, // lead byte alone
        {"2C 12 3C", 0, "Unknown Format", false},
        {"AB CD", 0, "Unknown Format", false},
        {"03 AB", 0, "0.00", false}, // no digit pair before the first bad byte
    };
    for (const Case &c : cases) {
        const AclNumericValue value = decode(c.hex, c.decimals);
        EXPECT_EQ(value.asString, c.text) << c.hex << " /" << c.decimals;
        EXPECT_EQ(value.isNegative, c.negative) << c.hex;
    }
    EXPECT_EQ(decode("12 3D", 2).bigInt, "123");
    EXPECT_THROW(decodeAclNumeric(nullptr, 0, 0, 0), std::invalid_argument);
    const unsigned char one[] = {0x1C};
    EXPECT_THROW(decodeAclNumeric(one, 1, 0, 2), std::invalid_argument); // fewer bytes than the length
    EXPECT_THROW(decodeAclNumeric(one, 1, 1000, 1), std::invalid_argument);
}

TEST(AclNumericTest, PackedErrorsNameTheNibbleAndFormattingPads) {
    QString error;
    const QByteArray badSign = hexBytes("12 3A");
    EXPECT_FALSE(
        decodeStandardPackedDecimal(reinterpret_cast<const unsigned char *>(badSign.constData()), 2, 0, &error));
    EXPECT_EQ(error, "Invalid sign nibble 0xa in ACL packed number.");
    const QByteArray badDigit = hexBytes("1B 3C");
    EXPECT_FALSE(
        decodeStandardPackedDecimal(reinterpret_cast<const unsigned char *>(badDigit.constData()), 2, 0, &error));
    EXPECT_EQ(error, "Invalid digit nibble 0xb in ACL packed number.");
    EXPECT_EQ(formatAclDecimalString("5", 3), "0.005");
    EXPECT_EQ(formatAclDecimalString("12345", 2), "123.45");
    EXPECT_EQ(formatAclDecimalString("0", 2), "0.00");
    EXPECT_EQ(formatAclDecimalString("42", 0), "42");
}

TEST(AclNumericTest, ArbutusDigitsBeforeTheFill) {
    struct Case {
        const char *hex;
        int decimals;
        std::variant<qint64, double> value;
    } cases[] = {
        {"31 32 33 00 00", 0, qint64(123)},
        {"2D 31 32 35 00", 2, -1.25},
        {"20 20 34 32", 1, 4.2},
        {"31 32 58 00", 0, qint64(0)}, // the last byte before the fill is no digit
        {"00 00", 2, 0.0},
        {"", 0, qint64(0)},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = hexBytes(c.hex);
        EXPECT_EQ(
            decodeArbutusNumeric(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(), c.decimals),
            c.value)
            << c.hex;
    }
}

// The record decoder's shortcut for plain packed numbers must give the full decoder's text for every
// byte string, or leave it to the full decoder: sweep lengths, decimals and bytes that are near-packed.
TEST(AclNumeric, ThePlainPackedShortcutAgreesWithTheFullDecoder) {
    const unsigned char pool[] = {0x00, 0x01, 0x09, 0x12, 0x90, 0x99, 0x0C, 0x1D, 0x0F, 0x9C,
                                  0x2C, 0x60, 0x82, 0x84, 0x02, 0x03, 0xA1, 0x1A, 0xFF, 0x4D};
    quint32 seed = 7;
    int shortcuts = 0;
    for (int round = 0; round < 20000; ++round) {
        unsigned char bytes[8];
        const qint64 length = 1 + round % 8;
        for (qint64 i = 0; i < length; ++i) {
            seed = seed * 1103515245 + 12345;
            bytes[i] = pool[(seed >> 16) % sizeof(pool)];
        }
        const int decimals = (round / 8) % 6;
        char text[256];
        const size_t n = formatPlainPackedText(bytes, length, decimals, text);
        if (n == 0)
            continue;
        ++shortcuts;
        const std::string *full = decodeAclNumericText(bytes, length, decimals, length);
        ASSERT_TRUE(full);
        ASSERT_EQ(std::string(text, n), *full)
            << QByteArray(reinterpret_cast<char *>(bytes), int(length)).toHex(' ').toStdString() << " decimals "
            << decimals;
    }
    EXPECT_GT(shortcuts, 1000) << "the sweep reaches the shortcut";
    char text[256];
    const QByteArray lead = hexBytes("2C 12 3C");
    EXPECT_EQ(formatPlainPackedText(reinterpret_cast<const unsigned char *>(lead.constData()), 3, 2, text), 0u)
        << "a lead byte of the ACL-specific negative form is left to the full decoder";
}

} // namespace
} // namespace kto
