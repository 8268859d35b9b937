#include "acl/acl_numeric.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

bool isLeadNegative(unsigned char b) { return b == 0x2C || b == 0x60 || b == 0x82 || b == 0x84; }

QString hexNibble(int nibble) { return QString::number(nibble, 16); }

// A decoded number in plain bytes; the decoder of whole files makes millions of these.
struct Number {
    std::string digits; // without leading zeros
    bool negative = false;
    std::string text;
};

void stripLeadingZeros(std::string &digits) {
    size_t i = 0;
    while (i < digits.size() && digits[i] == '0')
        ++i;
    if (i == digits.size())
        digits.assign("0");
    else if (i > 0)
        digits.erase(0, i);
}

void formatInto(const std::string &digits, int decimals, std::string &out) {
    out.clear();
    if (decimals < 1) {
        out = digits;
        return;
    }
    if (digits == "0") {
        out.assign("0.");
        out.append(size_t(decimals), '0');
        return;
    }
    if (digits.size() <= size_t(decimals))
        out.append(size_t(decimals) + 1 - digits.size(), '0');
    out += digits;
    out.insert(out.size() - size_t(decimals), 1, '.');
}

void finish(Number &n, int decimals) {
    stripLeadingZeros(n.digits);
    formatInto(n.digits, decimals, n.text);
    if (n.negative && n.digits != "0")
        n.text.insert(n.text.begin(), '-');
}

void fixedZero(Number &n) {
    n.digits.assign("0");
    n.negative = false;
    n.text.assign("0.00");
}

bool packed(const unsigned char *bytes, qint64 length, int decimals, Number &n, QString *error) {
    if (length < 1)
        return false;
    const int sign = bytes[length - 1] & 0x0F;
    if (sign != 0x0D && sign != 0x0C && sign != 0x0F) {
        if (error)
            *error =
                QStringLiteral("Invalid sign nibble 0x") + hexNibble(sign) + QStringLiteral(" in ACL packed number.");
        return false;
    }
    n.digits.clear();
    for (qint64 k = 0; k < length * 2 - 1; ++k) {
        const int nibble = (k % 2 == 0) ? bytes[k / 2] >> 4 : bytes[k / 2] & 0x0F;
        if (nibble > 9) {
            if (error)
                *error = QStringLiteral("Invalid digit nibble 0x") + hexNibble(nibble) +
                         QStringLiteral(" in ACL packed number.");
            return false;
        }
        n.digits += char('0' + nibble);
    }
    n.negative = sign == 0x0D;
    finish(n, decimals);
    return true;
}

bool rightAlignedBcd(const unsigned char *bytes, qsizetype size, int decimals, bool negative, Number &n) {
    while (size > 0 && bytes[size - 1] == 0x00)
        --size;
    if (size == 0) {
        n.digits.assign("0");
        n.negative = false;
        formatInto(n.digits, decimals, n.text);
        return true;
    }
    n.digits.clear();
    for (qsizetype i = 0; i < size; ++i) {
        const int high = bytes[i] >> 4;
        const int low = bytes[i] & 0x0F;
        if (high > 9 || low > 9)
            return false;
        n.digits += char('0' + high);
        n.digits += char('0' + low);
    }
    n.negative = negative;
    finish(n, decimals);
    return true;
}

bool aclSpecific(const unsigned char *bytes, qint64 length, int decimals, Number &n, QString *error) {
    if (length < 1)
        return false;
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
    if (lead >= length) {
        fixedZero(n);
        return true;
    }
    const int lastLow = bytes[length - 1] & 0x0F;
    if (lastLow == 0x0D || lastLow == 0x0C || lastLow == 0x0F)
        return packed(bytes, length, decimals, n, error);
    const unsigned char *rest = bytes + lead;
    const qsizetype restSize = qsizetype(length - lead);
    if (rightAlignedBcd(rest, restSize, decimals, negative, n))
        return true;
    n.digits.clear();
    for (qsizetype i = 0; i < restSize; ++i) {
        const int high = rest[i] >> 4;
        const int low = rest[i] & 0x0F;
        if (high > 9 || low > 9)
            break;
        n.digits += char('0' + high);
        n.digits += char('0' + low);
    }
    if (n.digits.empty()) {
        fixedZero(n);
        return true;
    }
    n.negative = negative;
    finish(n, decimals);
    return true;
}

// False for "Unknown Format".
bool decodeInto(const unsigned char *bytes, qsizetype size, int decimals, qint64 length, Number &n) {
    if (length < 1 || size < length || bytes == nullptr)
        throw std::invalid_argument("Invalid offset/length for provided byte array.");
    if (decimals > kMaxAclDecimals)
        throw std::invalid_argument("More decimal places than an ACL number can hold.");
    if (isLeadNegative(bytes[0]))
        return aclSpecific(bytes, length, decimals, n, nullptr) || packed(bytes, length, decimals, n, nullptr);
    return packed(bytes, length, decimals, n, nullptr) || aclSpecific(bytes, length, decimals, n, nullptr);
}

AclNumericValue toValue(const Number &n) {
    return {QString::fromLatin1(n.digits.data(), qsizetype(n.digits.size())), n.negative,
            QString::fromLatin1(n.text.data(), qsizetype(n.text.size()))};
}

thread_local Number scratch;

} // namespace

QString formatAclDecimalString(const QString &digits, int decimals) {
    std::string out;
    formatInto(digits.toStdString(), decimals, out);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

std::optional<AclNumericValue> decodeStandardPackedDecimal(const unsigned char *bytes, qint64 length, int decimals,
                                                           QString *error) {
    Number n;
    if (!packed(bytes, length, decimals, n, error))
        return std::nullopt;
    return toValue(n);
}

std::optional<AclNumericValue> tryDecodeAclRightAlignedBcd(const unsigned char *bytes, qsizetype size, int decimals,
                                                           bool negative) {
    Number n;
    if (!rightAlignedBcd(bytes, size, decimals, negative, n))
        return std::nullopt;
    return toValue(n);
}

std::optional<AclNumericValue> decodeAclSpecificFormat(const unsigned char *bytes, qint64 length, int decimals,
                                                       QString *error) {
    Number n;
    if (!aclSpecific(bytes, length, decimals, n, error))
        return std::nullopt;
    return toValue(n);
}

AclNumericValue decodeAclNumeric(const unsigned char *bytes, qsizetype size, int decimals, qint64 length) {
    Number n;
    if (!decodeInto(bytes, size, decimals, length, n))
        return {QStringLiteral("0"), false, QStringLiteral("Unknown Format")};
    return toValue(n);
}

const std::string *decodeAclNumericText(const unsigned char *bytes, qsizetype size, int decimals, qint64 length) {
    if (!decodeInto(bytes, size, decimals, length, scratch))
        return nullptr;
    return &scratch.text;
}

const std::string *decodePackedText(const unsigned char *bytes, qint64 length, int decimals, QString *error) {
    if (decimals > kMaxAclDecimals || !packed(bytes, length, decimals, scratch, error))
        return nullptr;
    return &scratch.text;
}

size_t formatPlainPackedText(const unsigned char *bytes, qint64 length, int decimals, char *out) {
    // A first byte of the ACL-specific negative form is read by that form first.
    if (length < 1 || length >= 64 || decimals > kMaxAclDecimals || isLeadNegative(bytes[0]))
        return 0;
    const int sign = bytes[length - 1] & 0x0F;
    if (sign != 0x0D && sign != 0x0C && sign != 0x0F)
        return 0;
    char digits[128];
    size_t count = 0;
    for (qint64 k = 0; k < length * 2 - 1; ++k) {
        const int nibble = (k % 2 == 0) ? bytes[k / 2] >> 4 : bytes[k / 2] & 0x0F;
        if (nibble > 9)
            return 0;
        if (count > 0 || nibble != 0)
            digits[count++] = char('0' + nibble);
    }
    char *p = out;
    if (count == 0) { // zero has no sign
        *p++ = '0';
        if (decimals > 0) {
            *p++ = '.';
            p = std::fill_n(p, decimals, '0');
        }
        return size_t(p - out);
    }
    if (sign == 0x0D)
        *p++ = '-';
    if (decimals < 1) {
        p = std::copy_n(digits, count, p);
    } else if (count <= size_t(decimals)) {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, size_t(decimals) - count, '0');
        p = std::copy_n(digits, count, p);
    } else {
        p = std::copy_n(digits, count - size_t(decimals), p);
        *p++ = '.';
        p = std::copy_n(digits + count - size_t(decimals), size_t(decimals), p);
    }
    return size_t(p - out);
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
        magnitude = double(integer);
    if (decimals < 1) {
        if (!fits)
            return negative ? -magnitude : magnitude;
        return negative ? -integer : integer;
    }
    const double value = magnitude / std::pow(10.0, decimals);
    return negative ? -value : value;
}

} // namespace kto

namespace kto {

std::optional<QString> arbutusDecimalText(const unsigned char *bytes, qsizetype size, int decimals) {
    qsizetype end = size;
    while (end > 0 && bytes[end - 1] == 0x00)
        --end;
    if (end == 0 || bytes[end - 1] < '0' || bytes[end - 1] > '9')
        return std::nullopt;
    qsizetype begin = end - 1;
    while (begin > 0 && bytes[begin - 1] >= '0' && bytes[begin - 1] <= '9')
        --begin;
    const bool negative = begin > 0 && bytes[begin - 1] == '-';
    qsizetype first = begin;
    while (first < end - 1 && bytes[first] == '0')
        ++first;
    const qsizetype significant = end - first;
    // An integer of up to 18 digits is exact already, and a double holds 15 significant digits.
    if (decimals < 1 ? end - begin <= 18 : significant <= 15)
        return std::nullopt;
    const QString digits = QString::fromLatin1(reinterpret_cast<const char *>(bytes) + first, significant);
    const QString text = formatAclDecimalString(digits, std::max(decimals, 0));
    return negative && digits != QLatin1String("0") ? QLatin1Char('-') + text : text;
}

} // namespace kto
