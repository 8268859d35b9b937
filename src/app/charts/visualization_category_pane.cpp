/*
 * Builds the settings of the category charts and carries their values to and from the
 * VisualizationConfig. The four field drop-downs come from the shared VisualizationFieldMapping,
 * which stores their choices; syncFrom and readInto handle the remaining controls. Those controls
 * report through changed(), whose two flags say whether the query has to run again and whether a
 * title made from the fields should follow. The signal also fires when code sets a control, so the
 * owner has to ignore it while it calls syncFrom. updateFor fits the visible rows and their
 * wording to the chart type without changing a value.
 */
#include "charts/visualization_category_pane.h"

#include "charts/visualization_editor_widgets.h"
#include "charts/visualization_field_mapping.h"
#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

VisualizationCategoryPane::VisualizationCategoryPane(VisualizationFieldMapping &mapping, QWidget *parent)
    : QWidget(parent), mapping_(mapping) {
    // currentIndexChanged reports changes made by code as well as by the user; adding the first
    // entries to an empty drop-down already moves its index from -1 to 0.
    auto combo = [this](QWidget *parent, bool requery = true, bool syncTitle = false) {
        auto *c = new QComboBox(parent);
        connect(c, &QComboBox::currentIndexChanged, this,
                [this, requery, syncTitle] { emit changed(requery, syncTitle); });
        return c;
    };
    // A check box passes false for the title flag, as none of these options has a part in a title
    // made from the fields.
    auto check = [this](const QString &text, QWidget *parent, bool requery) {
        auto *c = new QCheckBox(text, parent);
        connect(c, &QCheckBox::toggled, this, [this, requery] { emit changed(requery, false); });
        return c;
    };

    auto *cat = new QVBoxLayout(this);
    cat->setContentsMargins(0, 0, 0, 0);
    category_ = mapping_.addField(this, &VisualizationConfig::categoryField, false, false, true);
    // The row hands its label back through the last argument, so that updateFor can reword it for
    // the chart type.
    cat->addWidget(mapping_.addRow(QStringLiteral("Category *"), category_, {}, this, &categoryLabel_));
    series_ = mapping_.addField(this, &VisualizationConfig::groupField, false, true, false);
    seriesRow_ = mapping_.addRow(
        QStringLiteral("Series (optional)"), series_,
        QStringLiteral("One line per distinct value (e.g. customer). Leave blank for a single line."), this);
    cat->addWidget(seriesRow_);
    value_ = mapping_.addField(this, &VisualizationConfig::valueField, true, false, true);
    cat->addWidget(mapping_.addRow(QStringLiteral("Value *"), value_, {}, this, &valueLabel_));
    compare_ = mapping_.addField(this, &VisualizationConfig::secondaryValueField, true, true, false);
    // Keeps the measure chosen as value out of the compare list; the editor refills the lists when
    // the value field changes so that this stays true.
    mapping_.leaveOutValueField(compare_);
    compareRow_ = mapping_.addRow(
        QStringLiteral("Compare field (optional)"), compare_,
        QStringLiteral("Second numeric measure on the same chart (e.g. credit limit). Drawn as a red dashed line."),
        this);
    cat->addWidget(compareRow_);
    noNumeric_ = new QLabel(QStringLiteral("No numeric fields found in this table."), this);
    noNumeric_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    cat->addWidget(noNumeric_);
    // Another aggregation changes both the query's result and the title made from the fields, so
    // both flags are set.
    aggregation_ = combo(this, true, true);
    // The entries must stand in the order of VisualizationAggregation, since syncFrom and readInto
    // cast between index and enumerator: choosing "Count", index 1, stores the enumerator with
    // value 1.
    aggregation_->addItems({"Sum", "Count", "Average", "Minimum", "Maximum"});
    cat->addWidget(visualizationRow(QStringLiteral("Aggregation *"), aggregation_, {}, this));
    // The style affects the drawing alone, so no new query is asked for. Its entries are tied to
    // the order of VisualizationLineStyle in the same way.
    lineStyle_ = combo(this, false);
    lineStyle_->addItems({"Straight", "Smooth", "Stepped"});
    auto *lineStyleLine = new QWidget(this);
    auto *lineStyleLayout = new QHBoxLayout(lineStyleLine);
    lineStyleLayout->setContentsMargins(0, 0, 0, 0);
    lineStyleLayout->addWidget(lineStyle_, 1);
    auto *lineStyleHelp = new QToolButton(lineStyleLine);
    lineStyleHelp->setObjectName(QStringLiteral("lineStyleHelp"));
    lineStyleHelp->setText(QStringLiteral("?"));
    lineStyleHelp->setToolTip(QStringLiteral("About Line Style"));
    connect(lineStyleHelp, &QToolButton::clicked, this, &VisualizationCategoryPane::showLineStyleHelp);
    lineStyleLayout->addWidget(lineStyleHelp);
    lineStyleRow_ = visualizationRow(QStringLiteral("Line Style"), lineStyleLine, {}, this);
    cat->addWidget(lineStyleRow_);
    donut_ = check(QStringLiteral("Donut (hide the middle)"), this, false);
    donut_->setToolTip(QStringLiteral("Same pie chart with a hollow center."));
    cat->addWidget(donut_);
    cat->addWidget(visualizationHeading(QStringLiteral("Display options"), this));
    showPercentage_ = check(QStringLiteral("Show percentage on chart"), this, false);
    showValue_ = check(QStringLiteral("Show values"), this, false);
    showLegend_ = check(QStringLiteral("Show legend"), this, false);
    // These last two decide which rows come back and in what order, so they ask for a new query;
    // the three display options before them just redraw the rows at hand.
    excludeBlank_ = check(QStringLiteral("Exclude NULL or blank categories"), this, true);
    sortDescending_ = check(QStringLiteral("Sort by value, high to low"), this, true);
    for (QCheckBox *box : {showPercentage_, showValue_, showLegend_, excludeBlank_, sortDescending_})
        cat->addWidget(box);
}

void VisualizationCategoryPane::setNoNumericFields(bool none) { noNumeric_->setVisible(none); }

void VisualizationCategoryPane::showLineStyleHelp() {
    QMessageBox box(
        QMessageBox::NoIcon, QStringLiteral("Line Style"),
        QStringLiteral("Straight: Draws a direct line between each data point.\n\n"
                       "Smooth: Draws a curved line between data points for a softer appearance.\n\n"
                       "Stepped: Keeps each value constant until the next data point is reached, then changes "
                       "vertically. This is ideal for account balances, inventory levels, headcount, and other "
                       "point-in-time values where the value remains unchanged until an event occurs."),
        QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

// Leaves the field drop-downs alone: they are filled and selected by the mapping. A control whose
// value differs from the definition emits changed() here.
void VisualizationCategoryPane::syncFrom(const VisualizationConfig &config) {
    aggregation_->setCurrentIndex(int(config.aggregation));
    lineStyle_->setCurrentIndex(int(config.lineStyle));
    donut_->setChecked(config.donutHole);
    showPercentage_->setChecked(config.showPercentage);
    showValue_->setChecked(config.showValue);
    showLegend_->setChecked(config.showLegend);
    excludeBlank_->setChecked(config.excludeBlankCategories);
    sortDescending_->setChecked(config.sortDescending);
}

// The chart type must already be set in `c`, because it decides whether the line style is read. A
// bar chart thus keeps the style its definition had, ready for a switch back to a line.
void VisualizationCategoryPane::readInto(VisualizationConfig &c) const {
    const bool lineOrArea = c.chartType == VisualizationChartType::line || c.chartType == VisualizationChartType::area;
    if (lineOrArea)
        c.lineStyle = VisualizationLineStyle(std::max(lineStyle_->currentIndex(), 0));
    // A drop-down without a selection has index -1; it is read as 0, "Sum", rather than cast to a
    // value outside the enumeration.
    c.aggregation = VisualizationAggregation(std::max(aggregation_->currentIndex(), 0));
    c.donutHole = donut_->isChecked();
    c.showPercentage = showPercentage_->isChecked();
    c.showValue = showValue_->isChecked();
    c.showLegend = showLegend_->isChecked();
    c.excludeBlankCategories = excludeBlank_->isChecked();
    c.sortDescending = sortDescending_->isChecked();
}

// Hidden controls keep their state and readInto still reads the check boxes among them, so a donut
// setting survives a visit to the column chart.
void VisualizationCategoryPane::updateFor(const VisualizationConfig &config, const QList<AclField> &fields) {
    const VisualizationChartType type = config.chartType;
    const bool lineOrArea = type == VisualizationChartType::line || type == VisualizationChartType::area;
    const bool pie = type == VisualizationChartType::pie;
    seriesRow_->setVisible(lineOrArea);
    compareRow_->setVisible(lineOrArea);
    lineStyleRow_->setVisible(lineOrArea);
    donut_->setVisible(pie);
    showPercentage_->setVisible(pie);
    // One check box serves every type here; a pie has a percentage option next to it, so its
    // wording tells the two apart.
    showValue_->setText(pie ? QStringLiteral("Show value on chart") : QStringLiteral("Show values"));
    categoryLabel_->setText(pie          ? QStringLiteral("Category (slices) *")
                            : lineOrArea ? QStringLiteral("Category (X-axis) *")
                                         : QStringLiteral("Category *"));
    valueLabel_->setText(lineOrArea ? QStringLiteral("Value (Y-axis) *") : QStringLiteral("Value *"));
    mapping_.setHelp(category_, pie ? QStringLiteral("Select the dimension that defines the slices of the pie.")
                                : lineOrArea ? QStringLiteral("Select the dimension for the X-axis (e.g. date).")
                                             : QStringLiteral("Select the dimension for the category axis."));
    mapping_.setHelp(value_, lineOrArea ? QStringLiteral("Select the numeric measure for the Y-axis.")
                                        : QStringLiteral("Select the numeric measure to aggregate for each category."));
    // Comes after the setHelp calls, since this step decides from the fields and the definition
    // whether the help just set is shown.
    for (QComboBox *combo : {category_, value_})
        mapping_.showHelpUnlessMissing(combo, fields, config);
}

} // namespace kto
