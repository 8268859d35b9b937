/*
 * Finds numbers with many integer digits in a text of bytes, counts them by length and keeps the
 * offsets of the first ones. A state machine takes the bytes of a number through integer digits,
 * thousands groups, fraction and exponent, and notes the number when it ends. The faster path
 * builds bit masks over 64 bytes and runs the state machine just where a long number is possible,
 * going back over skipped bytes when the number began earlier. State carries over between calls,
 * so pieces must come in text order, with the closing call last to note a number still open.
 */
#include "text/long_number_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kto {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The exponent is cut to this after each digit, so that a long one cannot overflow: from 1000,
// another 9 gives 10009 and is cut back to 1000.
constexpr int kExponentCap = 1000;
constexpr int kChunk = 64;

// Bit i for byte i of 64: digits, digits or commas, digits or points, and e or E.
struct ChunkMasks {
    std::uint64_t digit = 0, digitOrComma = 0, digitOrPoint = 0, exponent = 0;
};

// Reads 64 bytes in any case, so a shorter rest must be padded by the caller.
ChunkMasks masksOf(const char *bytes) {
    ChunkMasks masks;
#if defined(__SSE2__)
    for (int part = 0; part < kChunk / 16; ++part) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * part));
        const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8('0'));
        // Bytes below '0' wrap round to large unsigned values, so one comparison checks both ends:
        // '7' becomes 7 and equals its minimum with 9, '/' becomes 255 and does not.
        const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(9)), shifted);
        const __m128i comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
        const __m128i point = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
        // 'E' and 'e' differ in bit 0x20 alone, so setting it lets one comparison find both.
        const __m128i e = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
        const auto bits = [part](__m128i m) {
            return std::uint64_t(std::uint16_t(_mm_movemask_epi8(m))) << (16 * part);
        };
        masks.digit |= bits(digit);
        masks.digitOrComma |= bits(_mm_or_si128(digit, comma));
        masks.digitOrPoint |= bits(_mm_or_si128(digit, point));
        masks.exponent |= bits(e);
    }
#else
    for (int i = 0; i < kChunk; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        const char c = bytes[i];
        if (isDigit(c))
            masks.digit |= bit;
        if (isDigit(c) || c == ',')
            masks.digitOrComma |= bit;
        if (isDigit(c) || c == '.')
            masks.digitOrPoint |= bit;
        if (c == 'e' || c == 'E')
            masks.exponent |= bit;
    }
#endif
    return masks;
}

// Whether the mask holds a run of 11 ones; of 14.
bool holdsRunOf11(std::uint64_t m) {
    // Bit i of `eight` stands for ones at i to i+7; `four` shifted by 7 adds i+7 to i+10, eleven
    // in all.
    const std::uint64_t two = m & (m >> 1), four = two & (two >> 2), eight = four & (four >> 4);
    return (eight & (four >> 7)) != 0;
}
bool holdsRunOf14(std::uint64_t m) {
    // Two runs of eight, six apart, cover i to i+13.
    const std::uint64_t two = m & (m >> 1), four = two & (two >> 2), eight = four & (four >> 4);
    return (eight & (eight >> 6)) != 0;
}

// The ones a mask of `bytes` valid bits ends in, and the run they carry on from `before`.
int runAfter(int before, std::uint64_t mask, int bytes) {
    // A shift by 64 is undefined, so the full chunk has its own case.
    const std::uint64_t valid = bytes == kChunk ? ~std::uint64_t(0) : (std::uint64_t(1) << bytes) - 1;
    // Ones throughout lengthen the earlier run; the cap keeps a very long run within int.
    if ((mask & valid) == valid)
        return std::min(before + bytes, 1 << 20);
    // The shift brings the last valid byte to the top bit, to count back from there: 3 bytes with
    // mask 110 (binary) give 2.
    return std::countl_one(mask << (kChunk - bytes));
}

} // namespace

// A number counts at its own length and at each shorter one from kMinDigits, so counts[i] is how
// many numbers have at least that many digits.
void LongNumbers::note(int digits, qint64 offset) {
    for (int at = kMinDigits; at <= std::min(digits, kMaxDigits); ++at) {
        const size_t i = size_t(at - kMinDigits);
        ++counts[i];
        if (offsets[i].size() < size_t(kKeptOffsets))
            offsets[i].push_back(offset);
    }
}

// `later` must cover text after this one's, with offsets from the same origin: they are appended
// unshifted, and the earliest are the ones kept.
void LongNumbers::join(const LongNumbers &later) {
    for (size_t i = 0; i < counts.size(); ++i) {
        counts[i] += later.counts[i];
        for (const qint64 offset : later.offsets[i])
            if (offsets[i].size() < size_t(kKeptOffsets))
                offsets[i].push_back(offset);
    }
}

qint64 LongNumbers::countOf(int digits) const {
    return counts[size_t(std::clamp(digits, kMinDigits, kMaxDigits) - kMinDigits)];
}

const std::vector<qint64> &LongNumbers::offsetsOf(int digits) const {
    return offsets[size_t(std::clamp(digits, kMinDigits, kMaxDigits) - kMinDigits)];
}

bool LongNumberFinder::numberByte(char c) {
    return isDigit(c) || c == ',' || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// The exponent moves the point, so it adds to the integer digits: 1.5e12 gives 1 + 12 = 13,
// 1500e-2 gives 4 - 2 = 2.
void LongNumberFinder::finish(LongNumbers &found) {
    const int digits = digits_ + (negativeExponent_ ? -exponent_ : exponent_);
    if (digits >= LongNumbers::kMinDigits)
        found.note(digits, start_);
    part_ = Part::none;
    digits_ = groupDigits_ = exponent_ = 0;
    negativeExponent_ = grouped_ = false;
}

void LongNumberFinder::feed(char c, qint64 offset, LongNumbers &found) {
    switch (part_) {
    case Part::none:
        if (isDigit(c)) {
            part_ = Part::integer;
            digits_ = 1;
            start_ = offset;
        }
        return;
    // A comma can open a group only after one to three digits or after an earlier whole group; in
    // "1234,567" it ends the number.
    case Part::integer:
        if (isDigit(c))
            ++digits_;
        else if (c == ',' && (grouped_ || digits_ <= 3))
            part_ = Part::group, groupDigits_ = 0;
        else if (c == '.')
            part_ = Part::fraction;
        else if (c == 'e' || c == 'E')
            part_ = Part::exponentSign;
        else
            finish(found);
        return;
    case Part::group:
        if (isDigit(c) && ++groupDigits_ <= 3)
            return;
        if (groupDigits_ == 3) {
            // A whole thousands group: the number goes on with what follows it.
            digits_ += 3;
            grouped_ = true;
            part_ = Part::integer;
            feed(c, offset, found);
            return;
        }
        // No thousands group: the comma parted two values, and the digits after it start the next.
        {
            // Taken before finish() clears it.
            const int after = groupDigits_;
            finish(found);
            if (after > 0) {
                part_ = Part::integer;
                // When c is a fourth digit it is already in `after`, but feed() below counts it
                // again. In "12,3456" the 6 at offset 6 gives digits_ = 3 and start_ = 3, and
                // feeding it makes 4.
                digits_ = after - (isDigit(c) ? 1 : 0);
                start_ = offset - digits_;
                feed(c, offset, found);
            }
        }
        return;
    // Fraction digits are passed over without counting, since only the integer part sets the
    // length.
    case Part::fraction:
        if (isDigit(c))
            return;
        if (c == 'e' || c == 'E')
            part_ = Part::exponentSign;
        else
            finish(found);
        return;
    case Part::exponentSign:
        if (c == '+' || c == '-') {
            negativeExponent_ = c == '-';
            part_ = Part::exponent;
        } else if (isDigit(c)) {
            part_ = Part::exponent;
            exponent_ = c - '0';
        } else {
            finish(found);
        }
        return;
    case Part::exponent:
        if (isDigit(c))
            exponent_ = std::min(exponent_ * 10 + (c - '0'), kExponentCap);
        else
            finish(found);
        return;
    }
}

void LongNumberFinder::feed(const char *begin, const char *end, qint64 offset, LongNumbers &found) {
    const char *at = begin;
    while (at < end) {
        // The runs of other bytes and of integer digits, the bulk of a text, are taken whole.
        if (part_ == Part::none) {
            while (at < end && !isDigit(*at))
                ++at;
            if (at == end)
                return;
            part_ = Part::integer;
            // Zero, not one as in the single-byte feed: the loop below counts the first digit too.
            digits_ = 0;
            start_ = offset + (at - begin);
        }
        if (part_ == Part::integer) {
            const char *const digitsStart = at;
            while (at < end && isDigit(*at))
                ++at;
            digits_ += int(at - digitsStart);
            if (at == end)
                return;
        }
        feed(*at, offset + (at - begin), found);
        ++at;
    }
}

// Feeds the skipped bytes that may belong to a number running into `end`. While a number is open
// nothing was skipped, so there is nothing to do.
void LongNumberFinder::catchUp(const char *available, bool fromStart, const char *end, qint64 endOffset,
                               LongNumbers &found) {
    if (part_ != Part::none)
        return;
    // A number that ends here began after the last byte that belongs to none, and not before what was read.
    const qint64 availableOffset = endOffset - (end - available);
    // Bytes before fedUpTo_ were already fed, and feeding them again would count their numbers
    // twice.
    const char *const floor = available + std::clamp<qint64>(fedUpTo_ - availableOffset, 0, end - available);
    const char *from = end;
    while (from > floor && numberByte(from[-1]))
        --from;
    const qint64 fromOffset = endOffset - (end - from);
    if (from == available && !fromStart && fromOffset > fedUpTo_)
        found.note(LongNumbers::kMaxDigits, fromOffset); // it may begin further back: its line is looked at
    feed(from, end, fromOffset, found);
    fedUpTo_ = endOffset;
}

// Takes 1 to 64 bytes; with none, the shift by bytes - 1 below would be undefined.
void LongNumberFinder::scanChunk(const char *available, bool fromStart, const char *chunk, int bytes, qint64 offset,
                                 LongNumbers &found) {
    char padded[kChunk];
    const char *bytesOf = chunk;
    if (bytes < kChunk) {
        // Spaces are in none of the masks, so the padding cannot make or lengthen a run.
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, chunk, size_t(bytes));
        bytesOf = padded;
    }
    const ChunkMasks m = masksOf(bytesOf);
    // A run may cross the chunk border, so the ones opening this chunk are added to the run that
    // ended the last. Eleven grouped digits take 14 bytes, as in 12,345,678,901. An e matters only
    // right after a digit or point, hence the shift by one, with bit 0 filled from the previous
    // chunk.
    const bool candidate = part_ != Part::none || digitRun_ + std::countr_one(m.digit) >= LongNumbers::kMinDigits ||
                           holdsRunOf11(m.digit) || groupRun_ + std::countr_one(m.digitOrComma) >= 14 ||
                           holdsRunOf14(m.digitOrComma) ||
                           (m.exponent & ((m.digitOrPoint << 1) | std::uint64_t(afterDigitOrPoint_))) != 0;
    // Updated even for a chunk that is then skipped, as the next chunk's test relies on it.
    digitRun_ = runAfter(digitRun_, m.digit, bytes);
    groupRun_ = runAfter(groupRun_, m.digitOrComma, bytes);
    afterDigitOrPoint_ = (m.digitOrPoint >> (bytes - 1)) & 1;
    if (!candidate)
        return;
    catchUp(available, fromStart, chunk, offset, found);
    feed(chunk, chunk + bytes, offset, found);
    fedUpTo_ = offset + bytes;
}

// The memory from `available` to `end` must be contiguous, because catchUp() may step back before
// `begin`. The test for whole chunks repeats the one in scanChunk(), and the two must stay alike.
void LongNumberFinder::scan(const char *available, bool fromStart, const char *begin, const char *end, qint64 offset,
                            LongNumbers &found) {
    const char *chunk = begin;
    for (; end - chunk >= kChunk; chunk += kChunk) {
        const ChunkMasks m = masksOf(chunk);
        const bool candidate = part_ != Part::none || digitRun_ + std::countr_one(m.digit) >= LongNumbers::kMinDigits ||
                               groupRun_ + std::countr_one(m.digitOrComma) >= 14 || holdsRunOf11(m.digit) ||
                               holdsRunOf14(m.digitOrComma) ||
                               (m.exponent & ((m.digitOrPoint << 1) | std::uint64_t(afterDigitOrPoint_))) != 0;
        digitRun_ = ~m.digit == 0 ? digitRun_ + kChunk : std::countl_one(m.digit);
        groupRun_ = ~m.digitOrComma == 0 ? groupRun_ + kChunk : std::countl_one(m.digitOrComma);
        afterDigitOrPoint_ = (m.digitOrPoint >> 63) != 0;
        if (candidate) {
            const qint64 at = offset + (chunk - begin);
            catchUp(available, fromStart, chunk, at, found);
            feed(chunk, chunk + kChunk, at, found);
            fedUpTo_ = at + kChunk;
        }
    }
    if (chunk < end)
        scanChunk(available, fromStart, chunk, int(end - chunk), offset + (chunk - begin), found);
}

// A group is normally added when the byte after it arrives; at the end of the text none does, so a
// whole one is added here.
void LongNumberFinder::end(LongNumbers &found) {
    if (part_ == Part::group && groupDigits_ == 3)
        digits_ += 3;
    if (part_ != Part::none)
        finish(found);
}

LongNumbers findLongNumbers(const QByteArray &text) {
    LongNumbers found;
    LongNumberFinder finder;
    finder.feed(text.constData(), text.constData() + text.size(), 0, found);
    finder.end(found);
    return found;
}

} // namespace kto
