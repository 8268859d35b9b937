#include "acl/acl_field_decoder.h"

#include "acl/acl_numeric.h"
#include "acl/acl_project_parser.h"

#include <QLocale>
#include <QTimeZone>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace kto {

namespace {

const char *const kBinaryTypeWords[] = {"ACL",      "PACKED",   "BINARY", "ZONED",    "MICRO",  "FLOAT", "IBMFLOAT",
                                        "VAXFLOAT", "HALFBYTE", "UNISYS", "UNSIGNED", "ACCPAC", "BASIC"};

QString upper(const std::optional<QString> &text) { return text ? text->toUpper() : QString(); }

// A field's text as a warning quotes it.
QString quotedLatin1(const char *s, qint64 n) {
    return QLatin1Char('\'') + QString::fromLatin1(s, qsizetype(n)) + QLatin1Char('\'');
}

AclFieldDecoding categoryDecoding(const QString &category) {
    const QString c = category.toUpper();
    if (c == QLatin1String("STRING") || c == QLatin1String("CHARACTER"))
        return AclFieldDecoding::character;
    if (c == QLatin1String("NUMERIC"))
        return AclFieldDecoding::numeric;
    if (c == QLatin1String("DATETIME"))
        return AclFieldDecoding::dateTime;
    if (c == QLatin1String("DATE"))
        return AclFieldDecoding::date;
    if (c == QLatin1String("LOGICAL"))
        return AclFieldDecoding::logical;
    return AclFieldDecoding::otherText;
}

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

// A plain decimal ("-123456789012345678.91": a sign, digits, at most one point between digits) of more
// significant digits than a double holds exactly (15): such an amount is kept as its digits.
bool isLongPlainDecimal(const char *s, size_t n) {
    size_t i = (n > 0 && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i >= n)
        return false;
    bool point = false;
    int significant = 0;
    for (size_t k = i; k < n; ++k) {
        if (s[k] == '.') {
            if (point || k == i || k + 1 == n)
                return false;
            point = true;
        } else if (s[k] >= '0' && s[k] <= '9') {
            if (significant > 0 || s[k] != '0')
                ++significant;
        } else {
            return false;
        }
    }
    return significant > 15;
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

QByteArray trimLatin1(const QByteArray &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLatin1Space(uchar(text.at(begin))))
        ++begin;
    while (end > begin && isLatin1Space(uchar(text.at(end - 1))))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString aclDatePattern(const std::optional<QString> &aclFormat) {
    const QString format = aclFormat.value_or(QString()).trimmed();
    QString pattern;
    for (const QChar c : format) {
        const QChar u = c.toUpper();
        if (u == QLatin1Char('D'))
            pattern += QLatin1Char('d');
        else if (u == QLatin1Char('Y'))
            pattern += QLatin1Char('y');
        else if (c == QLatin1Char('M') || c == QLatin1Char('h') || c == QLatin1Char('m') || c == QLatin1Char('s'))
            pattern += c;
        else if (c.isLetterOrNumber())
            return {}; // a word ACL spells otherwise ("MMM" aside), not guessed at
        else
            pattern += c;
    }
    return pattern.contains(QLatin1Char('d')) && pattern.contains(QLatin1Char('M')) &&
                   pattern.contains(QLatin1Char('y'))
               ? pattern
               : QString();
}

bool isZeroAclDate(const QString &text) {
    bool digit = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('0'))
            digit = true;
        else if (c.isDigit() || c.isLetter())
            return false;
    }
    return digit;
}

std::optional<AclPatternDateTime> readAclPatternDateTime(const QString &text, const QString &pattern) {
    if (pattern.isEmpty())
        return std::nullopt;
    AclPatternDateTime out;
    int year = -1, month = -1, day = -1, hour = 0, minute = 0, second = 0;
    qsizetype at = 0;
    const auto digits = [&](int least, int most, int &value) {
        int count = 0;
        value = 0;
        while (count < most && at < text.size() && text.at(at).isDigit() && text.at(at).unicode() < 128) {
            value = value * 10 + (text.at(at).unicode() - '0');
            ++at;
            ++count;
        }
        return count >= least;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        i += run;
        const char letter = c.unicode() < 128 ? char(c.unicode()) : 0;
        bool ok = true;
        switch (letter) {
        case 'd': ok = run <= 2 && digits(run, 2, day); break;
        case 'y':
            if (run == 4) {
                ok = digits(4, 4, year);
            } else if (run == 2) {
                int yy = 0;
                ok = digits(2, 2, yy);
                year = yy < 40 ? 2000 + yy : 1900 + yy;
                out.twoDigitYear = true;
            } else {
                ok = false;
            }
            break;
        case 'M':
            if (run <= 2) {
                ok = digits(run, 2, month);
            } else {
                ok = false;
                for (int m = 1; m <= 12 && !ok; ++m) {
                    const QString name =
                        QLocale::c().monthName(m, run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
                    if (text.mid(at, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                        month = m;
                        at += name.size();
                        ok = true;
                    }
                }
            }
            break;
        case 'h':
        case 'H': ok = run <= 2 && digits(run, 2, hour); break;
        case 'm': ok = run <= 2 && digits(run, 2, minute); break;
        case 's': ok = run <= 2 && digits(run, 2, second); break;
        default:
            for (qsizetype k = 0; k < run && ok; ++k, ++at)
                ok = at < text.size() && text.at(at) == c;
        }
        if (!ok)
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    out.date = QDate(year, month, day);
    out.time = QTime(hour, minute, second);
    if (!out.date.isValid() || !out.time.isValid())
        return std::nullopt;
    return out;
}

std::optional<QDate> aclDateFromText(const QString &text, const QString &format, bool *twoDigitYear) {
    if (twoDigitYear)
        *twoDigitYear = false;
    if (const std::optional<AclPatternDateTime> read = readAclPatternDateTime(text, format)) {
        if (twoDigitYear)
            *twoDigitYear = read->twoDigitYear;
        return read->date;
    }
    for (const char *format : {"yyyyMMdd", "yyyy-MM-dd", "yyyy/MM/dd", "MM/dd/yyyy"})
        if (const QDate date = QDate::fromString(text, QLatin1String(format)); date.isValid())
            return date;
    return std::nullopt;
}

QString aclTwoDigitYearRule() {
    return QStringLiteral("two-digit years 00-39 are read as 2000-2039 and 40-99 as 1940-1999");
}

std::optional<bool> aclLogicalFromText(const QString &text) {
    const QString t = text.trimmed().toUpper().remove(QLatin1Char('.'));
    if (t == QLatin1String("T") || t == QLatin1String("Y") || t == QLatin1String("1") || t == QLatin1String("TRUE"))
        return true;
    if (t == QLatin1String("F") || t == QLatin1String("N") || t == QLatin1String("0") || t == QLatin1String("FALSE"))
        return false;
    return std::nullopt;
}

AclFieldPlan aclFieldPlan(const AclField &field) {
    AclFieldPlan plan;
    const QString aclType = upper(field.aclFieldType());
    plan.textDecoding = categoryDecoding(field.type());
    if (aclType == QLatin1String("COMPUTED"))
        plan.decoding = plan.textDecoding = AclFieldDecoding::computed;
    else if (field.type().toUpper() == QLatin1String("ACL") || aclType == QLatin1String("ACL"))
        plan.decoding = AclFieldDecoding::acl;
    else if (aclType == QLatin1String("ARBUTUS"))
        plan.decoding = AclFieldDecoding::arbutus;
    else if (aclType == QLatin1String("PACKED"))
        plan.decoding = AclFieldDecoding::packed;
    else
        plan.decoding = plan.textDecoding;
    plan.offset = field.startPosition() - 1;
    plan.length = field.length();
    plan.decimals = field.decimals().value_or(0);
    plan.print = aclType == QLatin1String("PRINT");
    plan.dateFormat = aclDatePattern(field.dateFormat());
    return plan;
}

bool hasBinaryAclFields(const QList<AclField> &fields) {
    for (const AclField &field : fields) {
        const QString type = upper(field.aclFieldType());
        for (const char *word : kBinaryTypeWords)
            if (type == QLatin1String(word))
                return true;
    }
    return false;
}

AclFieldDecoder::AclFieldDecoder(const AclDataFile &file, const QList<AclFieldPlan> &plans, AclCellColumns &columns,
                                 AclTextArena &arena, int part)
    : file_(file), plans_(plans), arena_(arena),
      sharedKinds_(columns.partKinds.data() + size_t(part) * size_t(columns.fieldCount)),
      partStart_(size_t(part) * size_t(columns.partRows)) {
    for (qsizetype f = 0; f < columns.fieldCount; ++f) {
        kinds_.push_back(columns.kinds(f));
        values_.push_back(columns.values(f));
    }
}

void AclFieldDecoder::field(AclFieldDecoding decoding, const AclFieldPlan &plan, const unsigned char *bytes,
                            qint64 size) {
    switch (decoding) {
    case AclFieldDecoding::acl: return acl(plan, bytes, size);
    case AclFieldDecoding::arbutus: return arbutus(plan, bytes, size);
    case AclFieldDecoding::packed: return packed(plan, bytes, size);
    default: return byCategory(decoding, plan, bytes, size);
    }
}

void AclFieldDecoder::null() { push(AclCell::Kind::null, 0); }

void AclFieldDecoder::emptyText() { push(AclCellColumns::inlineKind(0), 0); }

void AclFieldDecoder::beginRecord(qint64 record, qint64 row) {
    record_ = record;
    row_ = size_t(row);
    field_ = 0;
}

// A field's kind is written per cell only once its cells in the part differ: most fields hold
// one kind throughout, and their kind bytes would be a sixth of what a large file decodes into.
void AclFieldDecoder::push(AclCell::Kind kind, quint64 value) {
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
void AclFieldDecoder::pushNumber(AclCell::Kind kind, T v) {
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    push(kind, bits);
}

void AclFieldDecoder::producedText(const char *bytes, qsizetype size) {
    if (AclCellColumns::fitsInline(size))
        return push(AclCellColumns::inlineKind(size), AclCellColumns::inlineValue(bytes, size));
    push(AclCell::Kind::text, AclCellColumns::textPlace(arena_, bytes, size));
}

void AclFieldDecoder::integer(qint64 v) { pushNumber(AclCell::Kind::integer, v); }

void AclFieldDecoder::exactDecimal(const char *s, size_t n) {
    if (n > 0 && s[0] == '+') {
        ++s;
        --n;
    }
    push(AclCell::Kind::decimal, AclCellColumns::textPlace(arena_, s, qint64(n)));
}

void AclFieldDecoder::real(double v) { pushNumber(AclCell::Kind::real, v); }

void AclFieldDecoder::keepUnreadableText(const AclFieldPlan &plan, const char *s, qint64 len, const QString &what) {
    noteUnreadable(plan, what);
    ++keptAsWritten;
    producedText(s, qsizetype(len));
}

void AclFieldDecoder::markUnreadable(const AclFieldPlan &plan, const QString &what) {
    noteUnreadable(plan, what);
    null();
}

void AclFieldDecoder::noteUnreadable(const AclFieldPlan &plan, const QString &what) {
    ++unreadable;
    const qsizetype field = qsizetype(&plan - plans_.constData());
    if (warnings.size() < 10)
        warnings.append(
            QStringLiteral("record %1, field %2: %3").arg(record_ + 1).arg(file_.fields.at(field).name(), what));
}

void AclFieldDecoder::acl(const AclFieldPlan &plan, const unsigned char *bytes, qint64 size) {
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

void AclFieldDecoder::arbutus(const AclFieldPlan &plan, const unsigned char *bytes, qint64 size) {
    if (const std::optional<QString> exact = arbutusDecimalText(bytes, size, plan.decimals)) {
        const QByteArray text = exact->toLatin1();
        return exactDecimal(text.constData(), size_t(text.size()));
    }
    const std::variant<qint64, double> v = decodeArbutusNumeric(bytes, size, plan.decimals);
    if (std::holds_alternative<qint64>(v))
        integer(std::get<qint64>(v));
    else
        real(std::get<double>(v));
}

void AclFieldDecoder::packed(const AclFieldPlan &plan, const unsigned char *bytes, qint64 size) {
    QString error;
    const std::string *text =
        size < plan.length ? nullptr : decodePackedText(bytes, plan.length, plan.decimals, &error);
    if (!text)
        return markUnreadable(plan, error.isEmpty() ? QStringLiteral("not a packed number") : error);
    if (plan.decimals < 1)
        if (const std::optional<qint64> v = parseInteger(text->data(), text->size()))
            return integer(*v);
    if (isLongPlainDecimal(text->data(), text->size()))
        return exactDecimal(text->data(), text->size());
    if (const std::optional<double> v = parseDouble(text->data(), text->size()))
        return real(*v);
    markUnreadable(plan, QStringLiteral("not a packed number"));
}

// Text cleaned of control characters and trimmed.
void AclFieldDecoder::byCategory(AclFieldDecoding decoding, const AclFieldPlan &plan, const unsigned char *bytes,
                                 qint64 size) {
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
        if (decoding == AclFieldDecoding::numeric)
            return plan.decimals < 1 ? integer(0) : real(0.0);
        if (decoding == AclFieldDecoding::dateTime)
            return null();
        return emptyText();
    }
    if (decoding == AclFieldDecoding::numeric)
        return numeric(plan, s, size_t(len));
    // A date of zeros is how a data file leaves a date empty. One that does not read is counted like a
    // number that does not, so that the viewer, the imports and the console all tell it, but kept as
    // written: the viewer and IMPORT ACL show date fields as text, and a typed copy empties it itself.
    if ((decoding == AclFieldDecoding::dateTime || decoding == AclFieldDecoding::date) &&
        isZeroAclDate(QString::fromLatin1(s, qsizetype(len))))
        return decoding == AclFieldDecoding::dateTime ? null() : emptyText();
    if (decoding == AclFieldDecoding::dateTime) {
        qint64 micros = 0;
        if (contains(s, size_t(len), '-') ? readIsoDateTime(s, size_t(len), micros)
                                          : parseCompactDate(s, size_t(len), micros))
            return pushNumber(AclCell::Kind::dateTime, micros);
        if (const std::optional<AclPatternDateTime> at =
                readAclPatternDateTime(QString::fromLatin1(s, qsizetype(len)), plan.dateFormat)) {
            twoDigitYears += at->twoDigitYear;
            return pushNumber(AclCell::Kind::dateTime,
                              QDateTime(at->date, at->time, Qt::UTC).toMSecsSinceEpoch() * 1000);
        }
        return keepUnreadableText(plan, s, len, quotedLatin1(s, len) + QStringLiteral(" is not a date"));
    }
    if (decoding == AclFieldDecoding::date) {
        bool twoDigitYear = false;
        if (!aclDateFromText(QString::fromLatin1(s, qsizetype(len)), plan.dateFormat, &twoDigitYear))
            return keepUnreadableText(plan, s, len, quotedLatin1(s, len) + QStringLiteral(" is not a date"));
        twoDigitYears += twoDigitYear;
    }
    if (decoding == AclFieldDecoding::logical && !aclLogicalFromText(QString::fromLatin1(s, qsizetype(len))))
        return markUnreadable(plan, quotedLatin1(s, len) + QStringLiteral(" is not a logical value"));
    producedText(s, len);
}

void AclFieldDecoder::numeric(const AclFieldPlan &plan, const char *s, size_t n) {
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
    if (!doubleFirst)
        if (const std::optional<qint64> v = parseInteger(s, n))
            return integer(*v);
    if (isLongPlainDecimal(s, n))
        return exactDecimal(s, n);
    if (doubleFirst)
        if (const std::optional<double> v = parseDouble(s, n))
            return real(*v);
    if (const std::optional<qint64> v = parseInteger(s, n))
        return integer(*v);
    if (const std::optional<double> v = parseDouble(s, n))
        return real(*v);
    markUnreadable(plan, quotedLatin1(s, qint64(n)) + QStringLiteral(" is not a number"));
}

void AclFieldDecoder::decodeFixedWidth(const unsigned char *record, qint64 available) {
    for (const AclFieldPlan &plan : plans_) {
        if (plan.decoding == AclFieldDecoding::computed) {
            null();
            continue;
        }
        if (plan.offset < 0 || plan.offset > available || plan.length > available - plan.offset) {
            emptyText();
            continue;
        }
        field(plan.decoding, plan, record + plan.offset, plan.length);
    }
}

void AclFieldDecoder::decodeLine(QByteArray line, qint64 length) {
    line.replace("\r", "");
    bool delimited = false;
    QStringList parts;
    if (plans_.size() >= 2 && (line.contains(',') || line.contains('\t'))) {
        parts = AclProjectParser::parseCsvLine(QString::fromLatin1(line),
                                               line.contains('\t') ? QStringLiteral("\t") : QStringLiteral(","));
        delimited = parts.size() >= plans_.size();
    }
    if (delimited) {
        for (qsizetype j = 0; j < plans_.size(); ++j) {
            if (plans_.at(j).textDecoding == AclFieldDecoding::computed) {
                null();
                continue;
            }
            const QByteArray part = trimLatin1(parts.at(j).toLatin1());
            field(plans_.at(j).textDecoding, plans_.at(j), reinterpret_cast<const unsigned char *>(part.constData()),
                  part.size());
        }
        return;
    }
    // The line counts as cut or padded with blanks to the record length; text fields lose the blanks to
    // trimming anyway, so only binary fields get them spelt out.
    const qint64 present = std::min<qint64>(line.size(), length);
    for (const AclFieldPlan &plan : plans_) {
        if (plan.decoding == AclFieldDecoding::computed) {
            null();
            continue;
        }
        if (plan.offset < 0 || plan.offset >= length) {
            emptyText();
            continue;
        }
        const qint64 stop = plan.length > length - plan.offset ? length : plan.offset + plan.length;
        const bool binary = plan.decoding == AclFieldDecoding::acl || plan.decoding == AclFieldDecoding::arbutus ||
                            plan.decoding == AclFieldDecoding::packed;
        if (binary && stop > present) {
            if (stop - plan.offset > (1 << 16)) {
                emptyText();
                continue;
            }
            QByteArray padded = line.mid(plan.offset, present - plan.offset);
            padded.append(QByteArray(stop - plan.offset - padded.size(), ' '));
            field(plan.decoding, plan, reinterpret_cast<const unsigned char *>(padded.constData()), padded.size());
            continue;
        }
        const qint64 from = std::min(plan.offset, present);
        field(plan.decoding, plan, reinterpret_cast<const unsigned char *>(line.constData()) + from,
              std::min(stop, present) - from);
    }
}

} // namespace kto
