#include "acl/acl_numeric.h"

#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

bool isLeadNegative(unsigned char b) { return b == 0x2C || b == 0x60 || b == 0x82 || b == 0x84; }

QString hexNibble(int nibble) { return QString::number(nibble, 16); }

// Digits (ASCII) without leading zeros; "0" when nothing is left.
QString stripLeadingZeros(const QString &digits) {
    qsizetype i = 0;
    while (i < digits.size() && digits.at(i) == QLatin1Char('0'))
        ++i;
    return i == digits.size() ? QStringLiteral("0") : digits.mid(i);
}

AclNumericValue finish(const QString &rawDigits, int decimals, bool negative) {
    const QString digits = stripLeadingZeros(rawDigits);
    QString text = formatAclDecimalString(digits, decimals);
    if (negative && digits != QLatin1String("0"))
        text.prepend(QLatin1Char('-'));
    return {digits, negative, text};
}

AclNumericValue zeroPointZeroZero() { return {QStringLiteral("0"), false, QStringLiteral("0.00")}; }

} // namespace

QString formatAclDecimalString(const QString &digits, int decimals) {
    if (decimals < 1)
        return digits;
    if (digits == QLatin1String("0"))
        return QStringLiteral("0.") + QString(decimals, QLatin1Char('0'));
    QString padded = digits;
    if (padded.size() <= decimals)
        padded.prepend(QString(decimals + 1 - padded.size(), QLatin1Char('0')));
    padded.insert(padded.size() - decimals, QLatin1Char('.'));
    return padded;
}

std::optional<AclNumericValue> decodeStandardPackedDecimal(const unsigned char *bytes, qint64 length, int decimals,
                                                           QString *error) {
    if (length < 1)
        return std::nullopt;
    const int sign = bytes[length - 1] & 0x0F;
    if (sign != 0x0D && sign != 0x0C && sign != 0x0F) {
        if (error)
            *error = QStringLiteral("Invalid sign nibble 0x") + hexNibble(sign) + QStringLiteral(" in ACL packed number.");
        return std::nullopt;
    }
    QString digits;
    digits.reserve(static_cast<qsizetype>(length) * 2);
    for (qint64 k = 0; k < length * 2 - 1; ++k) {
        const int nibble = (k % 2 == 0) ? bytes[k / 2] >> 4 : bytes[k / 2] & 0x0F;
        if (nibble > 9) {
            if (error)
                *error = QStringLiteral("Invalid digit nibble 0x") + hexNibble(nibble) +
                         QStringLiteral(" in ACL packed number.");
            return std::nullopt;
        }
        digits += QLatin1Char(static_cast<char>('0' + nibble));
    }
    return finish(digits, decimals, sign == 0x0D);
}

std::optional<AclNumericValue> tryDecodeAclRightAlignedBcd(const unsigned char *bytes, qsizetype size, int decimals,
                                                           bool negative) {
    while (size > 0 && bytes[size - 1] == 0x00)
        --size;
    if (size == 0)
        return AclNumericValue{QStringLiteral("0"), false, formatAclDecimalString(QStringLiteral("0"), decimals)};
    QString digits;
    digits.reserve(size * 2);
    for (qsizetype i = 0; i < size; ++i) {
        const int high = bytes[i] >> 4;
        const int low = bytes[i] & 0x0F;
        if (high > 9 || low > 9)
            return std::nullopt;
        digits += QLatin1Char(static_cast<char>('0' + high));
        digits += QLatin1Char(static_cast<char>('0' + low));
    }
    return finish(digits, decimals, negative);
}

std::optional<AclNumericValue> decodeAclSpecificFormat(const unsigned char *bytes, qint64 length, int decimals,
                                                       QString *error) {
    if (length < 1)
        return std::nullopt;
    qint64 lead = 0;
    bool negative = false;
    const unsigned char b0 = bytes[0];
    if (isLeadNegative(b0)) {
        lead = 1;
        negative = true;
    } else if (b0 == 0x02) {
        if (length > 1 && isLeadNegative(bytes[1])) {
            lead = 2;
            negative = true;
        } else {
            lead = 1;
        }
    } else if (b0 == 0x03) {
        lead = 1;
    }
    if (lead >= length)
        return zeroPointZeroZero();
    const int lastLow = bytes[length - 1] & 0x0F;
    if (lastLow == 0x0D || lastLow == 0x0C || lastLow == 0x0F)
        return decodeStandardPackedDecimal(bytes, length, decimals, error);
    const unsigned char *rest = bytes + lead;
    const qsizetype restSize = static_cast<qsizetype>(length - lead);
    if (std::optional<AclNumericValue> bcd = tryDecodeAclRightAlignedBcd(rest, restSize, decimals, negative))
        return bcd;
    QString digits;
    for (qsizetype i = 0; i < restSize; ++i) {
        const int high = rest[i] >> 4;
        const int low = rest[i] & 0x0F;
        if (high > 9 || low > 9)
            break;
        digits += QLatin1Char(static_cast<char>('0' + high));
        digits += QLatin1Char(static_cast<char>('0' + low));
    }
    if (digits.isEmpty())
        return zeroPointZeroZero();
    return finish(digits, decimals, negative);
}

AclNumericValue decodeAclNumeric(const unsigned char *bytes, qsizetype size, int decimals, qint64 length) {
    if (length < 1 || size < length || (length > 0 && bytes == nullptr))
        throw std::invalid_argument("Invalid offset/length for provided byte array.");
    if (decimals > kMaxAclDecimals)
        throw std::invalid_argument("More decimal places than an ACL number can hold.");
    const bool aclFirst = isLeadNegative(bytes[0]);
    std::optional<AclNumericValue> value =
        aclFirst ? decodeAclSpecificFormat(bytes, length, decimals) : decodeStandardPackedDecimal(bytes, length, decimals);
    if (!value)
        value = aclFirst ? decodeStandardPackedDecimal(bytes, length, decimals)
                         : decodeAclSpecificFormat(bytes, length, decimals);
    if (!value)
        return {QStringLiteral("0"), false, QStringLiteral("Unknown Format")};
    return *value;
}

std::variant<qint64, double> decodeArbutusNumeric(const unsigned char *bytes, qsizetype size, int decimals) {
    const auto zero = [decimals]() -> std::variant<qint64, double> {
        if (decimals < 1)
            return qint64(0);
        return 0.0;
    };
    qsizetype end = size;
    while (end > 0 && bytes[end - 1] == 0x00)
        --end;
    if (end == 0 || bytes[end - 1] < '0' || bytes[end - 1] > '9')
        return zero();
    qsizetype begin = end - 1;
    while (begin > 0 && bytes[begin - 1] >= '0' && bytes[begin - 1] <= '9')
        --begin;
    const bool negative = begin > 0 && bytes[begin - 1] == '-';
    // 18 digits always fit a 64-bit integer; longer runs go through a double.
    double magnitude = 0;
    qint64 integer = 0;
    const bool fits = end - begin <= 18;
    for (qsizetype i = begin; i < end; ++i) {
        if (fits)
            integer = integer * 10 + (bytes[i] - '0');
        else
            magnitude = magnitude * 10 + (bytes[i] - '0');
    }
    if (fits)
        magnitude = static_cast<double>(integer);
    if (decimals < 1) {
        if (!fits)
            return negative ? -magnitude : magnitude;
        return negative ? -integer : integer;
    }
    const double value = magnitude / std::pow(10.0, decimals);
    return negative ? -value : value;
}

} // namespace kto
