#pragma once

// The binary number forms of ACL data files: standard packed decimal, the ACL-specific lead-byte and
// BCD forms, and the numeric form of Arbutus tables. None reads beyond the field's declared length.

#include <QString>
#include <optional>
#include <string>
#include <variant>

namespace kto {

struct AclNumericValue {
    QString bigInt;          // the magnitude's digits, without sign, point or leading zeros ("0" for zero)
    bool isNegative = false; // the form's sign, also for a zero value
    QString asString;        // "-12.34", or the fixed texts "0.00" and "Unknown Format"
    bool operator==(const AclNumericValue &) const = default;
};

// More decimals than this cannot come from a real layout; such a field is refused rather than padded.
inline constexpr int kMaxAclDecimals = 64;

// Throws std::invalid_argument "Invalid offset/length for provided byte array." when `length` is below 1
// or `size` is below `length`, and for decimals beyond kMaxAclDecimals.
AclNumericValue decodeAclNumeric(const unsigned char *bytes, qsizetype size, int decimals, qint64 length);

// The forms one by one; none (with the reason in `error` when given) when the bytes are not that form.
std::optional<AclNumericValue> decodeStandardPackedDecimal(const unsigned char *bytes, qint64 length, int decimals,
                                                           QString *error = nullptr);
std::optional<AclNumericValue> decodeAclSpecificFormat(const unsigned char *bytes, qint64 length, int decimals,
                                                       QString *error = nullptr);
std::optional<AclNumericValue> tryDecodeAclRightAlignedBcd(const unsigned char *bytes, qsizetype size, int decimals,
                                                           bool negative);
// The decimal text alone, in a buffer of the calling thread that the next call reuses; null for
// "Unknown Format" (and, for the packed form, for bytes that are not packed, with the reason in `error`).
// For the record decoder, which must not allocate per value. Throws as decodeAclNumeric does.
const std::string *decodeAclNumericText(const unsigned char *bytes, qsizetype size, int decimals, qint64 length);
const std::string *decodePackedText(const unsigned char *bytes, qint64 length, int decimals, QString *error);

// The same text as decodeAclNumericText for a field of fewer than 64 bytes that reads as a plain packed
// number, written straight into `out` (room for 256 bytes); its length, or 0 for any other bytes
// (which then take the full path). The decoder of whole files calls it once per value.
size_t formatPlainPackedText(const unsigned char *bytes, qint64 length, int decimals, char *out);

// `digits` carries no leading zeros.
QString formatAclDecimalString(const QString &digits, int decimals);

// An integer when `decimals` is below 1, else a double (the integer over 10^decimals). Trailing 0x00
// bytes are fill; the value is the run of digit characters that ends at the last other byte, negative
// when a "-" stands right before the run; anything else is 0.
std::variant<qint64, double> decodeArbutusNumeric(const unsigned char *bytes, qsizetype size, int decimals);
// The same number as decimal text when decodeArbutusNumeric cannot hold its digits (more than 15
// significant ones with decimals, more than 18 without); none otherwise.
std::optional<QString> arbutusDecimalText(const unsigned char *bytes, qsizetype size, int decimals);

} // namespace kto
