#include "tour/ftx_step_media_slot.h"

#include "platform/console.h"
#include "theme/app_theme.h"
#include "tour/ftx_assets.h"
#include "tour/ftx_layout.h"
#include "tour/ftx_video_player.h"
#include "widgets/material_icons.h"
#include "widgets/progress_ring.h"

#include <QPainter>
#include <QPainterPath>

namespace kto {

FtxStepMediaSlot::FtxStepMediaSlot(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ftxMediaSlot"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

FtxStepMediaSlot::~FtxStepMediaSlot() = default;

void FtxStepMediaSlot::setArguments(const std::optional<QString> &asset, QSizeF maxSize) {
    const std::optional<QString> wanted = asset && !asset->isEmpty() ? asset : std::nullopt;
    if (wanted == asset_ && player_ && maxSize == maxSize_)
        return;
    maxSize_ = maxSize;
    if (wanted == asset_ && (player_ || failed_)) {
        if (natural_)
            applyNaturalSize(*natural_);
        else
            report();
        return;
    }
    asset_ = wanted;
    start();
}

QSizeF FtxStepMediaSlot::displaySize() const {
    if (!asset_)
        return {};
    if (failed_ || !display_)
        return {maxSize_.width(), 140};
    return *display_;
}

QSize FtxStepMediaSlot::sizeHint() const { return displaySize().toSize(); }

void FtxStepMediaSlot::stop() {
    player_.reset();
    delete ring_;
    ring_ = nullptr;
    frame_ = QImage();
    failed_ = false;
    ready_ = false;
    natural_.reset();
    display_.reset();
}

void FtxStepMediaSlot::start() {
    stop();
    if (!asset_) {
        report();
        update();
        return;
    }
    QString error;
    const std::optional<QString> copy = FtxAssets::prepareVideoCopy(*asset_, &error);
    if (!copy) {
        fail(error);
        return;
    }
    std::unique_ptr<FtxVideoPlayer> player = FtxVideoPlayer::create(&error);
    if (!player) {
        fail(error);
        return;
    }
    connect(player.get(), &FtxVideoPlayer::videoSizeKnown, this, &FtxStepMediaSlot::applyNaturalSize);
    connect(player.get(), &FtxVideoPlayer::frameReady, this, [this](const QImage &frame) {
        frame_ = frame;
        if (!ready_ && display_) {
            ready_ = true;
            delete ring_;
            ring_ = nullptr;
        }
        update();
    });
    if (!player->open(*copy, &error)) {
        fail(error);
        return;
    }
    player_ = std::move(player);
    ring_ = new ProgressRing(24, 2, AppTheme::current().scheme.primary, 1000, this);
    ring_->show();
    report();
    update();
}

void FtxStepMediaSlot::fail(const QString &error) {
    // The tour goes on without the video; the reason goes to the diagnostic output only.
    printLine(QStringLiteral("FTX video failed to load (") + asset_.value_or(QString()) + QStringLiteral("): ") +
              error);
    player_.reset();
    failed_ = true;
    report();
    update();
}

void FtxStepMediaSlot::applyNaturalSize(QSize natural) {
    if (natural.width() <= 0 || natural.height() <= 0)
        return;
    natural_ = natural;
    const QSizeF fitted = FtxLayout::fitVideo(natural, maxSize_);
    if (display_ == fitted)
        return;
    display_ = fitted;
    if (player_)
        player_->setRenderSize(fitted.toSize());
    report();
    update();
}

void FtxStepMediaSlot::report() {
    // The card measures itself when told; the layout must already know the new size by then, or the card
    // keeps the old height and the video is squeezed into it.
    updateGeometry();
    const QSizeF size = displaySize();
    resize(size.toSize());
    if (ring_)
        ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
    if (reported_ == size)
        return;
    reported_ = size;
    emit displaySizeChanged(size);
}

void FtxStepMediaSlot::paintEvent(QPaintEvent *) {
    if (!asset_)
        return;
    const ColorScheme &scheme = AppTheme::current().scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 8, 8);
    const QColor lowContainer = scheme.dark ? scheme.surfaceVariant.darker(115) : scheme.surfaceVariant.lighter(104);
    // Frames show once the box has the video's proportions; until then the ring turns.
    if (ready_ && !failed_ && !frame_.isNull() && display_) {
        painter.setClipPath(rounded);
        painter.fillRect(rect(), Qt::black);
        // The box can lag a layout pass behind a new fitted size, and a frame rendered at the previous size
        // can still arrive; both are drawn in the video's proportions (the player letterboxes inside its
        // frame the same way), never stretched.
        const QSizeF shape = natural_ ? QSizeF(*natural_) : QSizeF(frame_.size());
        painter.drawImage(FtxLayout::letterbox(shape, QRectF(rect())), frame_,
                          FtxLayout::letterbox(shape, QRectF(frame_.rect())));
        return;
    }
    painter.setPen(QPen(withOpacity(scheme.outline, 0.35), 1));
    painter.setBrush(lowContainer);
    painter.drawPath(rounded);
    if (!failed_)
        return; // the progress ring turns in the middle
    const QPixmap camera = MaterialIcons::pixmap(QStringLiteral("videocam"), 32, withOpacity(scheme.onSurface, 0.6));
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QString label = QStringLiteral("Demo video unavailable");
    const int textHeight = painter.fontMetrics().height();
    const int top = (height() - (32 + 6 + textHeight)) / 2;
    painter.drawPixmap((width() - 32) / 2, top, camera);
    painter.setPen(withOpacity(scheme.onSurface, 0.75));
    painter.drawText(QRect(0, top + 38, width(), textHeight), Qt::AlignHCenter, label);
}

} // namespace kto
