#pragma once

#include "canvas/flow_canvas_frame.h"

#include <QElapsedTimer>
#include <QHash>
#include <QWidget>
#include <optional>
#include <utility>

class QHelpEvent;
class QMimeData;
class QTimer;
class QVariantAnimation;

namespace kto {

class BuilderController;
class FlowCanvasHost;
struct CanvasPayload;

// The painted surface of the flow canvas. Its widget coordinates are canvas coordinates, moved right and
// down while a tile or a loop's frame would be drawn past the canvas's left or top edge. It keeps the
// state of the gesture under way and paints the controller's flow with it.
class FlowCanvasSurface : public QWidget {
public:
    FlowCanvasSurface(FlowCanvasHost &host, BuilderController &controller);

    // Content size and the status animation follow the flow.
    void sync();
    // Room kept right of the tasks, so that one can be scrolled out from under a panel over the canvas.
    void setReservedRight(int pixels);
    // Stored positions to and from the widget's own: the scene moves right and down while its drawing
    // would begin left of or above the canvas.
    QPointF scene(const QPointF &widgetPoint) const { return widgetPoint - origin_; }
    QPointF widgetPoint(const QPointF &scenePoint) const { return scenePoint + origin_; }
    // The canvas that tasks are placed in: the widget without the room the scene moved by.
    QSizeF sceneSize() const { return QSizeF(size()) - QSizeF(origin_.x(), origin_.y()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    enum class Gesture { none, tilePress, tileDrag, connectionDrag, marquee };

    // The surface (flow_canvas_surface.cpp).
    FlowCanvasFrame frame() const;
    void showTooltip(const QHelpEvent &help);
    void syncDragFeedback();
    void autoScrollTo(const QPointF &p);
    QPointF sceneOverhang() const;

    // Tiles, connections and the marquee under the pointer (flow_canvas_surface_pointer.cpp).
    void beginTileDrag();
    void dragTiles(const QPointF &p);
    void endTileDrag();
    void glideTask(const QString &taskId, const QPointF &target);
    void dragConnection(const QPointF &p);
    void endConnectionDrag(const QPointF &p);
    void cancelConnectionDrag();
    void endMarquee(const QPointF &p);

    // Context menus and the loops' header strips (flow_canvas_surface_menus.cpp).
    void openContextMenu(const QPointF &p, const QPoint &globalPos);
    std::optional<std::pair<FlowGroupConfig, QRectF>> groupHeaderAt(const QPointF &p) const;
    bool pressGroupHeader(const QPointF &p);

    // Ribbon and sidebar entries dropped on the canvas (flow_canvas_surface_drops.cpp).
    std::optional<CanvasPayload> acceptedPayload(const QMimeData *mime) const;
    void dropEntry(const CanvasPayload &payload, const QPointF &p);
    void placeFlow(const CanvasPayload &payload, const QPointF &q);
    void placeVisualization(const CanvasPayload &payload, const QPointF &q);
    void clearDragState();

    FlowCanvasHost &host_;
    BuilderController &controller_;
    QElapsedTimer clock_;
    QTimer *animation_;
    QVariantAnimation *pulse_;
    Gesture gesture_ = Gesture::none;
    QPointF pressPos_;
    QString pressTaskId_;
    std::optional<QPointF> grabOffset_;
    QHash<QString, QPointF> startPositions_;
    QString dragSourceId_;
    QPointF dragStart_;
    std::optional<QPointF> dragEnd_;
    QString dragTargetId_;
    QPointF marqueeStart_;
    std::optional<QPointF> marqueeEnd_;
    bool suppressNextTap_ = false;
    std::optional<QPointF> pointer_;
    QString hoverTaskId_;
    std::optional<QPointF> entryHover_;
    QPointF origin_; // where the scene's (0, 0) lies in the widget
    int reservedRight_ = 0;
};

} // namespace kto
