#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <vector>

namespace kto {

// The numbers of a text that an 18-digit decimal of some scale cannot hold: by the count of their integer
// digits (thousands groups and an exponent counted), how many there are and where the first few start. A
// decimal of 18 digits with d decimals holds 18 - d integer digits, so with 0 to 8 decimals only numbers of 11
// to 19 or more integer digits matter. Leading zeros count, a wider guess than needed but never a narrower one.
struct LongNumbers {
    static constexpr int kMinDigits = 11;
    static constexpr int kMaxDigits = 19;
    // Enough for the lines of a large file's occasional wide amounts to be split to find their columns; a file
    // with more has every column that may hold one read wide.
    static constexpr int kKeptOffsets = 2048;

    // Index digits - kMinDigits: the numbers of at least that many integer digits, and the first offsets.
    std::array<qint64, kMaxDigits - kMinDigits + 1> counts{};
    std::array<std::vector<qint64>, kMaxDigits - kMinDigits + 1> offsets;

    void note(int digits, qint64 offset);
    // Those of a later part of the same text.
    void join(const LongNumbers &later);
    // The numbers of at least `digits` integer digits (clamped to the range kept).
    qint64 countOf(int digits) const;
    const std::vector<qint64> &offsetsOf(int digits) const;
};

// Reads a text byte by byte into LongNumbers: a run of digits with thousands groups (",ddd"), a fraction and an
// exponent ("1.5E+20" has 21 integer digits).
class LongNumberFinder {
public:
    void feed(char c, qint64 offset, LongNumbers &found);
    // The bytes from `begin` to `end`, the first at `offset`.
    void feed(const char *begin, const char *end, qint64 offset, LongNumbers &found);
    // The same, faster: 64 bytes at a time are looked at whole, and only those where a long number may end are
    // read byte by byte, from the start of the number they end. The bytes from `available` up to `begin` are
    // those before in memory, where such a number may start; `fromStart` says that none of the finder's
    // numbers starts before `available`. Each byte is read once.
    void scan(const char *available, bool fromStart, const char *begin, const char *end, qint64 offset,
              LongNumbers &found);
    // Reads byte by byte from the start of the number that the bytes up to `end` (at `endOffset`) may end in.
    void catchUp(const char *available, bool fromStart, const char *end, qint64 endOffset, LongNumbers &found);
    // The text ends.
    void end(LongNumbers &found);
    // Whether the byte may belong to a number: a scan of a part of a text that starts after such a byte leaves
    // the bytes of that kind at its start to the part before, which reads on until the first other byte.
    static bool numberByte(char c);

private:
    enum class Part { none, integer, group, fraction, exponentSign, exponent };
    void finish(LongNumbers &found);
    void scanChunk(const char *available, bool fromStart, const char *chunk, int bytes, qint64 offset,
                   LongNumbers &found);
    Part part_ = Part::none;
    int digits_ = 0;
    int groupDigits_ = 0;
    int exponent_ = 0;
    bool negativeExponent_ = false;
    bool grouped_ = false; // a thousands group was read
    qint64 start_ = 0;
    // What scan carries from one 64 bytes to the next: the digits and the digits or commas they end in, and
    // whether they end in a digit or a point.
    int digitRun_ = 0;
    int groupRun_ = 0;
    bool afterDigitOrPoint_ = false;
    qint64 fedUpTo_ = 0; // the offset past the last byte read byte by byte
};

// The long numbers of a text held in memory.
LongNumbers findLongNumbers(const QByteArray &text);

} // namespace kto
