#include "charts/visualization_editor.h"

#include "charts/chart_query_runner.h"
#include "charts/chart_view.h"
#include "editors/field_variable_f2_scope.h"
#include "project/duckdb_manager.h"
#include "model/settings/app_settings.h"
#include "project/duckdb_table_loader.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "visualization/visualization_png_exporter.h"
#include "visualization/visualization_table_schema.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "text/json.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QRegularExpressionValidator>
#include <QRegularExpression>
#include <QScreen>
#include <QMenu>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolTip>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {

const QString kNone = QStringLiteral("(None)");

// A chart type's tile icon: muted while not chosen, in the accent colour once chosen; bars lie flat.
QIcon chartTypeTileIcon(VisualizationChartType type, const QColor &accent) {
    QString name;
    switch (type) {
    case VisualizationChartType::bar:
    case VisualizationChartType::column: name = QStringLiteral("bar_chart"); break;
    case VisualizationChartType::line: name = QStringLiteral("show_chart"); break;
    case VisualizationChartType::area: name = QStringLiteral("area_chart"); break;
    case VisualizationChartType::pie: name = QStringLiteral("pie_chart"); break;
    case VisualizationChartType::scatter: name = QStringLiteral("scatter_plot"); break;
    }
    // Older icon fonts lack the newest glyphs; a close relative stands in.
    if (!MaterialIcons::hasGlyph(name))
        name =
            type == VisualizationChartType::scatter ? QStringLiteral("bubble_chart") : QStringLiteral("insert_chart");
    const auto drawn = [&](const QColor &color) {
        QPixmap pixmap = MaterialIcons::pixmap(name, 22, color);
        return type == VisualizationChartType::bar ? pixmap.transformed(QTransform().rotate(90)) : pixmap;
    };
    QIcon icon;
    icon.addPixmap(drawn(ThemeHelper::getSecondaryTextColor()), QIcon::Normal, QIcon::Off);
    icon.addPixmap(drawn(accent), QIcon::Normal, QIcon::On);
    return icon;
}

// A footer button whose text carries its colour: drawn on the dialog's own surface with a border of that
// colour, so the text keeps its contrast on the dark theme's pale button face too; follows a theme switch.
void outlinedButton(QPushButton *button, QColor (*color)(const AppTheme &)) {
    const auto restyle = [button, color] {
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                             "border-radius: 4px; padding: 4px 12px; }")
                                  .arg(cssColor(color(AppTheme::current()))));
    };
    restyle();
    ThemeNotifier::follow(button, restyle);
}

// Runs its action once a mouse button is let go over the watched widget.
class ReleaseWatcher : public QObject {
public:
    ReleaseWatcher(QObject *parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            QTimer::singleShot(0, this, action_);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

// Selects a line edit's whole text when it takes the focus while `when` holds; after the click that gave
// the focus has placed the cursor.
class SelectOnFocus : public QObject {
public:
    SelectOnFocus(QLineEdit *field, std::function<bool()> when)
        : QObject(field), field_(field), when_(std::move(when)) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::FocusIn && when_())
            QTimer::singleShot(0, field_, [field = field_] { field->selectAll(); });
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *field_;
    std::function<bool()> when_;
};

QLabel *hint(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    ThemeHelper::useSecondaryText(label);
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
QWidget *row(const QString &label, QWidget *control, const QString &help, QWidget *parent, QLabel **labelOut = nullptr,
             QLabel **hintOut = nullptr) {
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(2);
    auto *caption = new QLabel(label, box);
    layout->addWidget(caption);
    layout->addWidget(control);
    if (!help.isEmpty() || hintOut) {
        QLabel *note = hint(help, box);
        layout->addWidget(note);
        if (hintOut)
            *hintOut = note;
    }
    if (labelOut)
        *labelOut = caption;
    return box;
}

// Entries read "Amount  (DOUBLE)" and hold the bare name; a saved name the list lacks selects nothing
// (or "(None)" where that is offered), and the definition keeps it.
void setFieldItems(QComboBox *combo, const QList<AclField> &fields, bool withNone, const QString &current) {
    const QSignalBlocker block(combo);
    combo->clear();
    if (withNone)
        combo->addItem(kNone, QString());
    for (const AclField &field : fields)
        combo->addItem(field.name() + QStringLiteral("  (") + field.type() + QLatin1Char(')'), field.name());
    int index = current.isEmpty() ? (withNone ? 0 : -1)
                                  : combo->findData(current, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && withNone)
        index = 0;
    combo->setCurrentIndex(index);
}

QString boundText(const std::optional<double> &value) {
    if (!value)
        return {};
    QString text = QString::number(*value, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString categoryDescription(VisualizationChartType type) {
    switch (type) {
    case VisualizationChartType::bar: return QStringLiteral("Compares values across categories with horizontal bars.");
    case VisualizationChartType::column:
        return QStringLiteral("Compares values across categories with vertical columns.");
    case VisualizationChartType::line: return QStringLiteral("Shows values across categories as a continuous line.");
    case VisualizationChartType::area:
        return QStringLiteral("Shows values across categories with a filled area under the line.");
    default: return QStringLiteral("Shows parts of a whole as a percentage of 100. Optionally display as a donut.");
    }
}

} // namespace

VisualizationEditor::VisualizationEditor(DuckDbManager &manager, Options options, QWidget *parent)
    : QWidget(parent), manager_(manager), options_(std::move(options)) {
    options_.sourceTableName = options_.sourceTableName.trimmed();
    if (options_.sourceTableId.trimmed().isEmpty())
        options_.sourceTableId = options_.sourceTableName;
    titleEdited_ = options_.existing.has_value();
    options_.taskVisualizationName = options_.taskVisualizationName.trimmed();
    if (options_.taskVisualizationName.isEmpty() && options_.existing && !options_.storeInProject)
        options_.taskVisualizationName = options_.existing->name.trimmed();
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
    // The field hints, and the tiles' icons, take their colours when they are made; remake them in the new theme's.
    ThemeNotifier::follow(this, [this] {
        fillFieldLists();
        for (QToolButton *tile : typeButtons_)
            tile->setIcon(chartTypeTileIcon(VisualizationChartType(tile->property("chartType").toInt()),
                                            ThemeHelper::getPrimaryColor()));
    });
    if (options_.existing)
        savedFingerprint_ = fingerprint();
    // A new chart is clean as it first stands: closing it untouched loses nothing, so nothing is asked.
    QTimer::singleShot(0, this, [this] { changed(false, false, !savedFingerprint_); });
}

// A preview still running answers to nobody; it must not outlive the manager it queries.
VisualizationEditor::~VisualizationEditor() = default;

QString VisualizationEditor::headerTitle() const {
    if (!options_.storeInProject)
        return options_.existing ? QStringLiteral("Edit Visualization Task") : QStringLiteral("Visualization Task");
    return options_.existing ? QStringLiteral("Edit Visualization") : QStringLiteral("Create Visualization");
}

void VisualizationEditor::buildUi() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);

    header_ = new QWidget(this);
    auto *header = new QHBoxLayout(header_);
    header->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    title_ = new QLabel(headerTitle(), header_);
    title_->setFont(AppTheme::font(TextRole::titleLarge));
    titles->addWidget(title_);
    titles->addWidget(hint(QStringLiteral("Choose a visualization type and configure the fields."), header_));
    header->addLayout(titles, 1);
    auto closeButton = [this](QWidget *parent) {
        auto *close = new QToolButton(parent);
        close->setText(QStringLiteral("✕"));
        close->setToolTip(QStringLiteral("Close"));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, &VisualizationEditor::closeRequested);
        return close;
    };
    header->addWidget(closeButton(header_), 0, Qt::AlignTop);
    root->addWidget(header_);

    // With the settings hidden only the chart and this close button remain.
    closeBar_ = new QWidget(this);
    auto *closeBar = new QHBoxLayout(closeBar_);
    closeBar->setContentsMargins(0, 0, 0, 0);
    closeBar->addStretch();
    closeBar->addWidget(closeButton(closeBar_));
    closeBar_->hide();
    root->addWidget(closeBar_);

    if (options_.dataOutdated) {
        auto *strip = new QLabel(QStringLiteral("Data is outdated"), this);
        strip->setObjectName(QStringLiteral("dataOutdatedStrip"));
        strip->setAlignment(Qt::AlignCenter);
        strip->setStyleSheet(QStringLiteral("background: #FFC107; color: #1C1B1F; font-weight: 700; padding: 6px;"));
        root->addWidget(strip);
    }

    sourceBox_ = new QWidget(this);
    auto *sourceLayout = new QVBoxLayout(sourceBox_);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    if (!options_.storeInProject && !options_.taskVisualizationName.isEmpty())
        sourceLayout->addWidget(new QLabel(QStringLiteral("Task: ") + options_.taskVisualizationName, sourceBox_));
    sourceTable_ = new QComboBox(sourceBox_);
    sourceTable_->setPlaceholderText(QStringLiteral("Select a source table"));
    sourceTable_->setEnabled(!options_.lockSource);
    connect(sourceTable_, &QComboBox::textActivated, this, &VisualizationEditor::selectSourceTable);
    auto *sourceBox = row(QStringLiteral("Source table *"), sourceTable_, {}, sourceBox_);
    sourceHint_ = hint(QStringLiteral("Choose the input table for this visualization. You can change it at any time."),
                       sourceBox);
    sourceBox->layout()->addWidget(sourceHint_);
    if (options_.lockSource) {
        sourceBox->hide();
        sourceLayout->addWidget(new QLabel(QStringLiteral("Source: ") + options_.sourceTableName, sourceBox_));
    }
    sourceLayout->addWidget(sourceBox);
    fieldWarnings_ = hint({}, sourceBox_);
    fieldWarnings_->setObjectName(QStringLiteral("fieldWarnings"));
    fieldWarnings_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getWarningColor())));
    fieldWarnings_->hide();
    sourceLayout->addWidget(fieldWarnings_);
    root->addWidget(sourceBox_);

    typeRow_ = new QWidget(this);
    auto *types = new QHBoxLayout(typeRow_);
    types->setContentsMargins(0, 0, 0, 0);
    const QList<VisualizationChartType> order = {VisualizationChartType::bar,  VisualizationChartType::column,
                                                 VisualizationChartType::line, VisualizationChartType::area,
                                                 VisualizationChartType::pie,  VisualizationChartType::scatter};
    const QColor accent = ThemeHelper::getPrimaryColor();
    for (VisualizationChartType type : order) {
        auto *button = new QToolButton(typeRow_);
        button->setObjectName(QStringLiteral("chartTypeTile_") + visualizationChartTypeLabel(type));
        button->setText(visualizationChartTypeLabel(type));
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(chartTypeTileIcon(type, accent));
        button->setProperty("chartType", int(type));
        button->setIconSize(QSize(22, 22));
        button->setFixedWidth(76);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred); // one height for the whole row
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
        // A label wider than the tile goes onto two lines rather than being cut.
        const QString label = visualizationChartTypeLabel(type);
        if (QFontMetrics(small).horizontalAdvance(label) > 76 - 8)
            button->setText(QString(label).replace(label.indexOf(QLatin1Char(' ')), 1, QLatin1Char('\n')));
        button->setAccessibleName(label);
        button->setStyleSheet(
            QStringLiteral("QToolButton { padding: 4px 2px; border: 1px solid %1; border-radius: 6px; } "
                           "QToolButton:checked { background: %2; border: 2px solid %3; font-weight: 600; }")
                .arg(cssColor(ThemeHelper::getPrimaryBorderColor()),
                     QStringLiteral("rgba(%1,%2,%3,0.12)").arg(accent.red()).arg(accent.green()).arg(accent.blue()),
                     cssColor(accent)));
        connect(button, &QToolButton::clicked, this, [this, type] { setChartType(type); });
        typeButtons_.append(button);
        types->addWidget(button);
    }
    types->addStretch();
    root->addWidget(typeRow_);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *scroll = new QScrollArea(splitter);
    settingsPane_ = scroll;
    scroll->setWidgetResizable(true);
    auto *settings = new QWidget(scroll);
    auto *form = new QVBoxLayout(settings);
    // Clear of the scroll frame on both sides, and past the last line when scrolled to the end.
    form->setContentsMargins(8, 4, 8, 8);
    categoryHeading_ = heading({}, settings);
    form->addWidget(categoryHeading_);
    categoryDescription_ = hint({}, settings);
    form->addWidget(categoryDescription_);
    chartTitle_ = new QLineEdit(settings);
    chartTitle_->setObjectName(QStringLiteral("chartTitle"));
    auto *titleRow = row(QStringLiteral("Chart title"), chartTitle_, {}, settings);
    chartTitleHint_ = hint({}, titleRow);
    titleRow->layout()->addWidget(chartTitleHint_);
    form->addWidget(titleRow);
    subtitle_ = new QLineEdit(settings);
    subtitle_->setObjectName(QStringLiteral("chartSubtitle"));
    form->addWidget(row(QStringLiteral("Subtitle"), subtitle_,
                        titleFieldsSupportVariables() ? QStringLiteral("Optional. F2 for {{variables}}.")
                                                      : QStringLiteral("Optional."),
                        settings));
    if (titleFieldsSupportVariables())
        for (QLineEdit *field : {chartTitle_, subtitle_})
            FieldVariableF2Scope::attach(
                field, FieldVariableF2Scope::Options{.variables = options_.taskVariables, .variablesOnly = true}.with(
                           {options_.projectPath, &manager_}));
    connect(chartTitle_, &QLineEdit::textEdited, this, [this] {
        titleEdited_ = true; // from now on the title is the user's
        changed(false);
    });
    // A title made from the fields is selected as the field takes the focus, so typing replaces it rather
    // than appending to it.
    new SelectOnFocus(chartTitle_, [this] { return !titleEdited_ && !chartTitle_->text().isEmpty(); });
    connect(subtitle_, &QLineEdit::textEdited, this, [this] { changed(false); });

    auto combo = [&](QWidget *parent, bool requery = true, bool syncTitle = false) {
        auto *c = new QComboBox(parent);
        connect(c, &QComboBox::currentIndexChanged, this, [this, requery, syncTitle] { changed(requery, syncTitle); });
        return c;
    };
    // A field drop-down stores only what the user picks, so a saved field the table lacks stays saved.
    auto fieldCombo = [&](QWidget *parent, QString VisualizationConfig::*member, bool numeric, bool withNone,
                          bool syncTitle) {
        auto *c = new QComboBox(parent);
        fieldBindings_.append({c, nullptr, member, numeric, withNone, syncTitle, {}});
        connect(c, &QComboBox::activated, this, [this, c, syncTitle] { storeField(c, true, syncTitle); });
        return c;
    };
    auto fieldRow = [&](const QString &label, QComboBox *c, const QString &help, QWidget *parent,
                        QLabel **labelOut = nullptr) {
        QLabel *note = nullptr;
        QWidget *box = row(label, c, help, parent, labelOut, &note);
        FieldBinding *binding = bindingOf(c);
        binding->hint = note;
        binding->help = help;
        return box;
    };
    auto check = [&](const QString &text, QWidget *parent, bool requery) {
        auto *c = new QCheckBox(text, parent);
        connect(c, &QCheckBox::toggled, this, [this, requery] { changed(requery); });
        return c;
    };

    categoryPane_ = new QWidget(settings);
    auto *cat = new QVBoxLayout(categoryPane_);
    cat->setContentsMargins(0, 0, 0, 0);
    category_ = fieldCombo(categoryPane_, &VisualizationConfig::categoryField, false, false, true);
    cat->addWidget(fieldRow(QStringLiteral("Category *"), category_, {}, categoryPane_, &categoryLabel_));
    categoryHint_ = bindingOf(category_)->hint;
    series_ = fieldCombo(categoryPane_, &VisualizationConfig::groupField, false, true, false);
    seriesRow_ = fieldRow(QStringLiteral("Series (optional)"), series_,
                          QStringLiteral("One line per distinct value (e.g. customer). Leave blank for a single line."),
                          categoryPane_);
    cat->addWidget(seriesRow_);
    value_ = fieldCombo(categoryPane_, &VisualizationConfig::valueField, true, false, true);
    cat->addWidget(fieldRow(QStringLiteral("Value *"), value_, {}, categoryPane_, &valueLabel_));
    valueHint_ = bindingOf(value_)->hint;
    compare_ = fieldCombo(categoryPane_, &VisualizationConfig::secondaryValueField, true, true, false);
    compareRow_ = fieldRow(
        QStringLiteral("Compare field (optional)"), compare_,
        QStringLiteral("Second numeric measure on the same chart (e.g. credit limit). Drawn as a red dashed line."),
        categoryPane_);
    cat->addWidget(compareRow_);
    noNumeric_ = new QLabel(QStringLiteral("No numeric fields found in this table."), categoryPane_);
    noNumeric_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    cat->addWidget(noNumeric_);
    aggregation_ = combo(categoryPane_, true, true);
    aggregation_->addItems({"Sum", "Count", "Average", "Minimum", "Maximum"});
    cat->addWidget(row(QStringLiteral("Aggregation *"), aggregation_, {}, categoryPane_));
    lineStyle_ = combo(categoryPane_, false);
    lineStyle_->addItems({"Straight", "Smooth", "Stepped"});
    auto *lineStyleLine = new QWidget(categoryPane_);
    auto *lineStyleLayout = new QHBoxLayout(lineStyleLine);
    lineStyleLayout->setContentsMargins(0, 0, 0, 0);
    lineStyleLayout->addWidget(lineStyle_, 1);
    auto *lineStyleHelp = new QToolButton(lineStyleLine);
    lineStyleHelp->setObjectName(QStringLiteral("lineStyleHelp"));
    lineStyleHelp->setText(QStringLiteral("?"));
    lineStyleHelp->setToolTip(QStringLiteral("About Line Style"));
    connect(lineStyleHelp, &QToolButton::clicked, this, &VisualizationEditor::showLineStyleHelp);
    lineStyleLayout->addWidget(lineStyleHelp);
    lineStyleRow_ = row(QStringLiteral("Line Style"), lineStyleLine, {}, categoryPane_);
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
    xAxis_ = fieldCombo(scatterPane_, &VisualizationConfig::xAxisField, true, false, true);
    sc->addWidget(fieldRow(QStringLiteral("X-Axis *"), xAxis_, QStringLiteral("Select a numeric field for the X-axis."),
                           scatterPane_));
    yAxis_ = fieldCombo(scatterPane_, &VisualizationConfig::yAxisField, true, false, true);
    sc->addWidget(fieldRow(QStringLiteral("Y-Axis *"), yAxis_, QStringLiteral("Select a numeric field for the Y-axis."),
                           scatterPane_));
    scatterNoNumeric_ = new QLabel(QStringLiteral("No numeric fields found in this table."), scatterPane_);
    scatterNoNumeric_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getErrorColor())));
    sc->addWidget(scatterNoNumeric_);
    group_ = fieldCombo(scatterPane_, &VisualizationConfig::groupField, false, true, false);
    sc->addWidget(fieldRow(QStringLiteral("Group / Colour By"), group_,
                           QStringLiteral("Optional categorical field for point colours."), scatterPane_));
    pointLabel_ = fieldCombo(scatterPane_, &VisualizationConfig::pointLabelField, false, true, false);
    sc->addWidget(fieldRow(QStringLiteral("Point Label"), pointLabel_,
                           QStringLiteral("Optional field that identifies each point."), scatterPane_));
    sc->addWidget(heading(QStringLiteral("Tooltip fields"), scatterPane_));
    sc->addWidget(hint(QStringLiteral("Additional fields shown when hovering a point."), scatterPane_));
    tooltipChips_ = new QWidget(scatterPane_);
    tooltipChips_->setObjectName(QStringLiteral("tooltipChips"));
    new QGridLayout(tooltipChips_);
    tooltipChips_->layout()->setContentsMargins(0, 2, 0, 6);
    sc->addWidget(tooltipChips_);
    sc->addWidget(heading(QStringLiteral("Point & display"), scatterPane_));
    pointStyle_ = combo(scatterPane_);
    pointStyle_->addItems({"Fixed Size (Scatter Diagram)", "Size by Field (Bubble Chart)"});
    sc->addWidget(row(QStringLiteral("Point Style"), pointStyle_,
                      QStringLiteral("Fixed Size for a classic scatter; Size by Field for bubbles."), scatterPane_));
    const auto plain = [](int value) { return QString::number(value); };
    auto slider = [&](int low, int high, const std::function<QString(int)> &label) {
        auto *s = new QSlider(Qt::Horizontal, scatterPane_);
        s->setRange(low, high);
        s->setPageStep(1);
        // While dragging, a label over the handle reads what the caption will.
        connect(s, &QSlider::sliderMoved, s, [s, label](int value) {
            const QString text = label(value);
            s->setProperty("dragLabel", text);
            const double at = double(value - s->minimum()) / std::max(1, s->maximum() - s->minimum());
            QToolTip::showText(s->mapToGlobal(QPoint(int(at * s->width()), -s->height())), text, s);
        });
        return s;
    };
    pointSize_ = slider(2, 20, plain);
    pointSize_->setObjectName(QStringLiteral("pointSize"));
    // The sliders store only what the user moves them to: a saved size or opacity between two steps stays.
    connect(pointSize_, &QSlider::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        config_.pointSize = value;
        changed(false);
    });
    pointSizeRow_ = row(QStringLiteral("Point size"), pointSize_, {}, scatterPane_, &pointSizeCaption_);
    sc->addWidget(pointSizeRow_);
    bubbleRow_ = new QWidget(scatterPane_);
    auto *bubbles = new QVBoxLayout(bubbleRow_);
    bubbles->setContentsMargins(0, 0, 0, 0);
    bubbleSize_ = fieldCombo(bubbleRow_, &VisualizationConfig::bubbleSizeField, true, false, false);
    bubbles->addWidget(fieldRow(QStringLiteral("Bubble Size Field *"), bubbleSize_,
                                QStringLiteral("Numeric field that drives bubble area."), bubbleRow_));
    bubbleMin_ = slider(2, 24, plain);
    bubbleMin_->setObjectName(QStringLiteral("bubbleMinSize"));
    bubbleMax_ = slider(2, 36, plain);
    bubbleMax_->setObjectName(QStringLiteral("bubbleMaxSize"));
    bubbles->addWidget(row(QStringLiteral("Minimum bubble size"), bubbleMin_, {}, bubbleRow_, &bubbleMinCaption_));
    bubbles->addWidget(row(QStringLiteral("Maximum bubble size"), bubbleMax_, {}, bubbleRow_, &bubbleMaxCaption_));
    connect(bubbleMin_, &QSlider::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        std::tie(config_.bubbleMinSize, config_.bubbleMaxSize) =
            VisualizationEditorRules::bubbleSizesAfterMinimum(value, config_.bubbleMaxSize);
        const QSignalBlocker block(bubbleMax_);
        bubbleMax_->setValue(int(std::lround(config_.bubbleMaxSize)));
        changed(false);
    });
    connect(bubbleMax_, &QSlider::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        std::tie(config_.bubbleMinSize, config_.bubbleMaxSize) =
            VisualizationEditorRules::bubbleSizesAfterMaximum(config_.bubbleMinSize, value);
        const QSignalBlocker block(bubbleMin_);
        bubbleMin_->setValue(int(std::lround(config_.bubbleMinSize)));
        changed(false);
    });
    sc->addWidget(bubbleRow_);
    // 0.1 to 1.0 in steps of 0.05
    opacity_ = slider(2, 20, [](int value) { return QString::number(value * 5) + QLatin1Char('%'); });
    opacity_->setObjectName(QStringLiteral("pointOpacity"));
    connect(opacity_, &QSlider::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        config_.pointOpacity = value / 20.0;
        changed(false);
    });
    sc->addWidget(row(QStringLiteral("Point opacity"), opacity_, {}, scatterPane_, &opacityCaption_));
    gridlines_ = check(QStringLiteral("Show gridlines"), scatterPane_, true);
    scatterLegend_ = check(QStringLiteral("Show legend"), scatterPane_, true);
    pointLabels_ = check(QStringLiteral("Show point labels"), scatterPane_, true);
    zeroBaseline_ = check(QStringLiteral("Show zero baseline"), scatterPane_, false);
    for (QCheckBox *box : {gridlines_, scatterLegend_, pointLabels_, zeroBaseline_})
        sc->addWidget(box);
    xTitle_ = new QLineEdit(scatterPane_);
    yTitle_ = new QLineEdit(scatterPane_);
    sc->addWidget(row(QStringLiteral("X-axis title"), xTitle_,
                      QStringLiteral("Optional. Defaults to the X-axis field name."), scatterPane_));
    sc->addWidget(row(QStringLiteral("Y-axis title"), yTitle_,
                      QStringLiteral("Optional. Defaults to the Y-axis field name."), scatterPane_));
    for (QLineEdit *edit : {xTitle_, yTitle_})
        connect(edit, &QLineEdit::textEdited, this, [this] { changed(true); });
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
    // Only a sign, digits and the point get in: other typed characters are dropped.
    auto *boundChars = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-0-9.]*")), this);
    for (QLineEdit *edit : {xMin_, xMax_, yMin_, yMax_}) {
        edit->setValidator(boundChars);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { updateAxisBound(edit); });
    }
    sc->addWidget(heading(QStringLiteral("Trend line"), scatterPane_));
    trendLine_ = combo(scatterPane_);
    trendLine_->addItems({"None", "Linear trend line"});
    sc->addWidget(row(QStringLiteral("Trend line"), trendLine_, {}, scatterPane_));
    trendStats_ = check(QStringLiteral("Show R² and correlation on chart"), scatterPane_, true);
    sc->addWidget(trendStats_);
    trendLineText_ = hint({}, scatterPane_);
    trendLineText_->setObjectName(QStringLiteral("trendStatisticsLine"));
    sc->addWidget(trendLineText_);
    form->addWidget(scatterPane_);
    form->addStretch();
    scroll->setWidget(settings);

    auto *previewPane = new QWidget(splitter);
    auto *previewLayout = new QVBoxLayout(previewPane);
    previewLayout->setContentsMargins(8, 0, 0, 0);
    auto *previewHeader = new QHBoxLayout;
    previewHeading_ = new QLabel(QStringLiteral("Preview"), previewPane);
    QFont headingFont = AppTheme::font(TextRole::titleMedium);
    headingFont.setWeight(QFont::Bold);
    previewHeading_->setFont(headingFont);
    previewHeader->addWidget(previewHeading_, 1);
    showSettings_ = new QCheckBox(QStringLiteral("Show settings"), previewPane);
    showSettings_->setObjectName(QStringLiteral("showSettings"));
    showSettings_->setChecked(true);
    connect(showSettings_, &QCheckBox::toggled, this, &VisualizationEditor::setSettingsShown);
    previewHeader->addWidget(showSettings_);
    previewLayout->addLayout(previewHeader);
    chart_ = new ChartView(previewPane);
    previewLayout->addWidget(chart_, 1);
    previewNote_ = new QLabel(previewPane);
    previewNote_->setObjectName(QStringLiteral("previewSourceNote"));
    previewNote_->setWordWrap(true);
    previewNote_->setFont(AppTheme::font(TextRole::bodySmall));
    ThemeHelper::useSecondaryText(previewNote_);
    previewLayout->addWidget(previewNote_);
    splitter->addWidget(scroll);
    splitter->addWidget(previewPane);
    splitter->setObjectName(QStringLiteral("visualizationSplit"));
    splitter->setHandleWidth(6);
    splitter->setStretchFactor(0, 45);
    splitter->setStretchFactor(1, 55);
    // The split opens at the stored share and is stored again once a drag of its handle ends (not during).
    settingsFraction_ =
        AppSettings::clampVisualizationEditorSettingsFraction(AppSettings::load().visualizationEditorSettingsFraction);
    splitter->setSizes({int(settingsFraction_ * 10000), int((1 - settingsFraction_) * 10000)});
    // The handle stops at a quarter and three quarters while it is dragged, not only when the share is stored.
    connect(splitter, &QSplitter::splitterMoved, this, [this, splitter] {
        const QList<int> sizes = splitter->sizes();
        const int available = sizes.value(0) + sizes.value(1);
        if (available <= 0 || sizes.value(0) <= 0)
            return;
        const double share = double(sizes[0]) / available;
        settingsFraction_ = AppSettings::clampVisualizationEditorSettingsFraction(share);
        if (settingsFraction_ != share) {
            const int settings = int(std::lround(settingsFraction_ * available));
            splitter->setSizes({settings, available - settings});
        }
    });
    splitter->handle(1)->installEventFilter(new ReleaseWatcher(splitter->handle(1), [this] {
        const double fraction = settingsFraction_;
        AppSettings::update([fraction](AppSettings &settings) {
            settings.visualizationEditorSettingsFraction = fraction;
        }); // a settings file that cannot be written keeps the share for this editor only
    }));
    root->addWidget(splitter, 1);

    footer_ = new QWidget(this);
    auto *footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    if (options_.deleteAction) {
        deleteButton_ = new QPushButton(QStringLiteral("Delete"), footer_);
        outlinedButton(deleteButton_, ThemeHelper::getErrorColor);
        connect(deleteButton_, &QPushButton::clicked, this,
                [this] { options_.deleteAction(qobject_cast<QDialog *>(window())); });
        footer->addWidget(deleteButton_);
    }
    if (options_.offerUpdate && options_.updateFieldFlowAction) {
        updateButton_ = new QPushButton(QStringLiteral("Update Field Flow"), footer_);
        outlinedButton(updateButton_, ThemeHelper::getWarningColor);
        connect(updateButton_, &QPushButton::clicked, this,
                [this] { options_.updateFieldFlowAction(qobject_cast<QDialog *>(window())); });
        footer->addWidget(updateButton_);
    }
    footer->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer_);
    savePng_ = new QPushButton(QStringLiteral("Save as PNG"), footer_);
    save_ = new QPushButton(options_.existing ? QStringLiteral("Save Changes") : QStringLiteral("Save Visualization"),
                            footer_);
    save_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &VisualizationEditor::closeRequested);
    connect(savePng_, &QPushButton::clicked, this, &VisualizationEditor::saveAsPng);
    connect(save_, &QPushButton::clicked, this, &VisualizationEditor::save);
    footer->addWidget(cancel_);
    footer->addWidget(savePng_);
    footer->addWidget(save_);
    // Embedded, saving and PNG export are the workspace's commands; the footer keeps Delete and Update
    // Field Flow only, and is left out when neither is offered.
    if (options_.storeInProject) {
        for (QPushButton *button : {cancel_, savePng_, save_})
            button->hide();
        footer_->setVisible(deleteButton_ || updateButton_);
    }
    root->addWidget(footer_);
}

VisualizationEditor::FieldBinding *VisualizationEditor::bindingOf(QComboBox *combo) {
    for (FieldBinding &binding : fieldBindings_)
        if (binding.combo == combo)
            return &binding;
    return nullptr;
}

void VisualizationEditor::storeField(QComboBox *combo, bool requery, bool syncTitle) {
    if (syncing_)
        return;
    FieldBinding *binding = bindingOf(combo);
    if (!binding || combo->currentIndex() < 0)
        return;
    config_.*(binding->member) = combo->currentData().toString();
    // The compare drop-down leaves out the value field, so its entries follow a new value field.
    if (combo == value_)
        fillFieldLists();
    changed(requery, syncTitle);
}

void VisualizationEditor::setSettingsShown(bool shown) {
    settingsShown_ = shown;
    {
        const QSignalBlocker block(showSettings_);
        showSettings_->setChecked(shown);
    }
    for (QWidget *part : {header_, sourceBox_, typeRow_, settingsPane_})
        part->setVisible(shown);
    footer_->setVisible(shown && (!options_.storeInProject || deleteButton_ || updateButton_));
    closeBar_->setVisible(!shown);
    updateVisibility();
}

void VisualizationEditor::showLineStyleHelp() {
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

void VisualizationEditor::updateAxisBound(QLineEdit *edit) {
    const VisualizationEditorRules::BoundChange change = VisualizationEditorRules::axisBoundChange(edit->text());
    if (change.edit == VisualizationEditorRules::BoundEdit::keep)
        return;
    std::optional<double> &bound = edit == xMin_   ? config_.xAxisMin
                                   : edit == xMax_ ? config_.xAxisMax
                                   : edit == yMin_ ? config_.yAxisMin
                                                   : config_.yAxisMax;
    bound = change.edit == VisualizationEditorRules::BoundEdit::set ? std::optional(change.value) : std::nullopt;
    changed(false);
}

void VisualizationEditor::rebuildTooltipChips() {
    auto *grid = static_cast<QGridLayout *>(tooltipChips_->layout());
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<QWidget *> chips;
    for (const QString &name : config_.tooltipFields) {
        auto *chip = new QToolButton(tooltipChips_);
        chip->setText(name + QStringLiteral("  ✕"));
        chip->setToolTip(QStringLiteral("Remove ") + name);
        chip->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; padding: 2px 10px; }")
                .arg(cssColor(ThemeHelper::getPrimaryBorderColor())));
        connect(chip, &QToolButton::clicked, this, [this, name] {
            config_.tooltipFields = VisualizationEditorRules::withoutTooltipField(config_.tooltipFields, name);
            // The chip that was clicked goes away once its click has been handled.
            QTimer::singleShot(0, this, [this] { rebuildTooltipChips(); });
            changed(true);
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
    for (const AclField &field : fields_) {
        if (config_.tooltipFields.contains(field.name()))
            continue;
        const QString name = field.name();
        menu->addAction(name + QStringLiteral("  (") + field.type() + QLatin1Char(')'), this, [this, name] {
            config_.tooltipFields = VisualizationEditorRules::withTooltipField(config_.tooltipFields, name);
            QTimer::singleShot(0, this, [this] { rebuildTooltipChips(); });
            changed(true);
        });
    }
    add->setMenu(menu);
    add->setEnabled(!menu->isEmpty());
    chips.append(add);
    for (int i = 0; i < chips.size(); ++i)
        grid->addWidget(chips[i], i / 3, i % 3, Qt::AlignLeft);
    grid->setColumnStretch(3, 1);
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
    sourceHint_->setText(
        highlight ? QStringLiteral("Select a source table to begin.")
                  : QStringLiteral("Choose the input table for this visualization. You can change it at any time."));
    sourceHint_->setStyleSheet(
        QStringLiteral("color: %1;%2")
            .arg(cssColor(highlight ? ThemeHelper::getWarningColor() : ThemeHelper::getSecondaryTextColor()),
                 highlight ? QStringLiteral(" font-weight: 600;") : QString()));
}

void VisualizationEditor::loadFields() {
    fields_.clear();
    sourceUnavailable_.clear();
    fieldsMessage_.clear();
    fieldWarnings_->hide();
    const QList<AclField> expected =
        VisualizationEditorRules::dedupeFieldsByName(options_.expectedFields.value_or(QList<AclField>{}));
    // A flow task whose upstream has not run yet is configured on the fields it expects.
    const bool onExpected = options_.expectedFields && !expected.isEmpty();
    const auto showSourceLine = [this](const QString &line) {
        sourceUnavailable_ = line;
        fieldWarnings_->setText(line);
        fieldWarnings_->show();
    };
    if (options_.sourceTableName.isEmpty()) {
        fillFieldLists();
        return;
    }
    if (options_.projectPath.trimmed().isEmpty()) {
        fields_ = expected;
        if (!options_.expectedFields || options_.expectedFields->isEmpty())
            showSourceLine(QStringLiteral("Connect an upstream table so field metadata is available."));
        fieldsMessage_ = QStringLiteral("No data is available yet. Configure the chart using expected fields.");
        fillFieldLists();
        return;
    }
    try {
        manager_.ensureOpen(options_.projectPath);
        if (!VisualizationRepository::tableExists(manager_, options_.sourceTableName)) {
            fields_ = expected;
            if (onExpected)
                fieldsMessage_ =
                    QStringLiteral("No data has been generated yet. Configure the chart using expected fields.");
            else
                // Every field would read as missing and the preview would only repeat the engine's
                // complaint: say once what is gone and how to bring it back.
                showSourceLine(
                    VisualizationEditorRules::sourceUnavailableMessage(options_.sourceTableName, options_.lockSource));
            fillFieldLists();
            return;
        }
        fields_ = VisualizationEditorRules::flowTaskFieldPickerList(
            options_.expectedFields ? expected : QList<AclField>{},
            VisualizationEditorRules::dedupeFieldsByName(
                VisualizationTableSchema::describeFields(manager_, options_.projectPath, options_.sourceTableName)));
        const QStringList warnings = visualizationFieldCompatibilityWarnings(config_, fields_);
        fieldWarnings_->setText(warnings.join(QLatin1Char('\n')));
        fieldWarnings_->setVisible(!warnings.isEmpty());
    } catch (const std::exception &error) {
        if (onExpected) {
            fields_ = expected;
            fieldsMessage_ = QStringLiteral("Could not load table data. Configure using expected fields.");
        } else {
            fieldWarnings_->setText(QStringLiteral("Could not load fields: ") + QString::fromUtf8(error.what()));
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
        if (visualizationHasConfiguredFieldMappings(config_) && !warnings.isEmpty()) {
            QMessageBox box(
                QMessageBox::Warning, QStringLiteral("Table fields do not match"),
                QStringLiteral("The table \"") + name +
                    QStringLiteral("\" is missing some fields this visualization expects:\n") + QStringLiteral("• ") +
                    warnings.join(QStringLiteral("\n• ")) +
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
    preview_ = {};
    previewError_.clear();
    syncControlsFromConfig();
    changed(true, !titleEdited_);
}

void VisualizationEditor::fillFieldLists() {
    QList<AclField> numeric;
    for (const AclField &field : fields_)
        if (VisualizationFieldTypes::isNumeric(field.type()))
            numeric.append(field);
    const bool wasSyncing = syncing_;
    syncing_ = true;
    for (FieldBinding &binding : fieldBindings_) {
        QList<AclField> offered = binding.numeric ? numeric : fields_;
        if (binding.combo == compare_)
            offered.removeIf([this](const AclField &field) { return field.name() == config_.valueField; });
        const QString saved = config_.*(binding.member);
        setFieldItems(binding.combo, offered, binding.withNone, saved);
        if (binding.hint) {
            const bool missing =
                !fields_.isEmpty() && VisualizationEditorRules::savedFieldMissing(saved, fields_, binding.numeric);
            binding.hint->setText(missing ? VisualizationEditorRules::missingFieldWarning(saved) : binding.help);
            binding.hint->setVisible(missing || !binding.help.isEmpty());
            binding.hint->setStyleSheet(
                missing ? QStringLiteral("color: %1; font-weight: 500;").arg(cssColor(ThemeHelper::getWarningColor()))
                        : QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getSecondaryTextColor())));
        }
    }
    noNumeric_->setVisible(!fields_.isEmpty() && numeric.isEmpty());
    scatterNoNumeric_->setVisible(!fields_.isEmpty() && numeric.isEmpty());
    rebuildTooltipChips();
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
    bubbleMin_->setValue(int(std::lround(config_.bubbleMinSize)));
    bubbleMax_->setValue(int(std::lround(config_.bubbleMaxSize)));
    opacity_->setValue(int(std::round(config_.pointOpacity * 20)));
    gridlines_->setChecked(config_.showGridlines);
    scatterLegend_->setChecked(config_.showLegend);
    pointLabels_->setChecked(config_.showPointLabels);
    zeroBaseline_->setChecked(config_.showZeroBaseline);
    xTitle_->setText(config_.xAxisTitle.value_or(QString()));
    yTitle_->setText(config_.yAxisTitle.value_or(QString()));
    xFormat_->setCurrentIndex(int(config_.xAxisNumberFormat));
    yFormat_->setCurrentIndex(int(config_.yAxisNumberFormat));
    if (xMin_->text().isEmpty())
        xMin_->setText(boundText(config_.xAxisMin));
    if (xMax_->text().isEmpty())
        xMax_->setText(boundText(config_.xAxisMax));
    if (yMin_->text().isEmpty())
        yMin_->setText(boundText(config_.yAxisMin));
    if (yMax_->text().isEmpty())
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
    categoryLabel_->setText(pie          ? QStringLiteral("Category (slices) *")
                            : lineOrArea ? QStringLiteral("Category (X-axis) *")
                                         : QStringLiteral("Category *"));
    valueLabel_->setText(lineOrArea ? QStringLiteral("Value (Y-axis) *") : QStringLiteral("Value *"));
    bindingOf(category_)->help = pie ? QStringLiteral("Select the dimension that defines the slices of the pie.")
                                 : lineOrArea ? QStringLiteral("Select the dimension for the X-axis (e.g. date).")
                                              : QStringLiteral("Select the dimension for the category axis.");
    bindingOf(value_)->help = lineOrArea ? QStringLiteral("Select the numeric measure for the Y-axis.")
                                         : QStringLiteral("Select the numeric measure to aggregate for each category.");
    for (QComboBox *combo : {category_, value_}) {
        const FieldBinding *binding = bindingOf(combo);
        if (fields_.isEmpty() ||
            !VisualizationEditorRules::savedFieldMissing(config_.*(binding->member), fields_, binding->numeric)) {
            binding->hint->setText(binding->help);
            binding->hint->show();
        }
    }
    categoryHeading_->setText(scatter ? QStringLiteral("Scatter Diagram")
                                      : visualizationChartTypeLabel(type) + QStringLiteral(" Chart"));
    categoryDescription_->setText(scatter ? QStringLiteral("Plots each record as a point using two numeric fields.")
                                          : categoryDescription(type));
    if (!settingsShown_) {
        const QString typed = chartTitle_->text().trimmed();
        previewHeading_->setText(typed.isEmpty() ? QStringLiteral("Visualization") : typed);
    } else {
        previewHeading_->setText(QStringLiteral("Preview"));
    }
    previewNote_->setText(QStringLiteral("Preview uses the current contents of ") + options_.sourceTableName +
                          QStringLiteral(". The source table is not modified."));
    previewNote_->setVisible(settingsShown_);
    chartTitleHint_->setText((scatter ? QStringLiteral("Optional. Defaults to “[Y] vs [X]”.")
                                      : QStringLiteral("Optional. Defaults to “[Value] by [Category]”.")) +
                             (titleFieldsSupportVariables() ? QStringLiteral(" F2 for {{variables}}.") : QString()));
    const bool bubbles = config_.pointStyle == ScatterPointStyle::sizeByField;
    pointSizeRow_->setVisible(!bubbles);
    bubbleRow_->setVisible(bubbles);
    // The captions read the stored values, which a saved chart may hold between two slider steps.
    pointSizeCaption_->setText(QStringLiteral("Point size: ") + QString::number(std::lround(config_.pointSize)));
    opacityCaption_->setText(QStringLiteral("Point opacity: ") +
                             QString::number(std::lround(config_.pointOpacity * 100)) + QLatin1Char('%'));
    bubbleMinCaption_->setText(QStringLiteral("Minimum bubble size: ") +
                               QString::number(std::lround(config_.bubbleMinSize)));
    bubbleMaxCaption_->setText(QStringLiteral("Maximum bubble size: ") +
                               QString::number(std::lround(config_.bubbleMaxSize)));
    chartTitle_->setPlaceholderText(config_.withTitle(std::nullopt).resolvedTitle());
}

// Reads every control into the definition, then redraws at once and, when the change alters the query,
// queries again after a pause.
void VisualizationEditor::changed(bool requery, bool syncTitle, bool asFirstState) {
    if (syncing_)
        return;
    VisualizationConfig &c = config_;
    const QString subtitle = subtitle_->text().trimmed();
    c.subtitle = subtitle.isEmpty() ? std::nullopt : std::optional(subtitle);
    if (c.chartType == VisualizationChartType::scatter) {
        c.pointStyle = ScatterPointStyle(std::max(pointStyle_->currentIndex(), 0));
        c.showGridlines = gridlines_->isChecked();
        c.showLegend = scatterLegend_->isChecked();
        c.showPointLabels = pointLabels_->isChecked();
        c.showZeroBaseline = zeroBaseline_->isChecked();
        c.xAxisTitle = xTitle_->text().trimmed().isEmpty() ? std::nullopt : std::optional(xTitle_->text().trimmed());
        c.yAxisTitle = yTitle_->text().trimmed().isEmpty() ? std::nullopt : std::optional(yTitle_->text().trimmed());
        c.xAxisNumberFormat = VisualizationAxisNumberFormat(std::max(xFormat_->currentIndex(), 0));
        c.yAxisNumberFormat = VisualizationAxisNumberFormat(std::max(yFormat_->currentIndex(), 0));
        c.trendLine = ScatterTrendLine(std::max(trendLine_->currentIndex(), 0));
        c.showTrendStats = trendStats_->isChecked();
    } else {
        const bool lineOrArea =
            c.chartType == VisualizationChartType::line || c.chartType == VisualizationChartType::area;
        if (lineOrArea)
            c.lineStyle = VisualizationLineStyle(std::max(lineStyle_->currentIndex(), 0));
        c.aggregation = VisualizationAggregation(std::max(aggregation_->currentIndex(), 0));
        c.donutHole = donut_->isChecked();
        c.showPercentage = showPercentage_->isChecked();
        c.showValue = showValue_->isChecked();
        c.showLegend = showLegend_->isChecked();
        c.excludeBlankCategories = excludeBlank_->isChecked();
        c.sortDescending = sortDescending_->isChecked();
    }
    if (syncTitle && !titleEdited_)
        syncTitleFromFields();
    const QString title = chartTitle_->text().trimmed();
    c.title = title.isEmpty() ? std::nullopt : std::optional(title);
    updateVisibility();
    if (requery || generation_ == 0)
        schedulePreview();
    else
        applyPreview(appliedGeneration_, preview_, previewError_);
    if (asFirstState)
        savedFingerprint_ = fingerprint();
    const bool dirty = hasUnsavedChanges();
    if (dirty != lastDirty_) {
        lastDirty_ = dirty;
        emit dirtyChanged(dirty);
    }
}

// Until the user types a title, it follows the chosen fields.
void VisualizationEditor::syncTitleFromFields() {
    if (const std::optional<QString> generated = VisualizationEditorRules::generatedTitle(config_))
        chartTitle_->setText(*generated);
}

void VisualizationEditor::schedulePreview() {
    ++generation_;
    previewTimer_->start(350);
    updateFooter();
}

void VisualizationEditor::refreshPreviewNow() {
    previewTimer_->stop();
    const quint64 generation = ++generation_;
    if (options_.sourceTableName.isEmpty() || !sourceUnavailable_.isEmpty() || !fieldsMessage_.isEmpty() ||
        !config_.hasRequiredFields()) {
        applyPreview(generation, {}, {});
        return;
    }
    chart_->setMessage(QStringLiteral("Loading preview…"));
    updateFooter();
    // Only the newest run's outcome is applied.
    runChartQuery(this, manager_, config_, ScatterQueryBuilder::previewLimit,
                  [this, generation](const ChartQueryOutcome &outcome) {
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
    } else if (!sourceUnavailable_.isEmpty()) {
        chart_->setMessage(sourceUnavailable_);
    } else if (!fieldsMessage_.isEmpty()) {
        chart_->setMessage(fieldsMessage_);
    } else if (!config_.hasRequiredFields()) {
        chart_->setMessage(
            scatter ? (config_.isBubbleSizing()
                           ? QStringLiteral("Select X-axis, Y-axis, and a Bubble Size field to preview the chart.")
                           : QStringLiteral("Select X-axis and Y-axis fields to preview the chart."))
                    : QStringLiteral("Select a category and value field to preview the chart."));
    } else if (scatter && data.points.isEmpty()) {
        chart_->setMessage(QStringLiteral("No valid points to display. Null or non-numeric X/Y values are excluded."));
    } else {
        chart_->setChart(config_, data);
    }
    trendLineText_->setText(data.trend ? VisualizationEditorRules::trendStatisticsLine(*data.trend) : QString());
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
    save_->setText(saving_             ? QStringLiteral("Saving…")
                   : options_.existing ? QStringLiteral("Save Changes")
                                       : QStringLiteral("Save Visualization"));
    savePng_->setEnabled(canExportPng());
    savePng_->setText(savingPng_ ? QStringLiteral("Saving PNG…") : QStringLiteral("Save as PNG"));
}

QString VisualizationEditor::fingerprint() const {
    return fromStd(config_.withSourceTable(options_.sourceTableName).toJson().dump()) + chartTitle_->text() +
           subtitle_->text();
}

bool VisualizationEditor::hasUnsavedChanges() const {
    return !savedFingerprint_ || *savedFingerprint_ != fingerprint();
}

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
    // A flow task's chart is named after its task, whatever its title reads.
    if (!options_.storeInProject && !options_.taskVisualizationName.isEmpty())
        request.flowTaskName = options_.taskVisualizationName;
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
        result = VisualizationEditorSaver::save(
            manager_, request, [this](const QString &name) -> std::optional<DuplicateNameAction> {
                QMessageBox box(
                    QMessageBox::Question, QStringLiteral("Visualization name already exists"),
                    QStringLiteral("A visualization named \"") + name +
                        QStringLiteral("\" already exists.\n\nReplace it, change the chart title, or cancel."),
                    QMessageBox::NoButton, this);
                QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
                QPushButton *different =
                    box.addButton(QStringLiteral("Use a different title"), QMessageBox::ActionRole);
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
    if (const std::optional<QString> note = VisualizationEditorRules::workingTableSaveNote(options_.sourceTableName))
        Notice::show(this, result.notice.isEmpty() ? *note : result.notice + QStringLiteral(". ") + *note,
                     ThemeHelper::getWarningColor(), 6000);
    else if (!result.notice.isEmpty())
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
    const QString chosen = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Visualization as PNG"),
        VisualizationPngExporter::suggestedSavePath(manager_.isOpen() ? manager_.projectPath() : QString(),
                                                    stem + QStringLiteral(".png")),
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
        Notice::show(this, QStringLiteral("Could not save PNG: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
    savingPng_ = false;
    updateFooter();
}

bool VisualizationEditor::titleFieldsSupportVariables() const {
    return !options_.storeInProject && (!options_.taskVariables.isEmpty() || !options_.projectPath.trimmed().isEmpty());
}

namespace {

// At most 92 % of the window's width and 90 % of its height, 24 pixels clear of its edges.
QSize editorDialogSize(const QWidget *parent) {
    const QWidget *window = parent ? parent->window() : nullptr;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize room = window ? window->size() : screen ? screen->availableGeometry().size() : QSize(1280, 800);
    // Never below 900 by 560, so a small window still gets a usable editor.
    return {std::max(900, std::min(int(room.width() * 0.92), room.width() - 48)),
            std::max(560, std::min(int(room.height() * 0.9), room.height() - 48))};
}

} // namespace

std::optional<VisualizationRecord> VisualizationEditor::showDialog(QWidget *parent, DuckDbManager &manager,
                                                                   Options options) {
    options.storeInProject = false;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Visualization"));
    const QSize size = editorDialogSize(parent);
    dialog.setMinimumSize(900, 560);
    dialog.setMaximumSize(size);
    dialog.resize(size);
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
