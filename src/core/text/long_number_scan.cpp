#include "text/long_number_scan.h"

#include <algorithm>

namespace kto {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int kExponentCap = 1000;

} // namespace

void LongNumbers::note(int digits, qint64 offset) {
    for (int at = kMinDigits; at <= std::min(digits, kMaxDigits); ++at) {
        const size_t i = size_t(at - kMinDigits);
        ++counts[i];
        if (offsets[i].size() < size_t(kKeptOffsets))
            offsets[i].push_back(offset);
    }
}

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

void LongNumberFinder::finish(LongNumbers &found) {
    const int digits = digits_ + (negativeExponent_ ? -exponent_ : exponent_);
    if (digits >= LongNumbers::kMinDigits)
        found.note(digits, start_);
    part_ = Part::none;
    digits_ = groupDigits_ = exponent_ = 0;
    negativeExponent_ = false;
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
    case Part::integer:
        if (isDigit(c))
            ++digits_;
        else if (c == ',')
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
            part_ = Part::integer;
            feed(c, offset, found);
            return;
        }
        // No thousands group: the comma parted two values, and the digits after it start the next.
        {
            const int after = groupDigits_;
            finish(found);
            if (after > 0) {
                part_ = Part::integer;
                digits_ = after - (isDigit(c) ? 1 : 0);
                start_ = offset - digits_;
                feed(c, offset, found);
            }
        }
        return;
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

void LongNumberFinder::end(LongNumbers &found) {
    if (part_ == Part::group && groupDigits_ == 3)
        digits_ += 3;
    if (part_ != Part::none)
        finish(found);
}

LongNumbers findLongNumbers(const QByteArray &text) {
    LongNumbers found;
    LongNumberFinder finder;
    for (qsizetype i = 0; i < text.size(); ++i)
        finder.feed(text.at(i), i, found);
    finder.end(found);
    return found;
}

} // namespace kto
