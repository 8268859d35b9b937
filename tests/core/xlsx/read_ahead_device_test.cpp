#include "xlsx/read_ahead_device.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QByteArray numbered(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// Gives its bytes a few at a time, as an inflating device may, then fails once they are given.
class FailingDevice : public QIODevice {
public:
    FailingDevice(QByteArray bytes, qint64 step) : bytes_(std::move(bytes)), step_(step) { open(ReadOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        if (at_ == bytes_.size())
            return -1;
        const qint64 n = std::min({maxSize, step_, qint64(bytes_.size() - at_)});
        std::memcpy(data, bytes_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qint64 step_;
    qsizetype at_ = 0;
};

std::unique_ptr<QIODevice> bufferOf(const QByteArray &bytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// Everything the device gives in reads of `readSize`, and the last read's result.
QByteArray readAll(QIODevice &device, qint64 readSize, qint64 &last) {
    QByteArray out;
    QByteArray chunk(readSize, Qt::Uninitialized);
    while ((last = device.read(chunk.data(), readSize)) > 0)
        out.append(chunk.constData(), last);
    return out;
}

} // namespace

TEST(ReadAheadDevice, GivesTheSourceBytesInOrderWhateverTheBlockAndReadSizes) {
    const struct {
        qsizetype size, block;
        qint64 read;
    } cases[] = {
        {0, 16, 7}, {1, 16, 7}, {16, 16, 16}, {17, 16, 16}, {1000, 16, 7}, {1000, 7, 64}, {100000, 4096, 256 * 1024},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = numbered(c.size);
        ReadAheadDevice device(bufferOf(bytes), c.block, 2);
        qint64 last = 1;
        EXPECT_EQ(readAll(device, c.read, last), bytes) << c.size << " " << c.block << " " << c.read;
        EXPECT_EQ(last, 0) << "the end is no failure";
    }
}

TEST(ReadAheadDevice, ReportsTheSourceFailureAfterTheBytesReadBeforeIt) {
    const QByteArray bytes = numbered(5000);
    for (const qsizetype block : {64, 5000, 8192}) {
        ReadAheadDevice device(std::make_unique<FailingDevice>(bytes, 300), block, 3);
        qint64 last = 0;
        EXPECT_EQ(readAll(device, 1000, last), bytes) << block;
        EXPECT_EQ(last, -1) << block;
    }
}

TEST(ReadAheadDevice, StopsWhenDestroyedBeforeTheSourceIsReadToTheEnd) {
    // The reading thread waits for a free block; destroying the device must end it rather than hang.
    ReadAheadDevice device(bufferOf(numbered(1 << 20)), 1024, 2);
    char byte = 0;
    ASSERT_EQ(device.read(&byte, 1), 1);
    EXPECT_EQ(byte, 'a');
}
