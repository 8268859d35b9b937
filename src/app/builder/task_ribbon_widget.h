#pragma once

#include "builder/task_ribbon.h"

#include <QScrollArea>

class QHBoxLayout;

namespace kto {

// The horizontal strip of task tiles above the canvas; dragging a tile carries its palette entry.
class TaskRibbonWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit TaskRibbonWidget(QWidget *parent = nullptr);
    void rebuild(AppMode mode, UiViewMode view);
    const QList<RibbonTile> &tiles() const { return tiles_; }

private:
    QHBoxLayout *row_;
    QList<RibbonTile> tiles_;
};

} // namespace kto
