/*
 * Shows a list of task tiles in a strip that scrolls sideways and lets each be dragged out as a
 * canvas entry. A call to rebuild stores the mode and view and fetches the tiles, build turns them
 * into child widgets, and arrange gives these the sizes and places that layoutFor works out for a
 * width. The height queries go through the same layoutFor, so the space asked for agrees with the
 * placement. A tile paints itself and starts a drag with its payload as JSON.
 */
#include "builder/task_ribbon_widget.h"

#include "canvas/canvas_payload.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/grabbing_cursor.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QDrag>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <utility>

namespace kto {

namespace {

// Painting and measuring both use this font, so the widths given to the layout include the weight
// and letter spacing the labels are drawn with.
QFont tileLabelFont(QFont font, int pixelSize) {
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    return font;
}

} // namespace

class RibbonTaskTile : public QWidget {
public:
    RibbonTaskTile(const RibbonTile &tile, QWidget *parent) : QWidget(parent), tile_(tile) {
        setObjectName(QStringLiteral("ribbonTile"));
        setProperty("taskName", tile.name);
        setToolTip(tile.tooltip);
        setAccessibleName(tile.name);
        setCursor(Qt::OpenHandCursor);
        setFont(tileLabelFont(font(), 10));
    }
    // The box and label size the strip's fit gives the tiles.
    void setDrawnSize(int iconBox, int labelPixelSize) {
        // Each arrange calls this for the tiles, so an unchanged size returns before it causes a
        // repaint.
        if (iconBox_ == iconBox && font().pixelSize() == labelPixelSize)
            return;
        iconBox_ = iconBox;
        setFont(tileLabelFont(font(), labelPixelSize));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (dragging_)
            painter.setOpacity(0.5);
        const QRectF box((width() - iconBox_) / 2.0, 2, iconBox_, iconBox_);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path, QColor::fromRgba(tile_.color));
        const int inset = iconBox_ / 6; // a 24 px icon in the full 36 px box
        painter.drawPixmap(
            box.toRect().adjusted(inset, inset, -inset, -inset),
            MaterialIcons::pixmap(tile_.icon.name, iconBox_ - 2 * inset, Qt::white, tile_.icon.mirrored));
        painter.setPen(withOpacity(ThemeHelper::getPrimaryTextColor(), 0.85));
        painter.setFont(font());
        // With a 36 px box and a 10 px font the label starts at y = 40 and is 12 px high, so the
        // tile needs 52 px to show it whole.
        painter.drawText(QRectF(0, box.bottom() + 2, width(), font().pixelSize() + 2), Qt::AlignHCenter | Qt::AlignTop,
                         tile_.label);
    }
    void mousePressEvent(QMouseEvent *event) override { pressAt_ = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override {
        // Movement is counted from the press as |dx| + |dy|: with a start distance of 10, a move
        // by 4 and 6 begins the drag, one by 4 and 5 does not.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *mime = new QMimeData;
        mime->setData(
            kCanvasEntryMimeType,
            QJsonDocument(QJsonObject::fromVariantMap(ribbonTilePayload(tile_))).toJson(QJsonDocument::Compact));
        mime->setText(tile_.name);
        // The drag takes ownership of the MIME data, and Qt deletes the drag object itself
        // afterwards.
        auto *drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(feedback());
        drag->setHotSpot(pressAt_);
        GrabbingCursor::applyTo(*drag, Qt::CopyAction);
        // Set before exec, which returns only when the drag has ended, so that paintEvent draws
        // the tile half transparent meanwhile.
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
        // Margin, icon, gap, text and right margin: a name 60 px wide gives 106 px, with the text
        // starting at 8 + 24 + 4 = 36.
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
    int iconBox_ = 36;
    QPoint pressAt_;
    bool dragging_ = false;
};

TaskRibbonWidget::TaskRibbonWidget(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("taskRibbon"));
    // The strip follows the viewport's size but not below its own minimum, which arrange sets to
    // make the scroll bar appear.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    strip_ = new QWidget;
    strip_->setObjectName(QStringLiteral("taskRibbonRow"));
    setWidget(strip_);
    viewport()->setAutoFillBackground(false);
    strip_->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("#taskRibbon,#taskRibbonRow{background:transparent;}"));
    // Calls build directly because rebuild returns early for an unchanged mode and view; before
    // the first rebuild there is nothing to renew.
    ThemeNotifier::follow(this, [this] {
        if (shown_)
            build();
    });
}

// The strip scrolls only sideways, so the wheel's usual turn moves it too: the tiles at the far end
// (Visualize among them) are reached without the scroll bar.
void TaskRibbonWidget::wheelEvent(QWheelEvent *event) {
    // With nothing to scroll, the event is left unaccepted so that a parent can handle the wheel.
    if (horizontalScrollBar()->maximum() == 0) {
        event->ignore();
        return;
    }
    QCoreApplication::sendEvent(horizontalScrollBar(), event);
}

void TaskRibbonWidget::rebuild(AppMode mode, UiViewMode view) {
    // An empty optional equals no pair, so the first call goes through to build.
    if (shown_ == std::pair(mode, view))
        return;
    shown_ = std::pair(mode, view);
    tiles_ = taskRibbonTiles(mode, view);
    build();
}

void TaskRibbonWidget::build() {
    // Later, not now: a rebuild may come while a tile's own drag is still running.
    for (RibbonTaskTile *tile : std::exchange(tileWidgets_, {})) {
        tile->hide();
        tile->setParent(nullptr);
        tile->deleteLater();
    }
    for (const RibbonTile &tile : tiles_) {
        auto *widget = new RibbonTaskTile(tile, strip_);
        // A child added to an already visible parent stays hidden until it is shown explicitly.
        widget->show();
        // Kept in the order of tiles_, since arrange matches widgets to rectangles by index.
        tileWidgets_.append(widget);
    }
    arrange();
    updateGeometry();
}

void TaskRibbonWidget::resizeEvent(QResizeEvent *event) {
    // Comes first because the base class uses the strip's minimum size to set its size and the
    // scroll bar's range.
    arrange();
    QScrollArea::resizeEvent(event);
}

TaskRibbonLayout TaskRibbonWidget::layoutFor(int width) const {
    const auto measure = [this](const QString &label, int pixelSize) {
        return QFontMetrics(tileLabelFont(font(), pixelSize)).horizontalAdvance(label);
    };
    return layoutTaskRibbon(tiles_, measure, width);
}

// As high as the tiles' rows, plus the scroll bar's band only when the strip scrolls, so that the bar never
// covers a label. The frame asks before it places the strip, so the rows and the canvas below them are
// right in the same pass.
int TaskRibbonWidget::heightForWidth(int width) const {
    const TaskRibbonLayout layout = layoutFor(width);
    return layout.size.height() + (layout.size.width() > width ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
}

QSize TaskRibbonWidget::sizeHint() const {
    // A practically unlimited width yields the width the tiles take when nothing forces them to
    // shrink or wrap.
    const int width = layoutFor(QWIDGETSIZE_MAX).size.width();
    return {width, heightForWidth(width)};
}

// The zero width lets the window become narrower than the tiles, which then scroll.
QSize TaskRibbonWidget::minimumSizeHint() const { return {0, heightForWidth(this->width())}; }

// The tiles for the width the strip has now, on one or two rows.
void TaskRibbonWidget::arrange() {
    const TaskRibbonLayout layout = layoutFor(width());
    fit_ = layout.fit;
    for (qsizetype i = 0; i < tileWidgets_.size() && i < layout.tiles.size(); ++i) {
        tileWidgets_[i]->setDrawnSize(layout.iconBox, layout.labelPixelSize);
        tileWidgets_[i]->setGeometry(layout.tiles[i]);
    }
    // When the tiles fit, a minimum width of 0 lets the strip shrink with the viewport; 900 px of
    // tiles in 800 px hold it at 900.
    const bool scrolls = layout.size.width() > width();
    strip_->setMinimumSize(scrolls ? layout.size.width() : 0, layout.size.height());
}

} // namespace kto
