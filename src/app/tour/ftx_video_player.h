#pragma once

// A muted, looping video player that hands its frames over as images. Backed by libmpv, which is loaded
// only when the first video plays, so a run without a display never loads it.

#include <QImage>
#include <QObject>
#include <QSize>

#include <memory>

namespace kto {

class FtxVideoPlayer : public QObject {
    Q_OBJECT

public:
    // None when the player library cannot be loaded (error says why).
    static std::unique_ptr<FtxVideoPlayer> create(QString *error);
    ~FtxVideoPlayer() override = default;

    // Starts playing the file, looped and muted; false with the reason when it cannot.
    virtual bool open(const QString &path, QString *error) = 0;
    // The size frames are rendered at; the video is scaled into it.
    virtual void setRenderSize(QSize size) = 0;

signals:
    // The video's natural size, once both dimensions are known.
    void videoSizeKnown(QSize size);
    void frameReady(const QImage &frame);
};

} // namespace kto
