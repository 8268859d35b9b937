#pragma once

// What the user sees of the guided tour over the builder page: the page dimmed except for a window
// around the control the step points at, and the step card with its video, text and buttons, which can
// be dragged by its header. Both follow the tour's changes and the target's moves.

#include <QFrame>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTimer;

namespace kto {

class FtxController;
class FtxStepMediaSlot;
enum class FtxStepId;

class FtxDimLayer : public QWidget {
    Q_OBJECT
public:
    explicit FtxDimLayer(QWidget *parent);
    // Repaints only when the window moves.
    void setTarget(const std::optional<QRect> &target);
    const std::optional<QRect> &target() const { return target_; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QRect> target_;
};

class FtxStepPanel : public QFrame {
    Q_OBJECT
public:
    FtxStepPanel(FtxController &tour, QWidget *parent);
    // Lays the card out for the page's size: its width from the video, its place clamped into the page.
    void place();
    void refresh();
    // Forgets the stored place, so the card starts centred when the tour shows it again.
    void forgetPosition() { stored_.reset(); }
    FtxStepMediaSlot *media() const { return media_; }

private:
    FtxController &tour_;
    QLabel *title_ = nullptr;
    QLabel *number_ = nullptr;
    QLabel *text_ = nullptr;
    FtxStepMediaSlot *media_ = nullptr;
    QPushButton *back_ = nullptr, *cancel_ = nullptr, *skip_ = nullptr, *next_ = nullptr;
    std::optional<QPointF> stored_;
    QSizeF mediaSize_;
    std::optional<FtxStepId> lastStep_;
};

class FtxOverlay : public QObject {
    Q_OBJECT
public:
    // Lies over the page while the tour runs; the page stays usable below it.
    explicit FtxOverlay(QWidget *page);
    FtxDimLayer *dimLayer() const { return dim_; }
    FtxStepPanel *panel() const { return panel_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void followTarget();

    QWidget *page_;
    FtxDimLayer *dim_;
    FtxStepPanel *panel_;
    QTimer *follow_;
    bool completionScheduled_ = false;
};

} // namespace kto
