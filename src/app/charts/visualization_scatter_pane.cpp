/*
 * Builds the scatter diagram's settings form and carries values between its controls and the
 * shared chart definition in state_. Sliders, axis bounds and tooltip chips write to state_.config
 * as they are edited, while the display combos, check boxes and axis titles wait for readInto() to
 * collect them. syncFrom() goes the other way, and the slider handlers ignore the signals it
 * causes only while state_.syncing is set, so the caller has to set that flag first. Edits are
 * reported through changed(), which separates those that need a new query from those a redraw can
 * satisfy. updateFor() fits the visible rows and the captions to the stored values.
 */
#include "charts/visualization_scatter_pane.h"

#include "charts/visualization_editor_state.h"
#include "charts/visualization_editor_widgets.h"
#include "charts/visualization_field_mapping.h"
#include "theme/theme_helper.h"
#include "visualization/visualization_editor_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

namespace kto {

namespace {

// Gives a stored axis bound as text, or an empty string for an automatic one, which leaves the
// placeholder showing. For example 5 reads "5.0", 2.5 stays "2.5" and 1e20 stays "1e+20".
QString boundText(const std::optional<double> &value) {
    if (!value)
        return {};
    // Seventeen significant digits are enough for any double to survive the trip to text and back
    // unchanged.
    QString text = QString::number(*value, 'g', 17);
    // An exponent already marks the text as a floating point number, and appending ".0" after it
    // would make it unreadable as one.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// Lays out the form from top to bottom and wires each control as it is made. The boxes that choose
// a field come from `mapping`, each tied to its member of the definition by a member pointer, so
// no handler is connected to them here. The other controls get theirs from the local helpers or
// from the connections below.
VisualizationScatterPane::VisualizationScatterPane(VisualizationEditorState &state, VisualizationFieldMapping &mapping,
                                                   QWidget *parent)
    : QWidget(parent), state_(state) {
    // Boxes made here report every index change, including those syncFrom() makes, because they do
    // not look at state_.syncing. The first addItems() also moves the index from -1 to 0, but
    // nothing can be connected to changed() while the constructor is still running.
    auto combo = [this](QWidget *parent) {
        auto *c = new QComboBox(parent);
        connect(c, &QComboBox::currentIndexChanged, this, [this] { emit changed(true, false); });
        return c;
    };
    // `requery` is fixed when the box is made: it tells whether toggling it alters the query or
    // only the drawing. Like the combos, these boxes also report the changes syncFrom() makes.
    auto check = [this](const QString &text, QWidget *parent, bool requery) {
        auto *c = new QCheckBox(text, parent);
        connect(c, &QCheckBox::toggled, this, [this, requery] { emit changed(requery, false); });
        return c;
    };

    auto *sc = new QVBoxLayout(this);
    sc->setContentsMargins(0, 0, 0, 0);
    xAxis_ = mapping.addField(this, &VisualizationConfig::xAxisField, true, false, true);
    sc->addWidget(mapping.addRow(QStringLiteral("X-Axis *"), xAxis_,
                                 QStringLiteral("Select a numeric field for the X-axis."), this));
    yAxis_ = mapping.addField(this, &VisualizationConfig::yAxisField, true, false, true);
    sc->addWidget(mapping.addRow(QStringLiteral("Y-Axis *"), yAxis_,
                                 QStringLiteral("Select a numeric field for the Y-axis."), this));
    scatterNoNumeric_ = new QLabel(QStringLiteral("No numeric fields found in this table."), this);
    scatterNoNumeric_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    sc->addWidget(scatterNoNumeric_);
    group_ = mapping.addField(this, &VisualizationConfig::groupField, false, true, false);
    sc->addWidget(mapping.addRow(QStringLiteral("Group / Colour By"), group_,
                                 QStringLiteral("Optional categorical field for point colours."), this));
    pointLabel_ = mapping.addField(this, &VisualizationConfig::pointLabelField, false, true, false);
    sc->addWidget(mapping.addRow(QStringLiteral("Point Label"), pointLabel_,
                                 QStringLiteral("Optional field that identifies each point."), this));
    sc->addWidget(visualizationHeading(QStringLiteral("Tooltip fields"), this));
    sc->addWidget(visualizationHint(QStringLiteral("Additional fields shown when hovering a point."), this));
    // An empty holder for now: rebuildTooltipChips() fills it, and has to be called once before
    // any chip or the add button appears.
    tooltipChips_ = new QWidget(this);
    tooltipChips_->setObjectName(QStringLiteral("tooltipChips"));
    // A layout constructed with a widget as its parent installs itself there, which is why the
    // next line and rebuildTooltipChips() can reach it through layout().
    new QGridLayout(tooltipChips_);
    tooltipChips_->layout()->setContentsMargins(0, 2, 0, 6);
    sc->addWidget(tooltipChips_);
    sc->addWidget(visualizationHeading(QStringLiteral("Point & display"), this));
    pointStyle_ = combo(this);
    // readInto() and syncFrom() cast between the index and ScatterPointStyle, so the entries have
    // to stay in the order of the enum's values.
    pointStyle_->addItems({"Fixed Size (Scatter Diagram)", "Size by Field (Bubble Chart)"});
    sc->addWidget(visualizationRow(QStringLiteral("Point Style"), pointStyle_,
                                   QStringLiteral("Fixed Size for a classic scatter; Size by Field for bubbles."),
                                   this));
    const auto plain = [](int value) { return QString::number(value); };
    // `label` turns a slider step into the text shown during a drag. It is copied into the
    // connection, so it outlives this constructor.
    auto slider = [&](int low, int high, const std::function<QString(int)> &label) {
        auto *s = new QSlider(Qt::Horizontal, this);
        s->setRange(low, high);
        s->setPageStep(1);
        // While dragging, a label over the handle reads what the caption will.
        connect(s, &QSlider::sliderMoved, s, [s, label](int value) {
            const QString text = label(value);
            s->setProperty("dragLabel", text);
            // The handle's place as a fraction of the slider's width: on a range of 2 to 20, value
            // 11 gives 9 / 18 = 0.5, the middle. The lower limit of 1 keeps a range with a single
            // value from dividing by zero.
            const double at = double(value - s->minimum()) / std::max(1, s->maximum() - s->minimum());
            QToolTip::showText(s->mapToGlobal(QPoint(int(at * s->width()), -s->height())), text, s);
        });
        return s;
    };
    pointSize_ = slider(2, 20, plain);
    pointSize_->setObjectName(QStringLiteral("pointSize"));
    // The sliders store only what the user moves them to: a saved size or opacity between two steps stays.
    connect(pointSize_, &QSlider::valueChanged, this, [this](int value) {
        // syncFrom() sets the slider to a rounded number. Without this check a saved size of 7.4
        // would be overwritten with 7 merely by showing it.
        if (state_.syncing)
            return;
        state_.config.pointSize = value;
        emit changed(false, false);
    });
    // The caption's pointer is kept because updateFor() rewrites its text with the current size.
    pointSizeRow_ = visualizationRow(QStringLiteral("Point size"), pointSize_, {}, this, &pointSizeCaption_);
    sc->addWidget(pointSizeRow_);
    // Everything that belongs to bubbles sits in one widget, so updateFor() can swap it for the
    // point size row with a single call.
    bubbleRow_ = new QWidget(this);
    auto *bubbles = new QVBoxLayout(bubbleRow_);
    bubbles->setContentsMargins(0, 0, 0, 0);
    bubbleSize_ = mapping.addField(bubbleRow_, &VisualizationConfig::bubbleSizeField, true, false, false);
    bubbles->addWidget(mapping.addRow(QStringLiteral("Bubble Size Field *"), bubbleSize_,
                                      QStringLiteral("Numeric field that drives bubble area."), bubbleRow_));
    bubbleMin_ = slider(2, 24, plain);
    bubbleMin_->setObjectName(QStringLiteral("bubbleMinSize"));
    bubbleMax_ = slider(2, 36, plain);
    bubbleMax_->setObjectName(QStringLiteral("bubbleMaxSize"));
    bubbles->addWidget(
        visualizationRow(QStringLiteral("Minimum bubble size"), bubbleMin_, {}, bubbleRow_, &bubbleMinCaption_));
    bubbles->addWidget(
        visualizationRow(QStringLiteral("Maximum bubble size"), bubbleMax_, {}, bubbleRow_, &bubbleMaxCaption_));
    // Moving the minimum may also move the maximum: the rules return the pair, and both halves are
    // stored before the other slider is brought into line.
    connect(bubbleMin_, &QSlider::valueChanged, this, [this](int value) {
        if (state_.syncing)
            return;
        std::tie(state_.config.bubbleMinSize, state_.config.bubbleMaxSize) =
            VisualizationEditorRules::bubbleSizesAfterMinimum(value, state_.config.bubbleMaxSize);
        // Keeps the maximum's own handler from running in answer to this setValue(). It would
        // store the rounded slider value over the maximum just computed and emit changed() a
        // second time.
        const QSignalBlocker block(bubbleMax_);
        bubbleMax_->setValue(int(std::lround(state_.config.bubbleMaxSize)));
        emit changed(false, false);
    });
    // The mirror of the minimum's handler: the new maximum is applied first, and the minimum
    // follows whatever the rules return.
    connect(bubbleMax_, &QSlider::valueChanged, this, [this](int value) {
        if (state_.syncing)
            return;
        std::tie(state_.config.bubbleMinSize, state_.config.bubbleMaxSize) =
            VisualizationEditorRules::bubbleSizesAfterMaximum(state_.config.bubbleMinSize, value);
        // Blocked for the same reason as in the other direction, so that the two handlers cannot
        // call each other.
        const QSignalBlocker block(bubbleMin_);
        bubbleMin_->setValue(int(std::lround(state_.config.bubbleMinSize)));
        emit changed(false, false);
    });
    sc->addWidget(bubbleRow_);
    // 0.1 to 1.0 in steps of 0.05
    opacity_ = slider(2, 20, [](int value) { return QString::number(value * 5) + QLatin1Char('%'); });
    opacity_->setObjectName(QStringLiteral("pointOpacity"));
    connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
        if (state_.syncing)
            return;
        // Step 13 stores 0.65, which the drag label shows as 13 * 5 = 65%. The divisor has to be a
        // floating point number: whole number division would give 0 for each step below 20.
        state_.config.pointOpacity = value / 20.0;
        emit changed(false, false);
    });
    sc->addWidget(visualizationRow(QStringLiteral("Point opacity"), opacity_, {}, this, &opacityCaption_));
    gridlines_ = check(QStringLiteral("Show gridlines"), this, true);
    scatterLegend_ = check(QStringLiteral("Show legend"), this, true);
    pointLabels_ = check(QStringLiteral("Show point labels"), this, true);
    // The only one of these four that asks for a redraw rather than a new query.
    zeroBaseline_ = check(QStringLiteral("Show zero baseline"), this, false);
    for (QCheckBox *box : {gridlines_, scatterLegend_, pointLabels_, zeroBaseline_})
        sc->addWidget(box);
    xTitle_ = new QLineEdit(this);
    yTitle_ = new QLineEdit(this);
    sc->addWidget(visualizationRow(QStringLiteral("X-axis title"), xTitle_,
                                   QStringLiteral("Optional. Defaults to the X-axis field name."), this));
    sc->addWidget(visualizationRow(QStringLiteral("Y-axis title"), yTitle_,
                                   QStringLiteral("Optional. Defaults to the Y-axis field name."), this));
    // textEdited fires for typing but not for setText(), so filling the titles in syncFrom()
    // reports no change.
    for (QLineEdit *edit : {xTitle_, yTitle_})
        connect(edit, &QLineEdit::textEdited, this, [this] { emit changed(true, false); });
    xFormat_ = combo(this);
    yFormat_ = combo(this);
    // The index is cast to VisualizationAxisNumberFormat in readInto(), so these entries have to
    // follow the order of that enum.
    for (QComboBox *format : {xFormat_, yFormat_})
        format->addItems({"Automatic", "Integer", "Decimal", "Compact"});
    sc->addWidget(visualizationRow(QStringLiteral("X-axis number format"), xFormat_, {}, this));
    sc->addWidget(visualizationRow(QStringLiteral("Y-axis number format"), yFormat_, {}, this));
    sc->addWidget(visualizationHeading(QStringLiteral("Axis range"), this));
    // Makes one line with a low and a high box. The pointers are taken by reference because the
    // call fills in the members themselves, such as xMin_ and xMax_.
    auto bounds = [&](QLineEdit *&low, QLineEdit *&high, const QString &lowText, const QString &highText) {
        auto *line = new QWidget(this);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        low = new QLineEdit(line);
        high = new QLineEdit(line);
        low->setPlaceholderText(lowText);
        high->setPlaceholderText(highText);
        h->addWidget(low);
        h->addWidget(high);
        sc->addWidget(line);
    };
    bounds(xMin_, xMax_, QStringLiteral("X min (auto if blank)"), QStringLiteral("X max (auto if blank)"));
    bounds(yMin_, yMax_, QStringLiteral("Y min (auto if blank)"), QStringLiteral("Y max (auto if blank)"));
    // Only a sign, digits and the point get in: other typed characters are dropped.
    auto *boundChars = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9.]*")), this);
    // The four boxes share one validator, which the pane owns. Its pattern also lets through
    // unfinished or malformed text such as "-" or "1.2.3", so updateAxisBound() leaves the
    // judgement of the text to axisBoundChange().
    for (QLineEdit *edit : {xMin_, xMax_, yMin_, yMax_}) {
        edit->setValidator(boundChars);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { updateAxisBound(edit); });
    }
    sc->addWidget(visualizationHeading(QStringLiteral("Trend line"), this));
    trendLine_ = combo(this);
    // The index is cast to ScatterTrendLine, so the order of the entries has to match that enum.
    trendLine_->addItems({"None", "Linear trend line"});
    sc->addWidget(visualizationRow(QStringLiteral("Trend line"), trendLine_, {}, this));
    trendStats_ = check(QStringLiteral("Show R² and correlation on chart"), this, true);
    sc->addWidget(trendStats_);
    // Starts out empty; showTrend() fills it once there are statistics to show.
    trendLineText_ = visualizationHint({}, this);
    trendLineText_->setObjectName(QStringLiteral("trendStatisticsLine"));
    sc->addWidget(trendLineText_);
}

void VisualizationScatterPane::setNoNumericFields(bool none) { scatterNoNumeric_->setVisible(none); }

// Stores the bound typed into one of the four axis boxes. The text is judged first, and its
// outcome either leaves the stored bound alone, sets it or clears it.
void VisualizationScatterPane::updateAxisBound(QLineEdit *edit) {
    const VisualizationEditorRules::BoundChange change = VisualizationEditorRules::axisBoundChange(edit->text());
    // Nothing was changed, so nothing is reported and the chart keeps its present range.
    if (change.edit == VisualizationEditorRules::BoundEdit::keep)
        return;
    // Picks the stored bound by comparing box pointers. The last branch takes any other box for
    // yMax_, so this must be called only with one of the four.
    std::optional<double> &bound = edit == xMin_   ? state_.config.xAxisMin
                                   : edit == xMax_ ? state_.config.xAxisMax
                                   : edit == yMin_ ? state_.config.yAxisMin
                                                   : state_.config.yAxisMax;
    // An outcome other than "set" empties the bound, which hands that end of the axis back to the
    // automatic range.
    bound = change.edit == VisualizationEditorRules::BoundEdit::set ? std::optional(change.value) : std::nullopt;
    // A bound changes only how the fetched points are drawn, so no new query is asked for.
    emit changed(false, false);
}

// Throws away all the chips and makes them anew from state_.config.tooltipFields and
// state_.fields. It deletes the buttons at once, so it must not be called directly from a click on
// one of them; the handlers below put it off to the next turn of the event loop.
void VisualizationScatterPane::rebuildTooltipChips() {
    auto *grid = static_cast<QGridLayout *>(tooltipChips_->layout());
    // takeAt() only detaches an item from the layout. The widget and the item each have to be
    // deleted, or the old chips would stay on screen beneath the new ones.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<QWidget *> chips;
    for (const QString &name : state_.config.tooltipFields) {
        auto *chip = new QToolButton(tooltipChips_);
        chip->setText(name + QStringLiteral("  ✕"));
        chip->setToolTip(QStringLiteral("Remove ") + name);
        chip->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; padding: 2px 10px; }")
                .arg(cssColor(ThemeHelper::getPrimaryBorderColor())));
        // `name` is captured by value, since the list it comes from is replaced inside this very
        // handler.
        connect(chip, &QToolButton::clicked, this, [this, name] {
            state_.config.tooltipFields =
                VisualizationEditorRules::withoutTooltipField(state_.config.tooltipFields, name);
            // The chip that was clicked goes away once its click has been handled.
            QTimer::singleShot(0, this, [this] { rebuildTooltipChips(); });
            emit changed(true, false);
        });
        chips.append(chip);
    }
    auto *add = new QToolButton(tooltipChips_);
    add->setObjectName(QStringLiteral("addTooltipField"));
    add->setText(QStringLiteral("+ Add field"));
    add->setToolTip(QStringLiteral("Add tooltip field"));
    add->setPopupMode(QToolButton::InstantPopup);
    add->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; padding: 2px 10px; } "
                                      "QToolButton::menu-indicator { image: none; width: 0; }")
                           .arg(cssColor(ThemeHelper::getPrimaryBorderColor())));
    auto *menu = new QMenu(add);
    // Fields that already have a chip are left out, so the menu cannot add the same one twice.
    for (const AclField &field : state_.fields) {
        if (state_.config.tooltipFields.contains(field.name()))
            continue;
        const QString name = field.name();
        menu->addAction(name + QStringLiteral("  (") + field.type() + QLatin1Char(')'), this, [this, name] {
            state_.config.tooltipFields = VisualizationEditorRules::withTooltipField(state_.config.tooltipFields, name);
            // The menu belongs to the add button, which the rebuild deletes, so the rebuild has to
            // wait until the action has been handled.
            QTimer::singleShot(0, this, [this] { rebuildTooltipChips(); });
            emit changed(true, false);
        });
    }
    add->setMenu(menu);
    // With every field already chosen, or none known, there is nothing to offer and the button is
    // greyed out.
    add->setEnabled(!menu->isEmpty());
    chips.append(add);
    // Three chips to a row: the fifth one, i = 4, lands in row 1, column 1. The add button was
    // appended last and so follows the last chip.
    for (int i = 0; i < chips.size(); ++i)
        grid->addWidget(chips[i], i / 3, i % 3, Qt::AlignLeft);
    // Column 3 holds no chip; it takes up the spare width so that the other three stay packed to
    // the left.
    grid->setColumnStretch(3, 1);
}

// Call it with state_.syncing set, since the slider handlers would otherwise write the rounded
// positions back. Combos and check boxes emit changed() whenever their value really changes here,
// flag or no flag.
void VisualizationScatterPane::syncFrom(const VisualizationConfig &config) {
    pointStyle_->setCurrentIndex(int(config.pointStyle));
    pointSize_->setValue(int(std::round(config.pointSize)));
    bubbleMin_->setValue(int(std::lround(config.bubbleMinSize)));
    bubbleMax_->setValue(int(std::lround(config.bubbleMaxSize)));
    // The slider counts twentieths: 0.33 * 20 = 6.6 puts the handle on step 7, while the stored
    // 0.33 remains as it is.
    opacity_->setValue(int(std::round(config.pointOpacity * 20)));
    gridlines_->setChecked(config.showGridlines);
    scatterLegend_->setChecked(config.showLegend);
    pointLabels_->setChecked(config.showPointLabels);
    zeroBaseline_->setChecked(config.showZeroBaseline);
    xTitle_->setText(config.xAxisTitle.value_or(QString()));
    yTitle_->setText(config.yAxisTitle.value_or(QString()));
    xFormat_->setCurrentIndex(int(config.xAxisNumberFormat));
    yFormat_->setCurrentIndex(int(config.yAxisNumberFormat));
    // Only an empty axis box is filled, so text the user is working on is not rewritten: a typed
    // "5" does not turn into "5.0" under the cursor.
    if (xMin_->text().isEmpty())
        xMin_->setText(boundText(config.xAxisMin));
    if (xMax_->text().isEmpty())
        xMax_->setText(boundText(config.xAxisMax));
    if (yMin_->text().isEmpty())
        yMin_->setText(boundText(config.yAxisMin));
    if (yMax_->text().isEmpty())
        yMax_->setText(boundText(config.yAxisMax));
    trendLine_->setCurrentIndex(int(config.trendLine));
    trendStats_->setChecked(config.showTrendStats);
}

// Copies only the controls that do not write to the definition themselves. Sizes, opacity, axis
// bounds and tooltip fields are left alone in `c`; reading the sliders here would replace saved
// in-between values with whole steps.
void VisualizationScatterPane::readInto(VisualizationConfig &c) const {
    // A combo without a current entry reports -1, which is taken as the first choice.
    c.pointStyle = ScatterPointStyle(std::max(pointStyle_->currentIndex(), 0));
    c.showGridlines = gridlines_->isChecked();
    c.showLegend = scatterLegend_->isChecked();
    c.showPointLabels = pointLabels_->isChecked();
    c.showZeroBaseline = zeroBaseline_->isChecked();
    // A title of nothing but spaces counts as none, and any other loses the spaces around it: "
    // Price " is stored as "Price".
    c.xAxisTitle = xTitle_->text().trimmed().isEmpty() ? std::nullopt : std::optional(xTitle_->text().trimmed());
    c.yAxisTitle = yTitle_->text().trimmed().isEmpty() ? std::nullopt : std::optional(yTitle_->text().trimmed());
    c.xAxisNumberFormat = VisualizationAxisNumberFormat(std::max(xFormat_->currentIndex(), 0));
    c.yAxisNumberFormat = VisualizationAxisNumberFormat(std::max(yFormat_->currentIndex(), 0));
    c.trendLine = ScatterTrendLine(std::max(trendLine_->currentIndex(), 0));
    c.showTrendStats = trendStats_->isChecked();
}

// Works from the definition, not the controls, so `config` has to be up to date before the call.
void VisualizationScatterPane::updateFor(const VisualizationConfig &config) {
    const bool bubbles = config.pointStyle == ScatterPointStyle::sizeByField;
    pointSizeRow_->setVisible(!bubbles);
    // Exactly one of the two size sections is shown: the single point size, or the bubble field
    // with its limits.
    bubbleRow_->setVisible(bubbles);
    // The captions read the stored values, which a saved chart may hold between two slider steps.
    pointSizeCaption_->setText(QStringLiteral("Point size: ") + QString::number(std::lround(config.pointSize)));
    // An opacity of 0.33 reads 33% here although the slider's nearest step stands for 35%.
    opacityCaption_->setText(QStringLiteral("Point opacity: ") +
                             QString::number(std::lround(config.pointOpacity * 100)) + QLatin1Char('%'));
    bubbleMinCaption_->setText(QStringLiteral("Minimum bubble size: ") +
                               QString::number(std::lround(config.bubbleMinSize)));
    bubbleMaxCaption_->setText(QStringLiteral("Maximum bubble size: ") +
                               QString::number(std::lround(config.bubbleMaxSize)));
}

// Without a trend the line is emptied, so that figures from an earlier answer do not linger.
void VisualizationScatterPane::showTrend(const std::optional<ScatterTrendStats> &trend) {
    trendLineText_->setText(trend ? VisualizationEditorRules::trendStatisticsLine(*trend) : QString());
}

} // namespace kto
