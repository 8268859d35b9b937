#include "acl/acl_data_parser.h"

#include "acl/acl_numeric.h"
#include "platform/console.h"
#include "platform/cpu_count.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimeZone>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <cerrno>
#include <unistd.h>
#include <mutex>
#include <condition_variable>
#include <thread>

namespace kto {

namespace {

const char *const kBinaryTypeWords[] = {"ACL",      "PACKED",   "BINARY", "ZONED",    "MICRO",  "FLOAT", "IBMFLOAT",
                                        "VAXFLOAT", "HALFBYTE", "UNISYS", "UNSIGNED", "ACCPAC", "BASIC"};

// No real record is longer; beyond it a layout is taken as damaged rather than allocated.
constexpr qint64 kMaxLayoutLength = qint64(1) << 30;
// Bytes of records read at a time: small enough to stay in the core's cache while it is decoded.
constexpr qint64 kBlockBytes = qint64(256) << 10;
constexpr int kPartsPerWorker = 4;

enum class Decoder : quint8 { computed, acl, arbutus, packed, character, numeric, dateTime, otherText };

struct Plan {
    Decoder decoder = Decoder::otherText;
    Decoder textDecoder = Decoder::otherText; // by category alone, for delimited lines
    qint64 offset = 0;                        // start position - 1
    qint64 length = 0;
    int decimals = 0;
    bool print = false;
};

QString upper(const std::optional<QString> &text) { return text ? text->toUpper() : QString(); }

Decoder categoryDecoder(const QString &category) {
    const QString c = category.toUpper();
    if (c == QLatin1String("STRING") || c == QLatin1String("CHARACTER"))
        return Decoder::character;
    if (c == QLatin1String("NUMERIC"))
        return Decoder::numeric;
    if (c == QLatin1String("DATETIME"))
        return Decoder::dateTime;
    return Decoder::otherText;
}

Plan planFor(const AclField &field) {
    Plan plan;
    const QString aclType = upper(field.aclFieldType());
    plan.textDecoder = categoryDecoder(field.type());
    if (aclType == QLatin1String("COMPUTED"))
        plan.decoder = plan.textDecoder = Decoder::computed;
    else if (field.type().toUpper() == QLatin1String("ACL") || aclType == QLatin1String("ACL"))
        plan.decoder = Decoder::acl;
    else if (aclType == QLatin1String("ARBUTUS"))
        plan.decoder = Decoder::arbutus;
    else if (aclType == QLatin1String("PACKED"))
        plan.decoder = Decoder::packed;
    else
        plan.decoder = plan.textDecoder;
    plan.offset = field.startPosition() - 1;
    plan.length = field.length();
    plan.decimals = field.decimals().value_or(0);
    plan.print = aclType == QLatin1String("PRINT");
    return plan;
}

bool hasBinaryFields(const QList<AclField> &fields) {
    for (const AclField &field : fields) {
        const QString type = upper(field.aclFieldType());
        for (const char *word : kBinaryTypeWords)
            if (type == QLatin1String(word))
                return true;
    }
    return false;
}

inline bool isLatin1Space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0; }
inline bool isRemovedControl(unsigned char c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

// Whether any byte is below 0x20, eight bytes at a time: a byte b < 0x20 is one whose b - 0x20 borrows
// (sets its top bit) while b itself has the top bit clear.
bool hasControlByte(const unsigned char *bytes, qint64 size) {
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    const auto below = [](const unsigned char *at) {
        quint64 word;
        std::memcpy(&word, at, 8);
        return ((word - 0x20 * kOnes) & ~word & 0x80 * kOnes) != 0;
    };
    if (size < 8) {
        for (qint64 i = 0; i < size; ++i)
            if (bytes[i] < 0x20)
                return true;
        return false;
    }
    for (qint64 i = 0; i + 8 <= size; i += 8)
        if (below(bytes + i))
            return true;
    return size % 8 != 0 && below(bytes + size - 8); // the last bytes, overlapping the words before
}

// A call to memchr costs more than the scan of a field a dozen bytes long.
inline bool contains(const char *s, size_t n, char c) {
    for (size_t i = 0; i < n; ++i)
        if (s[i] == c)
            return true;
    return false;
}

// Blanks at either end, eight at a time: fields are padded with them, often by many. In a word read
// little-endian the first byte is the lowest, so the blanks before the first other byte are the zero
// bytes at the low end of word ^ blanks, and those after the last other byte the zero bytes at its top.
constexpr quint64 kBlanks = 0x2020202020202020ULL;
static_assert(std::endian::native == std::endian::little, "the blank trimming reads words little-endian");

inline qint64 leadingBlanks(const unsigned char *s, qint64 n) {
    qint64 i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, s + i, 8);
        if (const quint64 other = word ^ kBlanks)
            return i + std::countr_zero(other) / 8;
    }
    while (i < n && s[i] == ' ')
        ++i;
    return i;
}

inline qint64 withoutTrailingBlanks(const unsigned char *s, qint64 begin, qint64 n) {
    for (; n - begin >= 8; n -= 8) {
        quint64 word;
        std::memcpy(&word, s + n - 8, 8);
        if (const quint64 other = word ^ kBlanks)
            return n - std::countl_zero(other) / 8;
    }
    while (n > begin && s[n - 1] == ' ')
        --n;
    return n;
}

// --- numbers as text ---

std::optional<qint64> parseInteger(const char *s, size_t n) {
    size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= n)
        return std::nullopt;
    int base = 10;
    if (n - i > 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    quint64 magnitude = 0;
    const auto [end, error] = std::from_chars(s + i, s + n, magnitude, base);
    if (error != std::errc() || end != s + n)
        return std::nullopt;
    if (!negative) {
        if (magnitude > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(magnitude);
    }
    if (magnitude > quint64(std::numeric_limits<qint64>::max()) + 1)
        return std::nullopt;
    return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                        : -qint64(magnitude);
}

// Plain decimals such as "4998.75", the common case of PRINT and NUMERIC fields: at most 15 digits with
// at most one point between them. The digits and the power of ten are then exact doubles, so one
// division rounds exactly as the full reading does.
struct PlainDecimal {
    quint64 digits = 0;
    int fractionDigits = -1; // -1: no point
    double value() const {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        return fractionDigits < 0 ? double(digits) : double(digits) / kPowers[fractionDigits];
    }
};

std::optional<PlainDecimal> parsePlainDecimal(const char *s, size_t n) {
    if (n == 0 || n > 16)
        return std::nullopt;
    PlainDecimal plain;
    size_t count = 0;
    size_t point = n;
    for (size_t i = 0; i < n; ++i) {
        const unsigned d = unsigned(uchar(s[i])) - '0';
        if (d <= 9) {
            plain.digits = plain.digits * 10 + d;
            ++count;
        } else if (s[i] == '.' && point == n && i > 0 && i + 1 < n) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    if (count > 15)
        return std::nullopt;
    if (point < n)
        plain.fractionDigits = int(n - point - 1);
    return plain;
}

std::optional<double> parseDouble(const char *s, size_t n) {
    size_t i = 0;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= n)
        return std::nullopt;
    if (const std::optional<PlainDecimal> plain = parsePlainDecimal(s + i, n - i))
        return negative ? -plain->value() : plain->value();
    const std::string_view rest(s + i, n - i);
    if (rest == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (rest == "NaN")
        return std::numeric_limits<double>::quiet_NaN();
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (end != rest.data() + rest.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinity and too small zero, as a double reading does elsewhere.
        value = std::strtod(std::string(rest).c_str(), nullptr);
    }
    return negative ? -value : value;
}

// --- dates ---

qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool isLeap(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int daysInMonth(qint64 y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// A calendar date and time that exists as written; nothing rolls over into the next month or day. The
// date fields of a large file pass through here once each: the result comes back in a register and a
// flag, as an optional returned through memory stalls the caller's read of it.
bool toLocalMicros(qint64 &out, qint64 y, int mo, int d, int h = 0, int mi = 0, int s = 0, qint64 micro = 0) {
    if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return false;
    out = ((daysFromCivil(y, unsigned(mo), unsigned(d)) * 24 + h) * 60 + mi) * 60 * 1000000LL + s * 1000000LL + micro;
    return true;
}

std::optional<qint64> localMicros(qint64 y, int mo, int d, int h = 0, int mi = 0, int s = 0, qint64 micro = 0) {
    qint64 micros = 0;
    if (!toLocalMicros(micros, y, mo, d, h, mi, s, micro))
        return std::nullopt;
    return micros;
}

struct DigitReader {
    const char *s;
    size_t n;
    size_t i = 0;
    bool digits(size_t count, int &out) {
        if (n - i < count)
            return false;
        int v = 0;
        for (size_t k = 0; k < count; ++k) {
            const char c = s[i + k];
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + (c - '0');
        }
        i += count;
        out = v;
        return true;
    }
    bool accept(char c) {
        if (i < n && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool atEnd() const { return i == n; }
};

// YYYY-MM-DD with an optional time after "T" or a blank, fraction and zone.
std::optional<qint64> parseIsoDateTime(const char *s, size_t n) {
    DigitReader r{s, n};
    int year = 0, month = 0, day = 0;
    if (!r.digits(4, year) || !r.accept('-') || !r.digits(2, month) || !r.accept('-') || !r.digits(2, day))
        return std::nullopt;
    if (r.atEnd())
        return localMicros(year, month, day);
    if (!r.accept('T') && !r.accept(' '))
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    qint64 micro = 0;
    if (!r.digits(2, hour))
        return std::nullopt;
    if (r.accept(':') || (r.i < n && s[r.i] >= '0' && s[r.i] <= '9')) {
        if (!r.digits(2, minute))
            return std::nullopt;
        if (r.accept(':') || (r.i < n && s[r.i] >= '0' && s[r.i] <= '9')) {
            if (!r.digits(2, second))
                return std::nullopt;
            if (r.accept('.') || r.accept(',')) {
                int count = 0;
                while (r.i < n && s[r.i] >= '0' && s[r.i] <= '9') {
                    if (count < 6)
                        micro = micro * 10 + (s[r.i] - '0');
                    ++count;
                    ++r.i;
                }
                if (count == 0)
                    return std::nullopt;
                for (; count < 6; ++count)
                    micro *= 10;
            }
        }
    }
    std::optional<qint64> local = localMicros(year, month, day, hour, minute, second, micro);
    if (!local)
        return std::nullopt;
    if (r.atEnd())
        return local;
    r.accept(' ');
    qint64 offsetMinutes = 0;
    if (r.accept('Z') || r.accept('z')) {
    } else {
        const bool plus = r.accept('+');
        if (!plus && !r.accept('-'))
            return std::nullopt;
        int oh = 0, om = 0;
        if (!r.digits(2, oh))
            return std::nullopt;
        r.accept(':');
        if (!r.atEnd() && !r.digits(2, om))
            return std::nullopt;
        offsetMinutes = (plus ? 1 : -1) * (oh * 60 + om);
    }
    if (!r.atEnd())
        return std::nullopt;
    // An instant with a zone is shown on the local wall clock.
    const qint64 utcMicros = *local - offsetMinutes * 60 * 1000000LL;
    const qint64 utcMsecs = utcMicros >= 0 ? utcMicros / 1000 : -((-utcMicros + 999) / 1000);
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(utcMsecs, Qt::UTC).toLocalTime();
    const QDateTime asUtc(wall.date(), wall.time(), Qt::UTC);
    return asUtc.toMSecsSinceEpoch() * 1000 + (utcMicros - utcMsecs * 1000);
}

// YYYYMMDD.
bool parseCompactDate(const char *s, size_t n, qint64 &out) {
    if (n != 8)
        return false;
    DigitReader r{s, n};
    int year = 0, month = 0, day = 0;
    if (!r.digits(4, year) || !r.digits(2, month) || !r.digits(2, day))
        return false;
    return toLocalMicros(out, year, month, day);
}

bool readIsoDateTime(const char *s, size_t n, qint64 &out) {
    const std::optional<qint64> micros = parseIsoDateTime(s, n);
    if (micros)
        out = *micros;
    return micros.has_value();
}

// --- the decoding of one pass ---

// Decodes the fields of records into their columns, one field after the other; one per part of the
// records, with the arena of the thread that takes the part; on cache lines of its own, as it is
// written for every field.
class alignas(64) PassDecoder {
public:
    // Decodes into part `part` of the columns.
    PassDecoder(const AclDataFile &file, const QList<Plan> &plans, AclCellColumns &columns, AclTextArena &arena,
                int part)
        : file_(file), plans_(plans), arena_(arena),
          sharedKinds_(columns.partKinds.data() + size_t(part) * size_t(columns.fieldCount)),
          partStart_(size_t(part) * size_t(columns.partRows)) {
        for (qsizetype f = 0; f < columns.fieldCount; ++f) {
            kinds_.push_back(columns.kinds(f));
            values_.push_back(columns.values(f));
        }
    }

    void field(Decoder decoder, const Plan &plan, const unsigned char *bytes, qint64 size) {
        switch (decoder) {
        case Decoder::acl: return acl(plan, bytes, size);
        case Decoder::arbutus: return arbutus(plan, bytes, size);
        case Decoder::packed: return packed(plan, bytes, size);
        default: return byCategory(decoder, plan, bytes, size);
        }
    }

    void null() { push(AclCell::Kind::null, 0); }
    void emptyText() { push(AclCellColumns::inlineKind(0), 0); }
    // Record `record` of the file goes to row `row` of the columns.
    void beginRecord(qint64 record, qint64 row) {
        record_ = record;
        row_ = size_t(row);
        field_ = 0;
    }

    qint64 unreadable = 0;
    QStringList warnings;

private:
    // A field's kind is written per cell only once its cells in the part differ: most fields hold
    // one kind throughout, and their kind bytes would be a sixth of what a large file decodes into.
    void push(AclCell::Kind kind, quint64 value) {
        quint8 &shared = sharedKinds_[field_];
        if (shared == AclCellColumns::kMixedKinds) {
            kinds_[field_][row_] = kind;
        } else if (shared != quint8(kind)) {
            if (shared == AclCellColumns::kNoKindYet) {
                shared = quint8(kind);
            } else {
                std::fill(kinds_[field_] + partStart_, kinds_[field_] + row_, AclCell::Kind(shared));
                kinds_[field_][row_] = kind;
                shared = AclCellColumns::kMixedKinds;
            }
        }
        values_[field_][row_] = value;
        ++field_;
    }
    template <typename T>
    void pushNumber(AclCell::Kind kind, T v) {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        push(kind, bits);
    }

    void producedText(const char *bytes, qsizetype size) {
        if (AclCellColumns::fitsInline(size))
            return push(AclCellColumns::inlineKind(size), AclCellColumns::inlineValue(bytes, size));
        push(AclCell::Kind::text, AclCellColumns::textPlace(arena_, bytes, size));
    }

    void integer(qint64 v) { pushNumber(AclCell::Kind::integer, v); }
    void real(double v) { pushNumber(AclCell::Kind::real, v); }

    void markUnreadable(const Plan &plan, const QString &what) {
        ++unreadable;
        const qsizetype field = qsizetype(&plan - plans_.constData());
        if (warnings.size() < 10)
            warnings.append(
                QStringLiteral("record %1, field %2: %3").arg(record_ + 1).arg(file_.fields.at(field).name(), what));
        null();
    }

    void acl(const Plan &plan, const unsigned char *bytes, qint64 size) {
        if (size >= plan.length) {
            char text[256];
            if (const size_t n = formatPlainPackedText(bytes, plan.length, plan.decimals, text))
                return producedText(text, qsizetype(n));
        }
        try {
            const std::string *text = decodeAclNumericText(bytes, size, plan.decimals, plan.length);
            if (!text)
                return markUnreadable(plan, QStringLiteral("not an ACL number"));
            producedText(text->data(), qsizetype(text->size()));
        } catch (const std::invalid_argument &error) {
            markUnreadable(plan, QString::fromUtf8(error.what()));
        }
    }

    void arbutus(const Plan &plan, const unsigned char *bytes, qint64 size) {
        const std::variant<qint64, double> v = decodeArbutusNumeric(bytes, size, plan.decimals);
        if (std::holds_alternative<qint64>(v))
            integer(std::get<qint64>(v));
        else
            real(std::get<double>(v));
    }

    void packed(const Plan &plan, const unsigned char *bytes, qint64 size) {
        QString error;
        const std::string *text =
            size < plan.length ? nullptr : decodePackedText(bytes, plan.length, plan.decimals, &error);
        if (!text)
            return markUnreadable(plan, error.isEmpty() ? QStringLiteral("not a packed number") : error);
        if (plan.decimals < 1)
            if (const std::optional<qint64> v = parseInteger(text->data(), text->size()))
                return integer(*v);
        if (const std::optional<double> v = parseDouble(text->data(), text->size()))
            return real(*v);
        markUnreadable(plan, QStringLiteral("not a packed number"));
    }

    // Text cleaned of control characters and trimmed.
    void byCategory(Decoder decoder, const Plan &plan, const unsigned char *bytes, qint64 size) {
        const bool dirty = hasControlByte(bytes, size);
        const unsigned char *text = bytes;
        qint64 n = size;
        if (dirty) {
            scratch_.clear();
            for (qint64 i = 0; i < size; ++i)
                if (!isRemovedControl(bytes[i]))
                    scratch_.push_back(char(bytes[i]));
            text = reinterpret_cast<const unsigned char *>(scratch_.data());
            n = qint64(scratch_.size());
        }
        // Blanks pad almost every field: they go first, the other spaces after them.
        qint64 begin = leadingBlanks(text, n);
        while (begin < n && isLatin1Space(text[begin]))
            ++begin;
        n = withoutTrailingBlanks(text, begin, n);
        while (n > begin && isLatin1Space(text[n - 1]))
            --n;
        const char *s = reinterpret_cast<const char *>(text) + begin;
        const qint64 len = n - begin;
        if (len == 0) {
            if (decoder == Decoder::numeric)
                return plan.decimals < 1 ? integer(0) : real(0.0);
            if (decoder == Decoder::dateTime)
                return null();
            return emptyText();
        }
        if (decoder == Decoder::numeric)
            return numeric(plan, s, size_t(len));
        if (decoder == Decoder::dateTime) {
            qint64 micros = 0;
            if (contains(s, size_t(len), '-') ? readIsoDateTime(s, size_t(len), micros)
                                              : parseCompactDate(s, size_t(len), micros))
                return pushNumber(AclCell::Kind::dateTime, micros);
        }
        producedText(s, len);
    }

    void numeric(const Plan &plan, const char *s, size_t n) {
        // The plain form is read once and settles both the type and the value, as the readings below
        // would.
        const bool negative = s[0] == '-';
        const size_t sign = (s[0] == '-' || s[0] == '+') ? 1 : 0;
        if (const std::optional<PlainDecimal> plain = parsePlainDecimal(s + sign, n - sign)) {
            if (plan.print || plan.decimals > 0 || plain->fractionDigits >= 0)
                return real(negative ? -plain->value() : plain->value());
            return integer(negative ? -qint64(plain->digits) : qint64(plain->digits));
        }
        if (contains(s, n, ',')) {
            numberScratch_.clear();
            for (size_t i = 0; i < n; ++i)
                if (s[i] != ',')
                    numberScratch_.push_back(s[i]);
            s = numberScratch_.data();
            n = numberScratch_.size();
        }
        const bool doubleFirst = plan.print || plan.decimals > 0 || contains(s, n, '.');
        if (doubleFirst)
            if (const std::optional<double> v = parseDouble(s, n))
                return real(*v);
        if (const std::optional<qint64> v = parseInteger(s, n))
            return integer(*v);
        if (const std::optional<double> v = parseDouble(s, n))
            return real(*v);
        markUnreadable(plan, QStringLiteral("'") + QString::fromLatin1(s, qsizetype(n)) +
                                 QStringLiteral("' is not a number"));
    }

    const AclDataFile &file_;
    const QList<Plan> &plans_;
    AclTextArena &arena_;
    std::vector<AclCell::Kind *> kinds_;
    std::vector<quint64 *> values_;
    quint8 *sharedKinds_;
    size_t partStart_;
    qint64 record_ = 0;
    size_t row_ = 0;
    size_t field_ = 0;
    std::string scratch_;
    std::string numberScratch_;
};

// Lines split at LF, a CR before the LF (or at the very end) dropped; blank lines left out.
QList<QByteArray> nonBlankLines(const QByteArray &bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        qsizetype e = end;
        if (e > start && bytes.at(e - 1) == '\r')
            --e;
        bool blank = true;
        for (qsizetype i = start; i < e && blank; ++i)
            blank = isLatin1Space(uchar(bytes.at(i)));
        if (!blank)
            lines.append(bytes.mid(start, e - start));
    };
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (bytes.at(i) == '\n') {
            take(i);
            start = i + 1;
        }
    if (start < bytes.size())
        take(bytes.size());
    return lines;
}

QByteArray trimLatin1(const QByteArray &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLatin1Space(uchar(text.at(begin))))
        ++begin;
    while (end > begin && isLatin1Space(uchar(text.at(end - 1))))
        --end;
    return text.mid(begin, end - begin);
}

class FileDataSource : public AclDataSource {
public:
    explicit FileDataSource(const QString &path) : file_(path) {
        if (!file_.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot open " + path).toStdString());
    }
    qint64 size() const override { return file_.size(); }
    QByteArray read(qint64 from, qint64 to) const override {
        if (!file_.seek(from))
            throw std::runtime_error("cannot seek in the data file");
        QByteArray bytes = file_.read(to - from);
        if (bytes.size() != to - from)
            throw std::runtime_error("cannot read the data file");
        return bytes;
    }
    bool readsInParallel() const override { return true; }
    // pread keeps no shared file position, so the threads do not disturb each other.
    void readInto(qint64 from, qint64 to, char *dest) const override {
        const int fd = file_.handle();
        while (from < to) {
            const ssize_t got = ::pread(fd, dest, size_t(std::min<qint64>(to - from, qint64(1) << 30)), off_t(from));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error("cannot read the data file");
            from += got;
            dest += got;
        }
    }

private:
    mutable QFile file_;
};

void checkCancel(const AclParseOptions &options) {
    if (options.cancelToken && options.cancelToken->isCancelled())
        throw AclImportCanceledException();
}

// Where the fixed-width records of a pass lie in the source and how they are read.
struct FixedWidthPass {
    const AclDataSource &source;
    std::mutex *readLock; // set when the source cannot be read from several threads at once
    qint64 length;        // record length
    qint64 first;         // the pass's first record in the file
    qint64 limit;         // bytes past this offset count as missing
    qint64 overhang;      // how far fields reach past their record's end
    qint64 blockRecords;  // records read at a time
    qint64 count;         // records of the pass
};

using ReadBuffer = std::vector<char, AclLargeAllocator<char>>;

// Fixed-width records [from, to) of the pass, read a block at a time into the thread's one buffer; a
// block also holds the bytes its last record's fields reach beyond that record.
void decodeFixedWidth(PassDecoder &pass, const QList<Plan> &plans, const FixedWidthPass &at, qint64 from, qint64 to,
                      const AclParseOptions &options, const std::atomic<bool> *stop, ReadBuffer &buffer) {
    const qint64 length = at.length;
    for (qint64 b0 = from; b0 < to; b0 += at.blockRecords) {
        const qint64 b1 = std::min(to, b0 + at.blockRecords);
        const qint64 start = (at.first + b0) * length;
        const qint64 content = std::min(at.limit, (at.first + b1) * length + at.overhang) - start;
        if (qint64(buffer.size()) < content)
            buffer.resize(size_t(content));
        {
            std::unique_lock<std::mutex> lock;
            if (at.readLock)
                lock = std::unique_lock<std::mutex>(*at.readLock);
            at.source.readInto(start, start + content, buffer.data());
        }
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
        for (qint64 i = b0; i < b1; ++i) {
            if (stop) {
                if (stop->load(std::memory_order_relaxed) ||
                    (options.cancelToken && options.cancelToken->isCancelled()))
                    return;
            } else {
                checkCancel(options);
            }
            pass.beginRecord(at.first + i, i);
            const qint64 base = length * (i - b0);
            for (const Plan &plan : plans) {
                if (plan.decoder == Decoder::computed) {
                    pass.null();
                    continue;
                }
                if (plan.offset < 0 || plan.offset > content - base || plan.length > content - base - plan.offset) {
                    pass.emptyText();
                    continue;
                }
                pass.field(plan.decoder, plan, bytes + base + plan.offset, plan.length);
            }
            const qint64 done = i + 1;
            if (options.onParseProgress && (done % 1000 == 0 || done == at.count))
                options.onParseProgress(done, at.count);
        }
    }
}

void decodeLine(PassDecoder &pass, const QList<Plan> &plans, QByteArray line, qint64 length) {
    line.replace("\r", "");
    bool delimited = false;
    QStringList parts;
    if (plans.size() >= 2 && (line.contains(',') || line.contains('\t'))) {
        parts = AclProjectParser::parseCsvLine(QString::fromLatin1(line),
                                               line.contains('\t') ? QStringLiteral("\t") : QStringLiteral(","));
        delimited = parts.size() >= plans.size();
    }
    if (delimited) {
        for (qsizetype j = 0; j < plans.size(); ++j) {
            if (plans.at(j).textDecoder == Decoder::computed) {
                pass.null();
                continue;
            }
            const QByteArray part = trimLatin1(parts.at(j).toLatin1());
            pass.field(plans.at(j).textDecoder, plans.at(j), reinterpret_cast<const unsigned char *>(part.constData()),
                       part.size());
        }
        return;
    }
    // The line counts as cut or padded with blanks to the record length; text fields lose the blanks to
    // trimming anyway, so only binary fields get them spelt out.
    const qint64 real = std::min<qint64>(line.size(), length);
    for (const Plan &plan : plans) {
        if (plan.decoder == Decoder::computed) {
            pass.null();
            continue;
        }
        if (plan.offset < 0 || plan.offset >= length) {
            pass.emptyText();
            continue;
        }
        const qint64 stop = plan.length > length - plan.offset ? length : plan.offset + plan.length;
        const bool binary =
            plan.decoder == Decoder::acl || plan.decoder == Decoder::arbutus || plan.decoder == Decoder::packed;
        if (binary && stop > real) {
            if (stop - plan.offset > (1 << 16)) {
                pass.emptyText();
                continue;
            }
            QByteArray padded = line.mid(plan.offset, real - plan.offset);
            padded.append(QByteArray(stop - plan.offset - padded.size(), ' '));
            pass.field(plan.decoder, plan, reinterpret_cast<const unsigned char *>(padded.constData()), padded.size());
            continue;
        }
        const qint64 from = std::min(plan.offset, real);
        pass.field(plan.decoder, plan, reinterpret_cast<const unsigned char *>(line.constData()) + from,
                   std::min(stop, real) - from);
    }
}

// Threads kept from one decode to the next: starting them afresh costs a good part of a millisecond.
QThreadPool &decodingPool() {
    static QThreadPool pool;
    return pool;
}

// The helpers of one pass still at work. The last one notifies under the lock, so the waiting thread
// cannot go on (and destroy the count) while that helper is still inside it.
class HelperCount {
public:
    explicit HelperCount(int helpers) : left_(helpers) {}
    void done() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--left_ == 0)
            allDone_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        allDone_.wait(lock, [this] { return left_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable allDone_;
    int left_;
};

// Worker threads for a fixed-width pass without progress reports; every part of the records goes into
// its own rows of the columns and the arena of the thread that takes it.
int workerCount(qint64 records) {
    const qint64 perThread = 100000;
    return int(std::clamp<qint64>(records / perThread, 1, std::min(8, availableCpuCount())));
}

// What the texts of one record take at most, clean of control bytes; the arenas reserve it up front,
// and since reserved pages are only faulted in when written, an over-estimate costs nothing.
qint64 textBytesPerRecord(const QList<Plan> &plans) {
    qint64 bytes = 0;
    for (const Plan &plan : plans) {
        const qint64 length = std::clamp<qint64>(plan.length, 0, 4096);
        if (plan.decoder == Decoder::acl)
            bytes += 2 * length + std::clamp(plan.decimals, 0, 64) + 3;
        else if (plan.decoder == Decoder::character || plan.decoder == Decoder::otherText ||
                 plan.decoder == Decoder::dateTime)
            bytes += length;
    }
    return bytes;
}

std::optional<AclDataFile> decode(const AclDataSource &source, const QString &fileName, const QList<AclField> &fields,
                                  std::optional<qint64> layoutRecordLength, const AclParseOptions &options) {
    if (options.startRecord && !options.endRecord)
        throw std::runtime_error("a start record needs an end record");
    const qint64 size = source.size();
    qint64 c = 0;
    for (const AclField &field : fields) {
        if (field.length() < 0 || field.length() > kMaxLayoutLength - c)
            throw std::runtime_error("the layout's field lengths are out of range");
        c += field.length();
    }
    qint64 length = 0;
    if (c > 0 && size % c == 0)
        length = c;
    else if (c > 0 && size % (c + 1) == 0)
        length = c + 1;
    else if (layoutRecordLength) {
        if (*layoutRecordLength == 0)
            throw std::runtime_error("the layout's record length is 0");
        length = (size % *layoutRecordLength == 0 || c < 1) ? *layoutRecordLength : c;
    } else {
        length = c;
    }
    if (length < 1)
        throw std::runtime_error("the record length is below 1");
    qint64 records = size / length;
    if (records == 0 && size > 0 && length == size + 1) {
        records = 1;
        length = size;
    }
    const QByteArray head = source.read(0, std::min<qint64>(size, 8192));
    const bool lineMode =
        (head.contains('\n') || head.contains('\r')) && size % length != 0 && !hasBinaryFields(fields);

    AclDataFile out;
    out.fileName = fileName;
    out.fields = fields;
    QList<Plan> plans;
    for (const AclField &field : fields)
        plans.append(planFor(field));
    const bool ranged = options.startRecord.has_value();

    QList<QByteArray> lines;
    if (lineMode) {
        const QByteArray all = source.read(0, size);
        lines = nonBlankLines(all);
        records = lines.size();
        if (records == 0)
            throw std::runtime_error("the file holds no records");
        if (ranged) {
            const qint64 from = std::clamp<qint64>(*options.startRecord, 0, records);
            const qint64 to = std::clamp<qint64>(*options.endRecord, from, records);
            lines = lines.mid(from, to - from);
        } else if (options.onParseProgress) {
            options.onParseProgress(0, records);
        }
    } else if (records == 0) {
        throw std::runtime_error("the file holds no records");
    }
    out.totalRecords = records;
    if (!ranged)
        checkCancel(options);

    const qint64 first = ranged ? std::clamp<qint64>(*options.startRecord, 0, records - 1) : 0;
    const qint64 end = ranged ? std::clamp<qint64>(*options.endRecord, first + 1, records) : records;
    qint64 count = lineMode ? lines.size() : end - first;
    // Fields that reach past their record read the bytes after it as well; when that is far, one
    // thread reads all the records in one piece rather than block by block.
    qint64 fieldsEnd = 0;
    for (const Plan &plan : plans)
        if (plan.decoder != Decoder::computed)
            fieldsEnd = std::max(fieldsEnd, plan.offset + plan.length);
    const qint64 overhang = std::max<qint64>(0, fieldsEnd - length);
    const bool farReach = overhang > kBlockBytes;
    if (!lineMode && !ranged && options.onParseProgress)
        options.onParseProgress(0, records);
    checkCancel(options);
    if (ranged && options.onParseProgress && count > 0)
        options.onParseProgress(0, count);

    const int workers = (lineMode || options.onParseProgress || farReach) ? 1 : workerCount(count);
    // Several parts per thread, taken in turn: a thread the busy machine holds back then delays only
    // the part it has, while the others take the rest.
    const int parts = workers == 1 ? 1 : workers * kPartsPerWorker;
    out.storage.allocate(plans.size(), count, parts, workers);
    const qint64 perPart = out.storage.partRows;
    // A thread may take more than its share of the parts: twice that is reserved, and only what is
    // written is faulted in.
    const qint64 perArena = workers == 1 ? count : (count + workers - 1) / workers * 2;
    const qint64 textPerRecord = textBytesPerRecord(plans);
    for (AclTextArena &arena : out.storage.arenas)
        arena.reserve(std::min<qint64>(perArena * textPerRecord, qint64(1) << 30));
    std::mutex readLock;
    const FixedWidthPass fixed{source,
                               source.readsInParallel() ? nullptr : &readLock,
                               length,
                               first,
                               ranged ? std::min(size, end * length) : size,
                               overhang,
                               farReach ? std::max<qint64>(1, count) : std::max<qint64>(1, kBlockBytes / length),
                               count};
    qint64 unreadable = 0;
    QStringList warnings;
    if (workers == 1) {
        PassDecoder pass(out, plans, out.storage, out.storage.arenas[0], 0);
        if (lineMode) {
            for (qint64 i = 0; i < count; ++i) {
                checkCancel(options);
                pass.beginRecord(first + i, i);
                decodeLine(pass, plans, lines.at(i), length);
                const qint64 done = i + 1;
                if (options.onParseProgress && (done % 1000 == 0 || done == count))
                    options.onParseProgress(done, count);
            }
        } else {
            ReadBuffer buffer;
            decodeFixedWidth(pass, plans, fixed, 0, count, options, nullptr, buffer);
        }
        unreadable = pass.unreadable;
        warnings = pass.warnings;
    } else {
        std::atomic<bool> stop{false};
        std::atomic<int> nextPart{0};
        std::vector<std::unique_ptr<PassDecoder>> passes(static_cast<size_t>(parts));
        std::vector<std::exception_ptr> errors(static_cast<size_t>(workers));
        const auto work = [&](int w) {
            try {
                ReadBuffer buffer;
                for (int p = nextPart++; p < parts && !stop.load(std::memory_order_relaxed); p = nextPart++) {
                    out.storage.arenaOfPart[size_t(p)] = w;
                    passes[size_t(p)] =
                        std::make_unique<PassDecoder>(out, plans, out.storage, out.storage.arenas[size_t(w)], p);
                    const qint64 from = std::min(count, perPart * p);
                    decodeFixedWidth(*passes[size_t(p)], plans, fixed, from, std::min(count, from + perPart), options,
                                     &stop, buffer);
                }
            } catch (...) {
                errors[size_t(w)] = std::current_exception();
                stop.store(true);
            }
        };
        // The calling thread takes parts as well; the pool's tasks never wait on the pool, so a decode
        // started from one of its threads, or two at once, cannot hold each other up for good.
        HelperCount helpers(workers - 1);
        for (int w = 1; w < workers; ++w)
            decodingPool().start([&, w] {
                work(w);
                helpers.done();
            });
        work(0);
        helpers.wait();
        for (const std::exception_ptr &error : errors)
            if (error)
                std::rethrow_exception(error);
        checkCancel(options);
        for (const auto &pass : passes) {
            if (!pass)
                continue;
            unreadable += pass->unreadable;
            for (const QString &warning : pass->warnings)
                if (warnings.size() < 10)
                    warnings.append(warning);
        }
    }
    out.unreadableValues = unreadable;
    out.warnings = warnings;
    if (out.unreadableValues > 0) {
        printLine(QStringLiteral("Warning: %1 unreadable value(s) in %2 stored as NULL; first: %3")
                      .arg(out.unreadableValues)
                      .arg(fileName, out.warnings.value(0)));
    } else if (!options.suppressPerRecordLogging) {
        printLine(QStringLiteral("Decoded %1 of %2 record(s) from %3").arg(count).arg(records).arg(fileName));
    }
    return out;
}

} // namespace

std::optional<AclDataFile> AclDataParser::parseData(const AclDataSource &source, const QString &fileName,
                                                    const QList<AclField> &fields,
                                                    std::optional<qint64> layoutRecordLength,
                                                    const AclParseOptions &options) {
    if (fields.isEmpty())
        return std::nullopt;
    try {
        return decode(source, fileName, fields, layoutRecordLength, options);
    } catch (const AclImportCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error parsing ACL data file: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

std::optional<AclDataFile> AclDataParser::parseDataFile(const QString &dataFilePath, const QString &projectFilePath,
                                                        const QString &tableName, const AclParseOptions &options) {
    QList<AclField> fields;
    std::optional<qint64> layoutRecordLength;
    bool haveTable = false;
    if (!options.fieldDefinitionsOverride.isEmpty()) {
        if (!options.recordLengthOverride) {
            printLine(QStringLiteral("Error parsing ACL data file: field definitions without a record length"));
            return std::nullopt;
        }
        fields = options.fieldDefinitionsOverride;
        if (*options.recordLengthOverride >= 1) {
            layoutRecordLength = *options.recordLengthOverride;
            haveTable = true;
        }
    } else {
        fields = AclProjectParser::getTableFields(projectFilePath, tableName);
    }
    if (fields.isEmpty())
        return std::nullopt;
    if (!QFileInfo(dataFilePath).isFile())
        return std::nullopt;
    if (!haveTable)
        if (const std::optional<AclTable> table = AclProjectParser::getTable(projectFilePath, tableName))
            layoutRecordLength = table->recordLength;
    const QString fileName = aclPathFileName(dataFilePath);
    try {
        const FileDataSource source(dataFilePath);
        return parseData(source, fileName, fields, layoutRecordLength, options);
    } catch (const AclImportCanceledException &) {
        throw;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error parsing ACL data file: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

qint64 AclDataParser::countPhysicalLinesInFile(const QString &path) {
    const std::optional<QByteArray> bytes = [&]() -> std::optional<QByteArray> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }();
    return bytes ? nonBlankLines(*bytes).size() : 0;
}

} // namespace kto
