#include "charts/visualization_editor.h"

#include "charts/chart_query_runner.h"
#include "charts/chart_view.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_loader.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "visualization/visualization_png_exporter.h"
#include "visualization/visualization_table_schema.h"
#include "widgets/notice.h"
#include "text/json.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

const QString kNone = QStringLiteral("(None)");

QLabel *hint(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
    return label;
}

QLabel *heading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

// A labelled control with its hint under it.
QWidget *row(const QString &label, QWidget *control, const QString &help, QWidget *parent, QLabel **labelOut = nullptr) {
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *caption = new QLabel(label, box);
    layout->addWidget(caption);
    layout->addWidget(control);
    if (!help.isEmpty())
        layout->addWidget(hint(help, box));
    if (labelOut)
        *labelOut = caption;
    return box;
}

void setItems(QComboBox *combo, const QStringList &items, const QString &current) {
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(items);
    combo->setCurrentIndex(int(items.indexOf(current)));
}

QString boundText(const std::optional<double> &value) {
    if (!value)
        return {};
    QString text = QString::number(*value, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> boundOf(const QLineEdit *edit) {
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString comboField(const QComboBox *combo) {
    const QString text = combo->currentText();
    return text == kNone ? QString() : text;
}

} // namespace

VisualizationEditor::VisualizationEditor(DuckDbManager &manager, Options options, QWidget *parent)
    : QWidget(parent), manager_(manager), options_(std::move(options)) {
    options_.sourceTableName = options_.sourceTableName.trimmed();
    if (options_.sourceTableId.trimmed().isEmpty())
        options_.sourceTableId = options_.sourceTableName;
    if (options_.existing)
        config_ = options_.existing->toConfig().withSourceTable(options_.sourceTableName);
    else
        config_.sourceTable = options_.sourceTableName;
    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    connect(previewTimer_, &QTimer::timeout, this, &VisualizationEditor::refreshPreviewNow);
    syncing_ = true; // controls report their first values while they are built
    buildUi();
    loadTables();
    loadFields();
    syncControlsFromConfig();
    if (options_.existing)
        savedFingerprint_ = fingerprint();
    QTimer::singleShot(0, this, [this] { changed(false); });
}

// A preview still running answers to nobody; it must not outlive the manager it queries.
VisualizationEditor::~VisualizationEditor() { waitForChartQueries(this, manager_); }

QString VisualizationEditor::headerTitle() const {
    if (!options_.storeInProject)
        return options_.existing ? QStringLiteral("Edit Visualization Task") : QStringLiteral("Visualization Task");
    return options_.existing ? QStringLiteral("Edit Visualization") : QStringLiteral("Create Visualization");
}

void VisualizationEditor::buildUi() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    title_ = new QLabel(headerTitle(), this);
    title_->setFont(AppTheme::font(TextRole::titleLarge));
    titles->addWidget(title_);
    titles->addWidget(hint(QStringLiteral("Choose a visualization type and configure the fields."), this));
    header->addLayout(titles, 1);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &VisualizationEditor::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    root->addLayout(header);

    sourceTable_ = new QComboBox(this);
    sourceTable_->setPlaceholderText(QStringLiteral("Select a source table"));
    sourceTable_->setEnabled(!options_.lockSource);
    connect(sourceTable_, &QComboBox::textActivated, this, &VisualizationEditor::selectSourceTable);
    auto *sourceBox = row(QStringLiteral("Source table *"), sourceTable_, {}, this);
    sourceHint_ = hint(QStringLiteral("Choose the input table for this visualization. You can change it at any time."), sourceBox);
    sourceBox->layout()->addWidget(sourceHint_);
    fieldWarnings_ = hint({}, sourceBox);
    fieldWarnings_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getWarningColor())));
    fieldWarnings_->hide();
    sourceBox->layout()->addWidget(fieldWarnings_);
    root->addWidget(sourceBox);

    auto *types = new QHBoxLayout;
    const QList<VisualizationChartType> order = {VisualizationChartType::bar,  VisualizationChartType::column,
                                                 VisualizationChartType::line, VisualizationChartType::area,
                                                 VisualizationChartType::pie,  VisualizationChartType::scatter};
    for (VisualizationChartType type : order) {
        auto *button = new QToolButton(this);
        button->setText(visualizationChartTypeLabel(type));
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setMinimumWidth(96);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 4px 10px; } QToolButton:checked { background: %1; color: %2; "
                                             "border: 1px solid %1; border-radius: 4px; font-weight: 600; }")
                                  .arg(cssColor(ThemeHelper::getPrimaryColor()), cssColor(ThemeHelper::getOnPrimaryColor())));
        connect(button, &QToolButton::clicked, this, [this, type] { setChartType(type); });
        typeButtons_.append(button);
        types->addWidget(button);
    }
    types->addStretch();
    root->addLayout(types);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    auto *settings = new QWidget(scroll);
    auto *form = new QVBoxLayout(settings);
    form->setContentsMargins(0, 0, 8, 0);
    chartTitle_ = new QLineEdit(settings);
    auto *titleRow = row(QStringLiteral("Chart title"), chartTitle_, {}, settings);
    chartTitleHint_ = hint({}, titleRow);
    titleRow->layout()->addWidget(chartTitleHint_);
    form->addWidget(titleRow);
    subtitle_ = new QLineEdit(settings);
    form->addWidget(row(QStringLiteral("Subtitle"), subtitle_, QStringLiteral("Optional."), settings));
    connect(chartTitle_, &QLineEdit::textEdited, this, [this] { changed(false); });
    connect(subtitle_, &QLineEdit::textEdited, this, [this] { changed(false); });

    auto combo = [&](QWidget *parent) {
        auto *c = new QComboBox(parent);
        connect(c, &QComboBox::currentIndexChanged, this, [this] { changed(true); });
        return c;
    };
    auto check = [&](const QString &text, QWidget *parent, bool requery) {
        auto *c = new QCheckBox(text, parent);
        connect(c, &QCheckBox::toggled, this, [this, requery] { changed(requery); });
        return c;
    };

    categoryPane_ = new QWidget(settings);
    auto *cat = new QVBoxLayout(categoryPane_);
    cat->setContentsMargins(0, 0, 0, 0);
    category_ = combo(categoryPane_);
    cat->addWidget(row(QStringLiteral("Category *"), category_, QStringLiteral("Select the field that defines the categories."),
                       categoryPane_, &categoryLabel_));
    series_ = combo(categoryPane_);
    seriesRow_ = row(QStringLiteral("Series (optional)"), series_,
                     QStringLiteral("One line per distinct value (e.g. customer). Leave blank for a single line."), categoryPane_);
    cat->addWidget(seriesRow_);
    value_ = combo(categoryPane_);
    cat->addWidget(row(QStringLiteral("Value *"), value_, QStringLiteral("Select the numeric measure to aggregate for each category."),
                       categoryPane_, &valueLabel_));
    compare_ = combo(categoryPane_);
    compareRow_ = row(QStringLiteral("Compare field (optional)"), compare_,
                      QStringLiteral("Second numeric measure on the same chart (e.g. credit limit). Drawn as a red dashed line."),
                      categoryPane_);
    cat->addWidget(compareRow_);
    noNumeric_ = new QLabel(QStringLiteral("No numeric fields found in this table."), categoryPane_);
    noNumeric_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    cat->addWidget(noNumeric_);
    aggregation_ = combo(categoryPane_);
    aggregation_->addItems({"Sum", "Count", "Average", "Minimum", "Maximum"});
    cat->addWidget(row(QStringLiteral("Aggregation *"), aggregation_, {}, categoryPane_));
    lineStyle_ = combo(categoryPane_);
    lineStyle_->addItems({"Straight", "Smooth", "Stepped"});
    lineStyleRow_ = row(QStringLiteral("Line Style"), lineStyle_, {}, categoryPane_);
    cat->addWidget(lineStyleRow_);
    donut_ = check(QStringLiteral("Donut (hide the middle)"), categoryPane_, false);
    donut_->setToolTip(QStringLiteral("Same pie chart with a hollow center."));
    cat->addWidget(donut_);
    cat->addWidget(heading(QStringLiteral("Display options"), categoryPane_));
    showPercentage_ = check(QStringLiteral("Show percentage on chart"), categoryPane_, false);
    showValue_ = check(QStringLiteral("Show values"), categoryPane_, false);
    showLegend_ = check(QStringLiteral("Show legend"), categoryPane_, false);
    excludeBlank_ = check(QStringLiteral("Exclude NULL or blank categories"), categoryPane_, true);
    sortDescending_ = check(QStringLiteral("Sort by value, high to low"), categoryPane_, true);
    for (QCheckBox *box : {showPercentage_, showValue_, showLegend_, excludeBlank_, sortDescending_})
        cat->addWidget(box);
    form->addWidget(categoryPane_);

    scatterPane_ = new QWidget(settings);
    auto *sc = new QVBoxLayout(scatterPane_);
    sc->setContentsMargins(0, 0, 0, 0);
    xAxis_ = combo(scatterPane_);
    sc->addWidget(row(QStringLiteral("X-Axis *"), xAxis_, QStringLiteral("Select a numeric field for the X-axis."), scatterPane_));
    yAxis_ = combo(scatterPane_);
    sc->addWidget(row(QStringLiteral("Y-Axis *"), yAxis_, QStringLiteral("Select a numeric field for the Y-axis."), scatterPane_));
    scatterNoNumeric_ = new QLabel(QStringLiteral("No numeric fields found in this table."), scatterPane_);
    scatterNoNumeric_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    sc->addWidget(scatterNoNumeric_);
    group_ = combo(scatterPane_);
    sc->addWidget(row(QStringLiteral("Group / Colour By"), group_, QStringLiteral("Optional categorical field for point colours."), scatterPane_));
    pointLabel_ = combo(scatterPane_);
    sc->addWidget(row(QStringLiteral("Point Label"), pointLabel_, QStringLiteral("Optional field that identifies each point."), scatterPane_));
    sc->addWidget(heading(QStringLiteral("Point & display"), scatterPane_));
    pointStyle_ = combo(scatterPane_);
    pointStyle_->addItems({"Fixed Size (Scatter Diagram)", "Size by Field (Bubble Chart)"});
    sc->addWidget(row(QStringLiteral("Point Style"), pointStyle_,
                      QStringLiteral("Fixed Size for a classic scatter; Size by Field for bubbles."), scatterPane_));
    pointSize_ = new QSlider(Qt::Horizontal, scatterPane_);
    pointSize_->setRange(2, 20);
    connect(pointSize_, &QSlider::valueChanged, this, [this] { changed(false); });
    pointSizeRow_ = row(QStringLiteral("Point size"), pointSize_, {}, scatterPane_, &pointSizeCaption_);
    sc->addWidget(pointSizeRow_);
    bubbleSize_ = combo(scatterPane_);
    bubbleRow_ = row(QStringLiteral("Bubble Size Field *"), bubbleSize_, QStringLiteral("Numeric field that drives bubble area."), scatterPane_);
    sc->addWidget(bubbleRow_);
    opacity_ = new QSlider(Qt::Horizontal, scatterPane_);
    opacity_->setRange(2, 20); // 0.1 to 1.0 in steps of 0.05
    connect(opacity_, &QSlider::valueChanged, this, [this] { changed(false); });
    sc->addWidget(row(QStringLiteral("Point opacity"), opacity_, {}, scatterPane_, &opacityCaption_));
    gridlines_ = check(QStringLiteral("Show gridlines"), scatterPane_, false);
    scatterLegend_ = check(QStringLiteral("Show legend"), scatterPane_, false);
    pointLabels_ = check(QStringLiteral("Show point labels"), scatterPane_, false);
    zeroBaseline_ = check(QStringLiteral("Show zero baseline"), scatterPane_, false);
    for (QCheckBox *box : {gridlines_, scatterLegend_, pointLabels_, zeroBaseline_})
        sc->addWidget(box);
    xTitle_ = new QLineEdit(scatterPane_);
    yTitle_ = new QLineEdit(scatterPane_);
    sc->addWidget(row(QStringLiteral("X-axis title"), xTitle_, QStringLiteral("Optional. Defaults to the X-axis field name."), scatterPane_));
    sc->addWidget(row(QStringLiteral("Y-axis title"), yTitle_, QStringLiteral("Optional. Defaults to the Y-axis field name."), scatterPane_));
    xFormat_ = combo(scatterPane_);
    yFormat_ = combo(scatterPane_);
    for (QComboBox *format : {xFormat_, yFormat_})
        format->addItems({"Automatic", "Integer", "Decimal", "Compact"});
    sc->addWidget(row(QStringLiteral("X-axis number format"), xFormat_, {}, scatterPane_));
    sc->addWidget(row(QStringLiteral("Y-axis number format"), yFormat_, {}, scatterPane_));
    sc->addWidget(heading(QStringLiteral("Axis range"), scatterPane_));
    auto bounds = [&](QLineEdit *&low, QLineEdit *&high, const QString &lowText, const QString &highText) {
        auto *line = new QWidget(scatterPane_);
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
    for (QLineEdit *edit : {xTitle_, yTitle_, xMin_, xMax_, yMin_, yMax_})
        connect(edit, &QLineEdit::textEdited, this, [this] { changed(false); });
    sc->addWidget(heading(QStringLiteral("Trend line"), scatterPane_));
    trendLine_ = combo(scatterPane_);
    trendLine_->addItems({"None", "Linear trend line"});
    sc->addWidget(row(QStringLiteral("Trend line"), trendLine_, {}, scatterPane_));
    trendStats_ = check(QStringLiteral("Show R² and correlation on chart"), scatterPane_, false);
    sc->addWidget(trendStats_);
    trendLineText_ = hint({}, scatterPane_);
    sc->addWidget(trendLineText_);
    form->addWidget(scatterPane_);
    form->addStretch();
    scroll->setWidget(settings);

    auto *previewPane = new QWidget(splitter);
    auto *previewLayout = new QVBoxLayout(previewPane);
    previewLayout->setContentsMargins(8, 0, 0, 0);
    auto *previewHeading = new QLabel(QStringLiteral("Preview"), previewPane);
    QFont headingFont = AppTheme::font(TextRole::titleMedium);
    headingFont.setWeight(QFont::Bold);
    previewHeading->setFont(headingFont);
    previewLayout->addWidget(previewHeading);
    chart_ = new ChartView(previewPane);
    previewLayout->addWidget(chart_, 1);
    splitter->addWidget(scroll);
    splitter->addWidget(previewPane);
    splitter->setStretchFactor(0, 45);
    splitter->setStretchFactor(1, 55);
    root->addWidget(splitter, 1);

    auto *footer = new QHBoxLayout;
    footer->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    savePng_ = new QPushButton(QStringLiteral("Save as PNG"), this);
    save_ = new QPushButton(options_.existing ? QStringLiteral("Save Changes") : QStringLiteral("Save Visualization"), this);
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &VisualizationEditor::closeRequested);
    connect(savePng_, &QPushButton::clicked, this, &VisualizationEditor::saveAsPng);
    connect(save_, &QPushButton::clicked, this, &VisualizationEditor::save);
    footer->addWidget(cancel_);
    footer->addWidget(savePng_);
    footer->addWidget(save_);
    root->addLayout(footer);
}

void VisualizationEditor::loadTables() {
    QStringList tables;
    try {
        manager_.ensureOpen(options_.projectPath);
        tables = DuckDbTableLoader::loadSidebarTables(manager_, options_.projectPath).tables;
    } catch (const std::exception &) {
        tables.clear();
    }
    const QString current = options_.sourceTableName;
    if (!current.isEmpty() && std::none_of(tables.cbegin(), tables.cend(), [&](const QString &t) {
            return t.compare(current, Qt::CaseInsensitive) == 0;
        })) {
        tables.append(current);
        sortBySidebarName(tables);
    }
    const QSignalBlocker block(sourceTable_);
    sourceTable_->clear();
    sourceTable_->addItems(tables);
    int index = -1;
    for (int i = 0; i < tables.size(); ++i)
        if (tables[i].compare(current, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    sourceTable_->setCurrentIndex(index);
    const bool highlight = current.isEmpty() && !options_.lockSource;
    sourceHint_->setText(highlight ? QStringLiteral("Select a source table to begin.")
                                   : QStringLiteral("Choose the input table for this visualization. You can change it at any time."));
    sourceHint_->setStyleSheet(QStringLiteral("color: %1;%2")
                                   .arg(cssColor(highlight ? ThemeHelper::getWarningColor() : ThemeHelper::getSecondaryTextColor()),
                                        highlight ? QStringLiteral(" font-weight: 600;") : QString()));
}

void VisualizationEditor::loadFields() {
    fields_.clear();
    fieldWarnings_->hide();
    if (!options_.sourceTableName.isEmpty()) {
        try {
            manager_.ensureOpen(options_.projectPath);
            if (VisualizationRepository::tableExists(manager_, options_.sourceTableName))
                fields_ = VisualizationTableSchema::describeFields(manager_, options_.projectPath, options_.sourceTableName);
            const QStringList warnings = visualizationFieldCompatibilityWarnings(config_, fields_);
            fieldWarnings_->setText(warnings.join(QLatin1Char('\n')));
            fieldWarnings_->setVisible(!warnings.isEmpty());
        } catch (const std::exception &error) {
            fieldWarnings_->setText(QString::fromUtf8(error.what()));
            fieldWarnings_->show();
        }
    }
    fillFieldLists();
}

void VisualizationEditor::selectSourceTable(const QString &name) {
    if (name.isEmpty() || name == options_.sourceTableName)
        return;
    try {
        manager_.ensureOpen(options_.projectPath);
        if (!VisualizationRepository::tableExists(manager_, name)) {
            Notice::show(this, QStringLiteral("Table \"") + name + QStringLiteral("\" is not available."),
                         ThemeHelper::getErrorColor());
            return;
        }
        const QStringList warnings = visualizationFieldCompatibilityWarnings(
            config_, VisualizationTableSchema::describeFields(manager_, options_.projectPath, name));
        const bool configured = config_.chartType == VisualizationChartType::scatter
                                    ? !config_.xAxisField.isEmpty() || !config_.yAxisField.isEmpty()
                                    : !config_.categoryField.isEmpty() || !config_.valueField.isEmpty();
        if (configured && !warnings.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Table fields do not match"),
                            QStringLiteral("The table \"") + name + QStringLiteral("\" is missing some fields this visualization expects:\n") +
                                QStringLiteral("• ") + warnings.join(QStringLiteral("\n• ")) +
                                QStringLiteral("\nIf you continue, the visualization may be damaged until you remap those fields."),
                            QMessageBox::NoButton, this);
            box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            QPushButton *go = box.addButton(QStringLiteral("Continue anyway"), QMessageBox::AcceptRole);
            box.setDefaultButton(go);
            box.exec();
            if (box.clickedButton() != go) {
                loadTables();
                return;
            }
        }
        options_.sourceTableName = name;
        options_.sourceTableId = name;
        config_.sourceTable = name;
        loadTables();
        loadFields();
        changed(true);
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Could not change source table: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

void VisualizationEditor::setChartType(VisualizationChartType type) {
    if (type == config_.chartType)
        return;
    config_.chartType = type;
    syncControlsFromConfig();
    changed(true);
}

void VisualizationEditor::fillFieldLists() {
    QStringList all, numeric;
    for (const AclField &field : fields_) {
        all << field.name();
        if (VisualizationFieldTypes::isNumeric(field.type()))
            numeric << field.name();
    }
    const bool wasSyncing = syncing_;
    syncing_ = true;
    setItems(category_, all, config_.categoryField);
    setItems(series_, QStringList{kNone} + all, config_.groupField.isEmpty() ? kNone : config_.groupField);
    setItems(value_, numeric, config_.valueField);
    QStringList compare = numeric;
    compare.removeAll(config_.valueField);
    setItems(compare_, QStringList{kNone} + compare, config_.secondaryValueField.isEmpty() ? kNone : config_.secondaryValueField);
    setItems(xAxis_, numeric, config_.xAxisField);
    setItems(yAxis_, numeric, config_.yAxisField);
    setItems(group_, QStringList{kNone} + all, config_.groupField.isEmpty() ? kNone : config_.groupField);
    setItems(pointLabel_, QStringList{kNone} + all, config_.pointLabelField.isEmpty() ? kNone : config_.pointLabelField);
    setItems(bubbleSize_, numeric, config_.bubbleSizeField);
    noNumeric_->setVisible(!fields_.isEmpty() && numeric.isEmpty());
    scatterNoNumeric_->setVisible(!fields_.isEmpty() && numeric.isEmpty());
    syncing_ = wasSyncing;
}

void VisualizationEditor::syncControlsFromConfig() {
    syncing_ = true;
    const QList<VisualizationChartType> order = {VisualizationChartType::bar,  VisualizationChartType::column,
                                                 VisualizationChartType::line, VisualizationChartType::area,
                                                 VisualizationChartType::pie,  VisualizationChartType::scatter};
    for (int i = 0; i < order.size(); ++i)
        typeButtons_[i]->setChecked(order[i] == config_.chartType);
    if (chartTitle_->text().isEmpty() && config_.title)
        chartTitle_->setText(*config_.title);
    if (subtitle_->text().isEmpty() && config_.subtitle)
        subtitle_->setText(*config_.subtitle);
    fillFieldLists();
    aggregation_->setCurrentIndex(int(config_.aggregation));
    lineStyle_->setCurrentIndex(int(config_.lineStyle));
    donut_->setChecked(config_.donutHole);
    showPercentage_->setChecked(config_.showPercentage);
    showValue_->setChecked(config_.showValue);
    showLegend_->setChecked(config_.showLegend);
    excludeBlank_->setChecked(config_.excludeBlankCategories);
    sortDescending_->setChecked(config_.sortDescending);
    pointStyle_->setCurrentIndex(int(config_.pointStyle));
    pointSize_->setValue(int(std::round(config_.pointSize)));
    opacity_->setValue(int(std::round(config_.pointOpacity * 20)));
    gridlines_->setChecked(config_.showGridlines);
    scatterLegend_->setChecked(config_.showLegend);
    pointLabels_->setChecked(config_.showPointLabels);
    zeroBaseline_->setChecked(config_.showZeroBaseline);
    xTitle_->setText(config_.xAxisTitle.value_or(QString()));
    yTitle_->setText(config_.yAxisTitle.value_or(QString()));
    xFormat_->setCurrentIndex(int(config_.xAxisNumberFormat));
    yFormat_->setCurrentIndex(int(config_.yAxisNumberFormat));
    xMin_->setText(boundText(config_.xAxisMin));
    xMax_->setText(boundText(config_.xAxisMax));
    yMin_->setText(boundText(config_.yAxisMin));
    yMax_->setText(boundText(config_.yAxisMax));
    trendLine_->setCurrentIndex(int(config_.trendLine));
    trendStats_->setChecked(config_.showTrendStats);
    syncing_ = false;
    updateVisibility();
}

void VisualizationEditor::updateVisibility() {
    const VisualizationChartType type = config_.chartType;
    const bool scatter = type == VisualizationChartType::scatter;
    const bool lineOrArea = type == VisualizationChartType::line || type == VisualizationChartType::area;
    const bool pie = type == VisualizationChartType::pie;
    categoryPane_->setVisible(!scatter);
    scatterPane_->setVisible(scatter);
    seriesRow_->setVisible(lineOrArea);
    compareRow_->setVisible(lineOrArea);
    lineStyleRow_->setVisible(lineOrArea);
    donut_->setVisible(pie);
    showPercentage_->setVisible(pie);
    showValue_->setText(pie ? QStringLiteral("Show value on chart") : QStringLiteral("Show values"));
    categoryLabel_->setText(pie ? QStringLiteral("Category (slices) *")
                                : lineOrArea ? QStringLiteral("Category (X-axis) *") : QStringLiteral("Category *"));
    valueLabel_->setText(lineOrArea ? QStringLiteral("Value (Y-axis) *") : QStringLiteral("Value *"));
    chartTitleHint_->setText(scatter ? QStringLiteral("Optional. Defaults to “[Y] vs [X]”.")
                                     : QStringLiteral("Optional. Defaults to “[Value] by [Category]”."));
    const bool bubbles = config_.pointStyle == ScatterPointStyle::sizeByField;
    pointSizeRow_->setVisible(!bubbles);
    bubbleRow_->setVisible(bubbles);
    pointSizeCaption_->setText(QStringLiteral("Point size: ") + QString::number(pointSize_->value()));
    opacityCaption_->setText(QStringLiteral("Point opacity: ") + QString::number(opacity_->value() * 5) + QLatin1Char('%'));
    chartTitle_->setPlaceholderText(config_.withTitle(std::nullopt).resolvedTitle());
}

// Reads every control into the definition, then redraws at once and, when the change alters the query,
// queries again after a pause.
void VisualizationEditor::changed(bool requery) {
    if (syncing_)
        return;
    VisualizationConfig &c = config_;
    const QString title = chartTitle_->text().trimmed();
    c.title = title.isEmpty() ? std::nullopt : std::optional(title);
    const QString subtitle = subtitle_->text().trimmed();
    c.subtitle = subtitle.isEmpty() ? std::nullopt : std::optional(subtitle);
    if (c.chartType == VisualizationChartType::scatter) {
        c.xAxisField = xAxis_->currentText();
        c.yAxisField = yAxis_->currentText();
        c.groupField = comboField(group_);
        c.pointLabelField = comboField(pointLabel_);
        c.pointStyle = ScatterPointStyle(std::max(pointStyle_->currentIndex(), 0));
        c.bubbleSizeField = bubbleSize_->currentText();
        c.pointSize = pointSize_->value();
        c.pointOpacity = opacity_->value() / 20.0;
        c.showGridlines = gridlines_->isChecked();
        c.showLegend = scatterLegend_->isChecked();
        c.showPointLabels = pointLabels_->isChecked();
        c.showZeroBaseline = zeroBaseline_->isChecked();
        c.xAxisTitle = xTitle_->text().trimmed().isEmpty() ? std::nullopt : std::optional(xTitle_->text().trimmed());
        c.yAxisTitle = yTitle_->text().trimmed().isEmpty() ? std::nullopt : std::optional(yTitle_->text().trimmed());
        c.xAxisNumberFormat = VisualizationAxisNumberFormat(std::max(xFormat_->currentIndex(), 0));
        c.yAxisNumberFormat = VisualizationAxisNumberFormat(std::max(yFormat_->currentIndex(), 0));
        c.xAxisMin = boundOf(xMin_);
        c.xAxisMax = boundOf(xMax_);
        c.yAxisMin = boundOf(yMin_);
        c.yAxisMax = boundOf(yMax_);
        c.trendLine = ScatterTrendLine(std::max(trendLine_->currentIndex(), 0));
        c.showTrendStats = trendStats_->isChecked();
    } else {
        c.categoryField = category_->currentText();
        c.valueField = value_->currentText();
        const bool lineOrArea = c.chartType == VisualizationChartType::line || c.chartType == VisualizationChartType::area;
        if (lineOrArea) {
            c.groupField = comboField(series_);
            c.secondaryValueField = comboField(compare_);
            c.lineStyle = VisualizationLineStyle(std::max(lineStyle_->currentIndex(), 0));
        }
        c.aggregation = VisualizationAggregation(std::max(aggregation_->currentIndex(), 0));
        c.donutHole = donut_->isChecked();
        c.showPercentage = showPercentage_->isChecked();
        c.showValue = showValue_->isChecked();
        c.showLegend = showLegend_->isChecked();
        c.excludeBlankCategories = excludeBlank_->isChecked();
        c.sortDescending = sortDescending_->isChecked();
    }
    updateVisibility();
    if (requery || generation_ == 0)
        schedulePreview();
    else
        applyPreview(appliedGeneration_, preview_, previewError_);
    const bool dirty = hasUnsavedChanges();
    if (dirty != lastDirty_) {
        lastDirty_ = dirty;
        emit dirtyChanged(dirty);
    }
}

void VisualizationEditor::schedulePreview() {
    ++generation_;
    previewTimer_->start(350);
    updateFooter();
}

void VisualizationEditor::refreshPreviewNow() {
    previewTimer_->stop();
    const quint64 generation = ++generation_;
    if (options_.sourceTableName.isEmpty() || !config_.hasRequiredFields()) {
        applyPreview(generation, {}, {});
        return;
    }
    chart_->setMessage(QStringLiteral("Loading preview…"));
    updateFooter();
    // Only the newest run's outcome is applied.
    runChartQuery(this, manager_, config_, ScatterQueryBuilder::previewLimit, [this, generation](const ChartQueryOutcome &outcome) {
        applyPreview(generation, outcome.data, outcome.error);
    });
}

void VisualizationEditor::applyPreview(quint64 generation, const ChartData &data, const QString &error) {
    if (generation != generation_)
        return; // an older query finished after a newer one started
    appliedGeneration_ = generation;
    preview_ = data;
    previewError_ = error;
    const bool scatter = config_.chartType == VisualizationChartType::scatter;
    if (!error.isEmpty()) {
        chart_->setMessage(error, true);
    } else if (options_.sourceTableName.isEmpty()) {
        chart_->setMessage(QStringLiteral("Select a source table to configure this visualization."));
    } else if (!config_.hasRequiredFields()) {
        chart_->setMessage(scatter ? (config_.isBubbleSizing() ? QStringLiteral("Select X-axis, Y-axis, and Bubble Size fields to preview the chart.")
                                                               : QStringLiteral("Select X-axis and Y-axis fields to preview the chart."))
                                   : QStringLiteral("Select a category and value field to preview the chart."));
    } else if (scatter && data.points.isEmpty()) {
        chart_->setMessage(QStringLiteral("No valid points to display. Null or non-numeric X/Y values are excluded."));
    } else {
        chart_->setChart(config_, data);
    }
    trendLineText_->setText(data.trend ? scatterTrendStatsLine(*data.trend) : QString());
    updateFooter();
}

bool VisualizationEditor::canExportPng() const {
    if (saving_ || savingPng_ || previewLoading() || !previewError_.isEmpty())
        return false;
    return config_.chartType == VisualizationChartType::scatter ? !preview_.points.isEmpty() : !preview_.rows.isEmpty();
}

void VisualizationEditor::updateFooter() {
    const bool busy = saving_ || savingPng_;
    cancel_->setEnabled(!busy);
    save_->setEnabled(!busy);
    save_->setText(saving_ ? QStringLiteral("Saving…")
                           : options_.existing ? QStringLiteral("Save Changes") : QStringLiteral("Save Visualization"));
    savePng_->setEnabled(canExportPng());
    savePng_->setText(savingPng_ ? QStringLiteral("Saving PNG…") : QStringLiteral("Save as PNG"));
}

QString VisualizationEditor::fingerprint() const {
    return fromStd(config_.withSourceTable(options_.sourceTableName).toJson().dump()) + chartTitle_->text() + subtitle_->text();
}

bool VisualizationEditor::hasUnsavedChanges() const { return !savedFingerprint_ || *savedFingerprint_ != fingerprint(); }

bool VisualizationEditor::save() {
    VisualizationSaveRequest request;
    request.config = config_;
    request.titleText = chartTitle_->text();
    request.subtitleText = subtitle_->text();
    request.sourceTableName = options_.sourceTableName;
    request.sourceTableId = options_.sourceTableId;
    request.existing = options_.existing;
    request.previewTrend = preview_.trend;
    request.storeInProject = options_.storeInProject;
    if (std::optional<QString> notice = VisualizationEditorSaver::validationNotice(request)) {
        if (options_.sourceTableName.isEmpty())
            sourceTable_->setFocus();
        Notice::show(this, *notice, ThemeHelper::getWarningColor());
        return false;
    }
    saving_ = true;
    updateFooter();
    VisualizationSaveResult result;
    try {
        if (options_.storeInProject)
            manager_.ensureOpen(options_.projectPath);
        result = VisualizationEditorSaver::save(manager_, request, [this](const QString &name) -> std::optional<DuplicateNameAction> {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Visualization name already exists"),
                            QStringLiteral("A visualization named \"") + name +
                                QStringLiteral("\" already exists.\n\nReplace it, change the chart title, or cancel."),
                            QMessageBox::NoButton, this);
            QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            QPushButton *different = box.addButton(QStringLiteral("Use a different title"), QMessageBox::ActionRole);
            QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
            box.setDefaultButton(replace);
            box.exec();
            if (box.clickedButton() == replace)
                return DuplicateNameAction::replace;
            if (box.clickedButton() == different)
                return DuplicateNameAction::differentTitle;
            if (box.clickedButton() == cancel)
                return DuplicateNameAction::cancel;
            return std::nullopt;
        });
    } catch (const std::exception &error) {
        saving_ = false;
        updateFooter();
        Notice::show(this, QStringLiteral("Could not save visualization: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
        return false;
    }
    saving_ = false;
    if (!result.record) {
        updateFooter();
        return false;
    }
    if (!result.notice.isEmpty())
        Notice::show(this, result.notice, ThemeHelper::getSuccessColor());
    options_.existing = result.record;
    savedFingerprint_ = fingerprint();
    lastDirty_ = false;
    emit dirtyChanged(false);
    updateFooter();
    emit saved(*result.record);
    return true;
}

void VisualizationEditor::saveAsPng() {
    if (!canExportPng())
        return;
    VisualizationConfig config = config_.withSourceTable(options_.sourceTableName);
    const QString stem = VisualizationPngExporter::safeFileStem(config.resolvedTitle());
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save Visualization as PNG"), stem + QStringLiteral(".png"),
                                                        QStringLiteral("PNG image (*.png)"));
    if (chosen.trimmed().isEmpty())
        return;
    const QString path = VisualizationPngExporter::withPngExtension(chosen);
    savingPng_ = true;
    updateFooter();
    try {
        VisualizationPngExporter::Request request;
        request.config = config;
        request.record = options_.existing;
        request.footer = true;
        request.outputPath = path;
        request.sourceTableName = options_.sourceTableName;
        request.sourceTableId = options_.sourceTableId;
        request.theme = chart_->chartTheme();
        if (config.chartType == VisualizationChartType::scatter)
            VisualizationPngExporter::saveScatterToPath(manager_, request, preview_.points, preview_.trend);
        else
            VisualizationPngExporter::saveCategoryToPath(request, preview_.rows);
        Notice::show(this, QStringLiteral("PNG saved to ") + path, ThemeHelper::getSuccessColor());
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Could not save PNG: ") + QString::fromUtf8(error.what()), ThemeHelper::getErrorColor());
    }
    savingPng_ = false;
    updateFooter();
}

std::optional<VisualizationRecord> VisualizationEditor::showDialog(QWidget *parent, DuckDbManager &manager, Options options) {
    options.storeInProject = false;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Visualization"));
    dialog.resize(1200, 800);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *editor = new VisualizationEditor(manager, std::move(options), &dialog);
    layout->addWidget(editor);
    std::optional<VisualizationRecord> result;
    connect(editor, &VisualizationEditor::saved, &dialog, [&](const VisualizationRecord &record) {
        result = record;
        dialog.accept();
    });
    connect(editor, &VisualizationEditor::closeRequested, &dialog, &QDialog::reject);
    dialog.exec();
    return result;
}

} // namespace kto
