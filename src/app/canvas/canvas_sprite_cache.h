#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <functional>

class QPainter;
class QRectF;
class QString;

namespace kto {

// The key of a cached picture: every value the picture shows, appended in a fixed order.
class SpriteKey {
public:
    explicit SpriteKey(char kind) { bytes_.append(kind); }
    SpriteKey &operator<<(double value) { return raw(value); }
    SpriteKey &operator<<(quint32 value) { return raw(value); }
    SpriteKey &operator<<(int value) { return raw(value); }
    SpriteKey &operator<<(bool value) { return raw(char(value)); }
    SpriteKey &operator<<(const QString &text);
    const QByteArray &bytes() const { return bytes_; }

private:
    template <typename T>
    SpriteKey &raw(const T &value) {
        bytes_.append(reinterpret_cast<const char *>(&value), sizeof value);
        return *this;
    }
    QByteArray bytes_;
};

// Pictures of canvas items (tiles, connections) drawn once per look and then blitted. Qt's raster engine
// hands the rows of every larger antialiased fill to the global thread pool, so a frame of a few hundred
// such fills spends most of its time waking threads; a blit of a ready picture is one pass on this thread.
// Pictures not used in the current frame are dropped, oldest first, once the cache outgrows its budget.
class CanvasSpriteCache {
public:
    explicit CanvasSpriteCache(qint64 budgetBytes) : budget_(budgetBytes) {}

    // Whether the painter maps the canvas to its device by a translation and one uniform scale: then a
    // picture blitted at a whole device pixel looks as the item drawn in place.
    static bool suits(const QPainter &painter);
    // Draws the item that paint draws (in canvas coordinates, within bounds) where it meets the exposed
    // area, from its cached picture, drawing that first when the key is new. The painter must suit.
    void draw(QPainter &painter, const QRectF &bounds, const SpriteKey &key,
              const std::function<void(QPainter &)> &paint, const QRectF &exposed);
    // Ends a frame: trims the cache to its budget.
    void endFrame();
    void clear() {
        entries_.clear();
        bytes_ = 0;
    }
    qint64 bytes() const { return bytes_; }
    int count() const { return int(entries_.size()); }

private:
    static constexpr int kPiece = 256; // device pixels
    static bool isBlank(const QImage &image);

    struct Entry {
        QImage image;
        quint64 frame = 0;
    };
    qint64 budget_;
    qint64 bytes_ = 0;
    quint64 frame_ = 1;
    QHash<QByteArray, Entry> entries_;
};

} // namespace kto
