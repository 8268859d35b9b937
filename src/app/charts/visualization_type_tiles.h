#pragma once

#include "visualization/visualization_config.h"

#include <QList>
#include <QWidget>

class QToolButton;

namespace kto {

// The visualization editor's row of chart type tiles, one checked: bar, column, line, area, pie and scatter,
// each with its icon in the accent colour once chosen.
class VisualizationTypeTiles : public QWidget {
    Q_OBJECT
public:
    explicit VisualizationTypeTiles(QWidget *parent = nullptr);

    // Checks the tile of `type`.
    void showChosen(VisualizationChartType type);
    // Redraws the icons in the current theme's colours.
    void recolour();

signals:
    void chosen(VisualizationChartType type);

private:
    QList<QToolButton *> tiles_;
};

} // namespace kto
