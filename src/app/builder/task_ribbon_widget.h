#pragma once

#include "builder/task_ribbon.h"

#include <QScrollArea>
#include <optional>
#include <utility>

class QHBoxLayout;

namespace kto {

// The horizontal strip of task tiles above the canvas; dragging a tile carries its palette entry.
class TaskRibbonWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit TaskRibbonWidget(QWidget *parent = nullptr);
    // Builds the tiles anew when the mode or view differs from the one shown (and on a theme change).
    void rebuild(AppMode mode, UiViewMode view);
    const QList<RibbonTile> &tiles() const { return tiles_; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void build();

    QHBoxLayout *row_;
    QList<RibbonTile> tiles_;
    std::optional<std::pair<AppMode, UiViewMode>> shown_;
};

} // namespace kto
