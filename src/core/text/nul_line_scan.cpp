#include "text/nul_line_scan.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace kto {

namespace {

constexpr qint64 kBlockBytes = 1 << 20;

bool endsLine(char c) { return c == '\n' || c == '\r'; }
bool notNul(char c) { return c != '\0'; }

// The offset (from `start`) of the first line of only NUL bytes: the search itself looks for NUL bytes
// alone, which the library does far faster than it counts lines.
std::optional<qint64> nulOnlyLineOffset(QIODevice &device, QByteArray &block) {
    char before = '\n'; // the byte before the block; the device's position starts a line
    qint64 blockOffset = 0;
    std::optional<qint64> run; // a run of NUL bytes from a line's start, not yet ended
    for (;;) {
        const qint64 read = device.read(block.data(), kBlockBytes);
        if (read <= 0)
            return run; // the run reached the end of the file
        const char *const begin = block.constData();
        const char *const end = begin + read;
        const char *at = begin;
        while (at < end) {
            if (run) {
                at = std::find_if(at, end, notNul);
                if (at == end)
                    break; // the run goes on in the next block
                if (endsLine(*at))
                    return run;
                run.reset();
            }
            const auto *nul = static_cast<const char *>(std::memchr(at, '\0', size_t(end - at)));
            if (!nul)
                break;
            if (endsLine(nul > begin ? nul[-1] : before))
                run = blockOffset + (nul - begin);
            at = std::find_if(nul, end, notNul); // else NUL bytes among a line's other bytes
        }
        before = end[-1];
        blockOffset += read;
    }
}

} // namespace

std::optional<NulOnlyLine> findNulOnlyLine(QIODevice &device) {
    const qint64 start = device.pos();
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    const std::optional<qint64> offset = nulOnlyLineOffset(device, block);
    if (!offset || !device.seek(start))
        return offset ? std::optional<NulOnlyLine>(NulOnlyLine{0, *offset}) : std::nullopt;
    // Its line's number, counted only now that there is one to name.
    qint64 line = 1;
    for (qint64 left = *offset; left > 0;) {
        const qint64 read = device.read(block.data(), std::min(left, kBlockBytes));
        if (read <= 0)
            break;
        line += std::count(block.constData(), block.constData() + read, '\n');
        left -= read;
    }
    return NulOnlyLine{line, *offset};
}

} // namespace kto
