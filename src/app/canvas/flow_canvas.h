#pragma once

#include "canvas/flow_canvas_host.h"

#include <QPointer>
#include <QScrollArea>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace kto {

class BuilderController;
class FlowCanvasSurface;
class FlowTaskPicker;
struct PaletteEntry;

// The flow canvas: one painted surface in a scroll area, drawing the controller's flow. Tiles are drawn,
// not child widgets, so a large flow stays cheap. Gestures: click a tile to open its editor, Shift+click
// to select, drag tiles (the selection moves together), drag from an output point to connect or, on empty
// space, to pick a new connected task; click a connection for its details; drag on the background for a
// marquee; Delete removes the selection; ribbon and sidebar entries are dropped onto it.
class FlowCanvas : public QScrollArea, private FlowCanvasHost {
    Q_OBJECT
public:
    explicit FlowCanvas(BuilderController &controller, QWidget *parent = nullptr);
    ~FlowCanvas() override;

    // The painted surface.
    QWidget *surface() const;
    // Where a point of the canvas (a task's position) lies on the surface: the same point, moved right
    // and down while a tile or a loop's frame near the canvas's edge would be drawn past it.
    QPointF surfacePoint(const QPointF &canvasPoint) const;
    // Room kept right of the tasks (for a panel floating over the canvas's right side); 0 for none.
    void setReservedRight(int pixels);
    // The connection task picker while it is open.
    FlowTaskPicker *picker() const;
    // Reads the controller again (after flow, status or selection changes).
    void refresh();
    // Edit > Auto Layout: the tasks glide to their computed places in 800 ms, one undo step at the end.
    // A start while they glide is ignored.
    void startAutoLayout();
    // The context menu of a task, as a right click on its tile opens it.
    void showTaskContextMenu(const QString &taskId, const QPoint &globalPos) override;

signals:
    void taskEditorRequested(const QString &taskId);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollArea &scrollArea() override { return *this; }
    std::optional<PendingConnection> pendingConnection() const override;
    void openPicker(const QString &sourceId, const QPointF &releasePoint) override;
    void closePicker() override;
    void completePicker(const PaletteEntry &entry);
    void requestEditor(const QString &taskId) override;
    void requestEditorSoon(const QString &taskId) override;
    void showConnectionHint(const QString &text) override;
    void placeConnectionHint();
    void showNotice(const QString &text, const QColor &color) override;

    BuilderController &controller_;
    FlowCanvasSurface *surface_;
    QPointer<FlowTaskPicker> picker_;
    QString pendingSourceId_;
    std::optional<QPointF> pendingTaskPosition_;
    QPointer<QVariantAnimation> layoutAnimation_;
    QLabel *connectionHint_ = nullptr;
};

} // namespace kto
