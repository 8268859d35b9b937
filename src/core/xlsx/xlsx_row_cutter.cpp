/*
 * Cuts the stream of row bytes into chunks by searching for the end tag as plain bytes, without
 * parsing. next() reads until the target size is reached, then looks for a cut, and what follows
 * it waits in pending_ for the next call.
 */
#include "xlsx/xlsx_row_cutter.h"

#include <QIODevice>

namespace kto {

std::shared_ptr<XlsxRowChunk> XlsxRowCutter::next() {
    qsizetype searched = 0; // where a row end may still start in what is read
    for (;;) {
        if (pending_.size() >= target_ || ended_) {
            // With a target of 100 and "</row>" the search starts at 94, since a tag there ends
            // right at 100.
            const qsizetype from = std::max(searched, std::min(target_, pending_.size()) - qsizetype(rowEnd_.size()));
            const qsizetype at = QByteArrayView(pending_).indexOf(QByteArrayView(rowEnd_), from);
            auto chunk = std::make_shared<XlsxRowChunk>();
            if (at >= 0) {
                const qsizetype cut = at + rowEnd_.size();
                chunk->xml = std::move(pending_);
                pending_ = chunk->xml.sliced(cut);
                chunk->xml.truncate(cut);
                return chunk;
            }
            if (ended_) {
                if (pending_.isEmpty())
                    return nullptr;
                chunk->xml = std::exchange(pending_, QByteArray());
                chunk->last = true;
                return chunk;
            }
            if (pending_.size() > kMostChunkBytes) {
                chunk->xml = std::exchange(pending_, QByteArray());
                chunk->oversized = true;
                return chunk;
            }
            // A tag may be split between two reads: after 1000 bytes without "</row>" the search
            // resumes at 995.
            searched = std::max<qsizetype>(pending_.size() - rowEnd_.size() + 1, 0);
        }
        read(std::max(target_ - pending_.size(), kReadBytes));
    }
}

void XlsxRowCutter::read(qsizetype bytes) {
    const qsizetype old = pending_.size();
    pending_.resize(old + bytes);
    const qint64 got = device_.read(pending_.data() + old, bytes);
    // Cut back before any throw, so pending_ holds only bytes the device gave.
    pending_.resize(old + qsizetype(std::max<qint64>(got, 0)));
    if (got < 0)
        throw xlsxPartParseFailure(scan_.part, QStringLiteral("the part is damaged"));
    // A read of 0 bytes counts as the end, so the device must not give 0 merely for having no data
    // yet.
    ended_ = got == 0;
    total_ += std::max<qint64>(got, 0);
    if (scan_.maxPartBytes >= 0 && total_ > scan_.maxPartBytes)
        throwXlsxPartInflatedPast(scan_.part, scan_.maxPartBytes);
}

} // namespace kto
