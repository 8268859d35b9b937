#pragma once

// The current tour step's demonstration video inside the step card: played muted and looped, fitted to
// the card's bounds without being enlarged. It tells the card the size it takes (zero without a video,
// the bounds' width by 140 while loading or when the video is unavailable).

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace kto {

class FtxVideoPlayer;

class FtxStepMediaSlot : public QWidget {
    Q_OBJECT

public:
    explicit FtxStepMediaSlot(QWidget *parent = nullptr);
    ~FtxStepMediaSlot() override;

    // A new asset starts its video afresh; new bounds with the same asset only refit the running one.
    void setArguments(const std::optional<QString> &asset, QSizeF maxSize);
    QSizeF displaySize() const;
    bool failed() const { return failed_; }
    bool ready() const { return ready_; }
    bool hasPlayer() const { return player_ != nullptr; }

    QSize sizeHint() const override;

signals:
    void displaySizeChanged(QSizeF size);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void start();
    void stop();
    void fail(const QString &error);
    void applyNaturalSize(QSize natural);
    void report();

    std::optional<QString> asset_;
    QSizeF maxSize_;
    std::unique_ptr<FtxVideoPlayer> player_;
    QWidget *ring_ = nullptr;
    QImage frame_;
    bool failed_ = false;
    bool ready_ = false;
    std::optional<QSize> natural_;
    std::optional<QSizeF> display_;
    std::optional<QSizeF> reported_;
};

} // namespace kto
