#pragma once

#include "builder/task_ribbon.h"
#include "builder/task_ribbon_layout.h"

#include <QScrollArea>
#include <optional>
#include <utility>

namespace kto {

class RibbonTaskTile;

// The horizontal strip of task tiles above the canvas; dragging a tile carries its palette entry.
class TaskRibbonWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit TaskRibbonWidget(QWidget *parent = nullptr);
    // Builds the tiles anew when the mode or view differs from the one shown (and on a theme change).
    void rebuild(AppMode mode, UiViewMode view);
    const QList<RibbonTile> &tiles() const { return tiles_; }
    // How the tiles were fitted into the strip's width at the last resize.
    TaskRibbonFit fit() const { return fit_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void arrange();
    TaskRibbonLayout layoutFor(int width) const;

    QWidget *strip_;
    QList<RibbonTile> tiles_;
    QList<RibbonTaskTile *> tileWidgets_;
    TaskRibbonFit fit_ = TaskRibbonFit::oneRow;
    std::optional<std::pair<AppMode, UiViewMode>> shown_;
};

} // namespace kto
