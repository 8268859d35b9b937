#pragma once

#include "visualization/chart_renderer.h"

#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;

namespace kto {

class VisualizationFieldMapping;
struct VisualizationEditorState;

// The visualization editor's settings of the scatter diagram: the axis, group, label and bubble size fields,
// the tooltip fields as chips, the point size and opacity, the display options, the axis titles, formats
// and ranges, and the trend line with its statistics.
class VisualizationScatterPane : public QWidget {
    Q_OBJECT
public:
    // The sliders, axis ranges and tooltip chips store what the user sets straight into `state`'s definition.
    VisualizationScatterPane(VisualizationEditorState &state, VisualizationFieldMapping &mapping,
                             QWidget *parent = nullptr);

    void setNoNumericFields(bool none);
    // Remakes the chips of the tooltip fields and the menu of the fields still to add.
    void rebuildTooltipChips();
    // Sets the controls from the definition.
    void syncFrom(const VisualizationConfig &config);
    // Reads the controls into the definition.
    void readInto(VisualizationConfig &config) const;
    // The rows and captions the point style and the stored sizes call for.
    void updateFor(const VisualizationConfig &config);
    // The line under the trend line options: the statistics of the previewed trend, if any.
    void showTrend(const std::optional<ScatterTrendStats> &trend);

signals:
    // A control changed; `requery` when the change alters the query, `syncTitle` when a title made from the
    // fields follows it.
    void changed(bool requery, bool syncTitle);

private:
    void updateAxisBound(QLineEdit *edit);

    VisualizationEditorState &state_;
    QComboBox *xAxis_ = nullptr;
    QComboBox *yAxis_ = nullptr;
    QLabel *scatterNoNumeric_ = nullptr;
    QComboBox *group_ = nullptr;
    QComboBox *pointLabel_ = nullptr;
    QComboBox *pointStyle_ = nullptr;
    QWidget *pointSizeRow_ = nullptr;
    QSlider *pointSize_ = nullptr;
    QLabel *pointSizeCaption_ = nullptr;
    QWidget *bubbleRow_ = nullptr;
    QComboBox *bubbleSize_ = nullptr;
    QSlider *bubbleMin_ = nullptr;
    QSlider *bubbleMax_ = nullptr;
    QLabel *bubbleMinCaption_ = nullptr;
    QLabel *bubbleMaxCaption_ = nullptr;
    QWidget *tooltipChips_ = nullptr;
    QSlider *opacity_ = nullptr;
    QLabel *opacityCaption_ = nullptr;
    QCheckBox *gridlines_ = nullptr;
    QCheckBox *scatterLegend_ = nullptr;
    QCheckBox *pointLabels_ = nullptr;
    QCheckBox *zeroBaseline_ = nullptr;
    QLineEdit *xTitle_ = nullptr;
    QLineEdit *yTitle_ = nullptr;
    QComboBox *xFormat_ = nullptr;
    QComboBox *yFormat_ = nullptr;
    QLineEdit *xMin_ = nullptr, *xMax_ = nullptr, *yMin_ = nullptr, *yMax_ = nullptr;
    QComboBox *trendLine_ = nullptr;
    QCheckBox *trendStats_ = nullptr;
    QLabel *trendLineText_ = nullptr;
};

} // namespace kto
