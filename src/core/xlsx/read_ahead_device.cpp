#include "xlsx/read_ahead_device.h"

#include <algorithm>
#include <cstring>

namespace kto {

ReadAheadDevice::ReadAheadDevice(std::unique_ptr<QIODevice> source, qsizetype blockBytes, int blocks)
    : source_(std::move(source)), blockBytes_(std::max<qsizetype>(blockBytes, 1)),
      storage_(size_t(std::max(blocks, 2))) {
    for (QByteArray &block : storage_) {
        block.reserve(blockBytes_);
        free_.push_back(&block);
    }
    // Unbuffered: the blocks are the buffer, and a read copies once.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    thread_ = std::thread([this] { fillBlocks(); });
}

ReadAheadDevice::~ReadAheadDevice() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void ReadAheadDevice::fillBlocks() {
    for (;;) {
        QByteArray *block = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
            if (stop_)
                return;
            block = free_.front();
            free_.pop_front();
        }
        // A block is filled whole, so the reader meets few small reads of a device that gives a little at a time.
        block->resize(blockBytes_);
        qsizetype filled = 0;
        qint64 got = 1;
        while (filled < blockBytes_ && got > 0) {
            got = source_->read(block->data() + filled, blockBytes_ - filled);
            filled += qsizetype(std::max<qint64>(got, 0));
        }
        block->resize(filled);
        std::lock_guard lock(mutex_);
        if (filled > 0)
            full_.push_back(block);
        else
            free_.push_back(block);
        if (got <= 0) {
            ended_ = true;
            failed_ = got < 0;
            changed_.notify_all();
            return;
        }
        changed_.notify_all();
    }
}

bool ReadAheadDevice::nextBlock() {
    std::unique_lock lock(mutex_);
    if (current_)
        free_.push_back(std::exchange(current_, nullptr));
    changed_.notify_all();
    changed_.wait(lock, [&] { return ended_ || !full_.empty(); });
    if (full_.empty())
        return false;
    current_ = full_.front();
    full_.pop_front();
    at_ = 0;
    return true;
}

qint64 ReadAheadDevice::readData(char *data, qint64 maxSize) {
    qint64 copied = 0;
    while (copied < maxSize) {
        if (!current_ || at_ == current_->size()) {
            if (copied > 0)
                return copied; // the reader goes on with these while the next block is made
            if (!nextBlock()) {
                std::lock_guard lock(mutex_);
                return failed_ ? -1 : 0;
            }
        }
        const qsizetype n = qsizetype(std::min<qint64>(maxSize - copied, current_->size() - at_));
        std::memcpy(data + copied, current_->constData() + at_, size_t(n));
        at_ += n;
        copied += n;
    }
    return copied;
}

} // namespace kto
