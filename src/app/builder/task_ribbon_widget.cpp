#include "builder/task_ribbon_widget.h"

#include "canvas/canvas_payload.h"
#include "widgets/rebuilt_layout.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/grabbing_cursor.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace kto {

namespace {

class RibbonTaskTile : public QWidget {
public:
    explicit RibbonTaskTile(const RibbonTile &tile) : tile_(tile) {
        setObjectName(QStringLiteral("ribbonTile"));
        setProperty("taskName", tile.name);
        setToolTip(tile.tooltip);
        setAccessibleName(tile.name);
        setCursor(Qt::OpenHandCursor);
        QFont font = this->font();
        font.setPixelSize(10);
        font.setWeight(QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
        setFont(font);
        setFixedSize(qMax(40, QFontMetrics(font).horizontalAdvance(tile.label) + 4), 52);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (dragging_)
            painter.setOpacity(0.5);
        const QRectF box((width() - 36) / 2.0, 2, 36, 36);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path, QColor::fromRgba(tile_.color));
        painter.drawPixmap(box.toRect().adjusted(6, 6, -6, -6),
                           MaterialIcons::pixmap(tile_.icon.name, 24, Qt::white, tile_.icon.mirrored));
        painter.setPen(withOpacity(ThemeHelper::getPrimaryTextColor(), 0.85));
        painter.setFont(font());
        painter.drawText(QRectF(0, box.bottom() + 2, width(), 12), Qt::AlignHCenter | Qt::AlignTop, tile_.label);
    }
    void mousePressEvent(QMouseEvent *event) override { pressAt_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *mime = new QMimeData;
        mime->setData(
            kCanvasEntryMimeType,
            QJsonDocument(QJsonObject::fromVariantMap(ribbonTilePayload(tile_))).toJson(QJsonDocument::Compact));
        mime->setText(tile_.name);
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(feedback());
        drag->setHotSpot(pressAt_);
        GrabbingCursor::applyTo(*drag, Qt::CopyAction);
        dragging_ = true;
        update();
        drag->exec(Qt::CopyAction);
        dragging_ = false;
        update();
    }

private:
    QPixmap feedback() const {
        QFont font = this->font();
        font.setPixelSize(12);
        font.setBold(true);
        const int w = 8 + 24 + 4 + QFontMetrics(font).horizontalAdvance(tile_.name) + 10;
        QPixmap pixmap(w, 36);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(pixmap.rect(), 6, 6);
        painter.fillPath(path, withOpacity(QColor::fromRgba(tile_.color), 0.9));
        painter.drawPixmap(8, 6, MaterialIcons::pixmap(tile_.icon.name, 24, Qt::white));
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(QRect(36, 0, w - 36, 36), Qt::AlignVCenter | Qt::AlignLeft, tile_.name);
        return pixmap;
    }

    RibbonTile tile_;
    QPoint pressAt_;
    bool dragging_ = false;
};

} // namespace

TaskRibbonWidget::TaskRibbonWidget(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("taskRibbon"));
    // The tiles, plus the scroll bar's band so that it never covers the labels.
    setFixedHeight(58 + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *inner = new QWidget;
    inner->setObjectName(QStringLiteral("taskRibbonRow"));
    row_ = new QHBoxLayout(inner);
    row_->setContentsMargins(8, 2, 8, 2);
    row_->setSpacing(8);
    setWidget(inner);
    viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("#taskRibbon,#taskRibbonRow{background:transparent;}"));
    ThemeNotifier::follow(this, [this] {
        if (shown_)
            build();
    });
}

// The strip scrolls only sideways, so the wheel's usual turn moves it too: the tiles at the far end
// (Visualize among them) are reached without the scroll bar.
void TaskRibbonWidget::wheelEvent(QWheelEvent *event) {
    if (horizontalScrollBar()->maximum() == 0) {
        event->ignore();
        return;
    }
    QCoreApplication::sendEvent(horizontalScrollBar(), event);
}

void TaskRibbonWidget::rebuild(AppMode mode, UiViewMode view) {
    if (shown_ == std::pair(mode, view))
        return;
    shown_ = std::pair(mode, view);
    tiles_ = taskRibbonTiles(mode, view);
    build();
}

void TaskRibbonWidget::build() {
    clearRebuiltLayout(row_);
    for (const RibbonTile &tile : tiles_) {
        row_->addWidget(new RibbonTaskTile(tile));
        if (tile.gapAfter)
            row_->addSpacing(12);
    }
    row_->addStretch(1);
}

} // namespace kto
