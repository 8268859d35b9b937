#include "canvas/canvas_sprite_cache.h"

#include <QPainter>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <vector>

namespace kto {

SpriteKey &SpriteKey::operator<<(const QString &text) {
    raw(int(text.size()));
    bytes_.append(reinterpret_cast<const char *>(text.constData()), text.size() * qsizetype(sizeof(QChar)));
    return *this;
}

bool CanvasSpriteCache::suits(const QPainter &painter) {
    const QTransform t = painter.deviceTransform();
    return t.type() <= QTransform::TxScale && t.m11() == t.m22() && t.m11() > 0;
}

void CanvasSpriteCache::draw(QPainter &p, const QRectF &bounds, const SpriteKey &itemKey,
                             const std::function<void(QPainter &)> &paint, const QRectF &exposed) {
    const QTransform t = p.deviceTransform();
    const double scale = t.m11();
    const QPointF shift(t.dx(), t.dy());
    const QPointF device = bounds.topLeft() * scale + shift;
    const QPoint whole(int(std::floor(device.x())), int(std::floor(device.y())));
    // Where the item lies within its device pixel decides how its edges are shaded and where its icons
    // round to: the picture is drawn for that exact place.
    const QPointF within = device - QPointF(whole);
    SpriteKey key = itemKey;
    key << within.x() << within.y() << scale;
    const QSize size(int(std::ceil(within.x() + bounds.width() * scale)),
                     int(std::ceil(within.y() + bounds.height() * scale)));
    // A large item (a connection across the canvas) is kept in square pieces of whole device pixels, and
    // only the exposed ones are drawn: most of its box is empty, and most of it is off screen.
    const int piece =
        size.width() <= kPiece && size.height() <= kPiece ? std::max(size.width(), size.height()) : kPiece;
    for (int top = 0; top < size.height(); top += piece)
        for (int left = 0; left < size.width(); left += piece) {
            const QRect part(left, top, std::min(piece, size.width() - left), std::min(piece, size.height() - top));
            const QPointF origin = (QPointF(whole + part.topLeft()) - shift) / scale; // in canvas coordinates
            if (!QRectF(origin, QSizeF(part.size()) / scale).intersects(exposed))
                continue;
            SpriteKey partKey = key;
            partKey << part.x() << part.y() << part.width() << part.height();
            auto it = entries_.find(partKey.bytes());
            if (it == entries_.end()) {
                QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                image.setDevicePixelRatio(scale);
                {
                    QPainter ip(&image);
                    ip.setRenderHints(p.renderHints());
                    ip.translate(-origin);
                    paint(ip);
                }
                if (isBlank(image))
                    image = QImage(); // a piece the item does not reach: nothing to keep or blit
                bytes_ += image.sizeInBytes();
                it = entries_.insert(partKey.bytes(), {image, frame_});
            }
            it->frame = frame_;
            if (!it->image.isNull())
                p.drawImage(origin, it->image);
        }
}

bool CanvasSpriteCache::isBlank(const QImage &image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(), [](quint32 pixel) { return pixel != 0; }))
            return false;
    }
    return true;
}

void CanvasSpriteCache::endFrame() {
    if (bytes_ > budget_) {
        std::vector<std::pair<quint64, QByteArray>> idle;
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->frame != frame_)
                idle.emplace_back(it->frame, it.key());
        std::sort(idle.begin(), idle.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[frame, key] : idle) {
            if (bytes_ <= budget_)
                break;
            const auto it = entries_.find(key);
            bytes_ -= it->image.sizeInBytes();
            entries_.erase(it);
        }
    }
    ++frame_;
}

} // namespace kto
