#pragma once

#include "model/task/acl_field.h"
#include "visualization/visualization_config.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace kto {

class VisualizationFieldMapping;

// The visualization editor's settings of the category charts (bar, column, line, area and pie): the
// category, series, value and compare fields, the aggregation, the line style and the display options.
class VisualizationCategoryPane : public QWidget {
    Q_OBJECT
public:
    VisualizationCategoryPane(VisualizationFieldMapping &mapping, QWidget *parent = nullptr);

    // The value field's drop-down, whose choice the compare drop-down leaves out.
    QComboBox *valueField() const { return value_; }
    void setNoNumericFields(bool none);
    // Sets the controls from the definition.
    void syncFrom(const VisualizationConfig &config);
    // Reads the controls into the definition.
    void readInto(VisualizationConfig &config) const;
    // The rows and labels the chart type offers.
    void updateFor(const VisualizationConfig &config, const QList<AclField> &fields);

signals:
    // A control changed; `requery` when the change alters the query, `syncTitle` when a title made from the
    // fields follows it.
    void changed(bool requery, bool syncTitle);

private:
    void showLineStyleHelp();

    VisualizationFieldMapping &mapping_;
    QLabel *categoryLabel_ = nullptr;
    QComboBox *category_ = nullptr;
    QWidget *seriesRow_ = nullptr;
    QComboBox *series_ = nullptr;
    QLabel *valueLabel_ = nullptr;
    QComboBox *value_ = nullptr;
    QWidget *compareRow_ = nullptr;
    QComboBox *compare_ = nullptr;
    QLabel *noNumeric_ = nullptr;
    QComboBox *aggregation_ = nullptr;
    QWidget *lineStyleRow_ = nullptr;
    QComboBox *lineStyle_ = nullptr;
    QCheckBox *donut_ = nullptr;
    QCheckBox *showPercentage_ = nullptr;
    QCheckBox *showValue_ = nullptr;
    QCheckBox *showLegend_ = nullptr;
    QCheckBox *excludeBlank_ = nullptr;
    QCheckBox *sortDescending_ = nullptr;
};

} // namespace kto
