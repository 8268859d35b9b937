#pragma once

#include <QByteArray>
#include <QIODevice>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kto {

// Reads a device to its end on a thread of its own, a few large blocks ahead of whoever reads this one, so that
// making the bytes (inflating a zip entry) and scanning them run side by side. The source is read only on that
// thread until this device is destroyed, which stops and joins it: nothing else may touch the source (nor what it
// reads from, such as the zip archive) meanwhile. A read error of the source is reported once the bytes read
// before it are consumed. Sequential and read-only.
class ReadAheadDevice : public QIODevice {
public:
    ReadAheadDevice(std::unique_ptr<QIODevice> source, qsizetype blockBytes = 1024 * 1024, int blocks = 4);
    ~ReadAheadDevice() override;
    ReadAheadDevice(const ReadAheadDevice &) = delete;
    ReadAheadDevice &operator=(const ReadAheadDevice &) = delete;

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void fillBlocks();
    // The block being read from, once the one before is used up; false at the end of the source.
    bool nextBlock();

    std::unique_ptr<QIODevice> source_;
    const qsizetype blockBytes_;
    std::vector<QByteArray> storage_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray *> free_, full_;
    bool stop_ = false, ended_ = false, failed_ = false;
    QByteArray *current_ = nullptr; // read by this device's reader only
    qsizetype at_ = 0;
    std::thread thread_;
};

} // namespace kto
