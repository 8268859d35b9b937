/*
 * Holds one chart definition in state_ and lets the settings panes edit it, the preview pane draw
 * it and save() turn it into a record. User edits end in changed(), which reads the controls into
 * the definition, refreshes the preview and compares fingerprints to report unsaved changes. While
 * code fills the controls, state_.syncing is set and changed() returns at once. The editor runs
 * either embedded in the workspace (storeInProject) or as a flow task's modal dialog through
 * showDialog; it does not close itself but emits closeRequested.
 */
#include "charts/visualization_editor.h"

#include "charts/chart_view.h"
#include "charts/visualization_category_pane.h"
#include "charts/visualization_editor_saving.h"
#include "charts/visualization_editor_widgets.h"
#include "charts/visualization_preview_pane.h"
#include "charts/visualization_scatter_pane.h"
#include "charts/visualization_type_tiles.h"
#include "editors/field_variable_f2_scope.h"
#include "model/settings/app_settings.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_loader.h"
#include "text/json.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "widgets/notice.h"

#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace kto {

namespace {

// A footer button whose text carries its colour: drawn on the dialog's own surface with a border of that
// colour, so the text keeps its contrast on the dark theme's pale button face too; follows a theme switch.
void outlinedButton(QPushButton *button, QColor (*color)(const AppTheme &)) {
    // The colour is held as a function and asked again on each restyle, because after a theme
    // switch the same function gives another colour.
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
    // Making the watcher does not install it; the caller does that. As a child of `parent` it goes
    // away with it.
    ReleaseWatcher(QObject *parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Waits for the next turn of the event loop, so the watched widget has dealt with the
        // release before the action runs. The event itself is passed on, not swallowed.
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
        // The condition is asked at the moment of focus, while the selection waits a turn. With
        // the field as the timer's context, the selection is dropped if the field is destroyed in
        // between.
        if (event->type() == QEvent::FocusIn && when_())
            QTimer::singleShot(0, field_, [field = field_] { field->selectAll(); });
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit *field_;
    std::function<bool()> when_;
};

// The default covers the pie; a scatter chart does not get here, as updateVisibility words it
// itself.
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

// A choice in a field drop-down comes back through this callback and asks for a new query in each
// case; the mapping says whether the title follows.
VisualizationEditor::VisualizationEditor(DuckDbManager &manager, Options options, QWidget *parent)
    : QWidget(parent), manager_(manager), options_(std::move(options)),
      fieldMapping_([this](QComboBox *combo, bool syncTitle) { storeField(combo, true, syncTitle); }) {
    // Trimmed before the id falls back on it, so the name " orders " without an id gives "orders"
    // for both.
    options_.sourceTableName = options_.sourceTableName.trimmed();
    if (options_.sourceTableId.trimmed().isEmpty())
        options_.sourceTableId = options_.sourceTableName;
    // A stored chart's title counts as the user's own, so picking other fields does not overwrite
    // it.
    titleEdited_ = options_.existing.has_value();
    options_.taskVisualizationName = options_.taskVisualizationName.trimmed();
    // A flow task without a name of its own takes the stored chart's name, which save() then hands
    // on as the task name.
    if (options_.taskVisualizationName.isEmpty() && options_.existing && !options_.storeInProject)
        options_.taskVisualizationName = options_.existing->name.trimmed();
    // The table given in the options wins over the one stored with the chart.
    if (options_.existing)
        state_.config = options_.existing->toConfig().withSourceTable(options_.sourceTableName);
    else
        state_.config.sourceTable = options_.sourceTableName;
    state_.syncing = true; // controls report their first values while they are built
    // The order matters: buildUi makes the controls that the two loads fill, and
    // syncControlsFromConfig comes last because it ends the syncing state set above.
    buildUi();
    loadTables();
    loadFields();
    syncControlsFromConfig();
    // The field hints, and the tiles' icons, take their colours when they are made; remake them in the new theme's.
    ThemeNotifier::follow(this, [this] {
        fillFieldLists();
        typeRow_->recolour();
    });
    // An existing chart is compared with its state as loaded, so this waits until the title fields
    // are filled. A new chart has no fingerprint yet; the queued changed() below takes it once the
    // controls have been read.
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
    titles->addWidget(
        visualizationHint(QStringLiteral("Choose a visualization type and configure the fields."), header_));
    header->addLayout(titles, 1);
    // Used for the header and for the bar that replaces it. Both buttons just emit closeRequested,
    // leaving it to the host to close or to ask first.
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

    // Decided once, while the editor is built. The strip is not among the parts setSettingsShown
    // hides, so it stays above the chart when the settings are closed.
    if (options_.dataOutdated) {
        auto *strip = new QLabel(QStringLiteral("Data is outdated"), this);
        strip->setObjectName(QStringLiteral("dataOutdatedStrip"));
        strip->setAlignment(Qt::AlignCenter);
        strip->setStyleSheet(QStringLiteral("background: #FFC107; color: #1C1B1F; font-weight: 700; padding: 6px;"));
        root->addWidget(strip);
    }

    root->addWidget(buildSourceBox());
    typeRow_ = new VisualizationTypeTiles(this);
    connect(typeRow_, &VisualizationTypeTiles::chosen, this, &VisualizationEditor::setChartType);
    root->addWidget(typeRow_);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *scroll = new QScrollArea(splitter);
    settingsPane_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setWidget(buildSettings(scroll));

    previewPane_ = new VisualizationPreviewPane(
        manager_, state_.config, [this] { return previewStandIn(); }, splitter);
    connect(previewPane_, &VisualizationPreviewPane::settingsToggled, this, &VisualizationEditor::setSettingsShown);
    // The trend arrives with the query's result, so the scatter settings can show it only after a
    // result has been applied. buildSettings above has already made that pane.
    connect(previewPane_, &VisualizationPreviewPane::applied, this,
            [this](const ChartData &data) { scatterPane_->showTrend(data.trend); });
    // Loading decides whether a PNG can be exported, so the footer is brought up to date when it
    // starts or ends.
    connect(previewPane_, &VisualizationPreviewPane::loadingChanged, this, &VisualizationEditor::updateFooter);
    splitter->addWidget(scroll);
    splitter->addWidget(previewPane_);
    // Needs both panes in the splitter: the handle between them and the two sizes do not exist
    // before.
    setUpSplit(splitter);
    root->addWidget(splitter, 1);

    root->addWidget(buildFooter());
}

QWidget *VisualizationEditor::buildSourceBox() {
    sourceBox_ = new QWidget(this);
    auto *sourceLayout = new QVBoxLayout(sourceBox_);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    if (!options_.storeInProject && !options_.taskVisualizationName.isEmpty())
        sourceLayout->addWidget(new QLabel(QStringLiteral("Task: ") + options_.taskVisualizationName, sourceBox_));
    sourceTable_ = new QComboBox(sourceBox_);
    sourceTable_->setPlaceholderText(QStringLiteral("Select a source table"));
    sourceTable_->setEnabled(!options_.lockSource);
    // textActivated reports the user's choices only, so the selection made by loadTables does not
    // count as a change of table.
    connect(sourceTable_, &QComboBox::textActivated, this, &VisualizationEditor::selectSourceTable);
    auto *sourceBox = visualizationRow(QStringLiteral("Source table *"), sourceTable_, {}, sourceBox_);
    sourceHint_ = visualizationHint(
        QStringLiteral("Choose the input table for this visualization. You can change it at any time."), sourceBox);
    sourceBox->layout()->addWidget(sourceHint_);
    // A locked source shows as plain text. The drop-down is still built but hidden, because
    // loadTables fills it and save() passes it on.
    if (options_.lockSource) {
        sourceBox->hide();
        sourceLayout->addWidget(new QLabel(QStringLiteral("Source: ") + options_.sourceTableName, sourceBox_));
    }
    sourceLayout->addWidget(sourceBox);
    fieldWarnings_ = visualizationHint({}, sourceBox_);
    fieldWarnings_->setObjectName(QStringLiteral("fieldWarnings"));
    fieldWarnings_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(ThemeHelper::getWarningColor())));
    fieldWarnings_->hide();
    sourceLayout->addWidget(fieldWarnings_);
    return sourceBox_;
}

QWidget *VisualizationEditor::buildSettings(QWidget *parent) {
    auto *settings = new QWidget(parent);
    auto *form = new QVBoxLayout(settings);
    // Clear of the scroll frame on both sides, and past the last line when scrolled to the end.
    form->setContentsMargins(8, 4, 8, 8);
    categoryHeading_ = visualizationHeading({}, settings);
    form->addWidget(categoryHeading_);
    categoryDescription_ = visualizationHint({}, settings);
    form->addWidget(categoryDescription_);
    chartTitle_ = new QLineEdit(settings);
    chartTitle_->setObjectName(QStringLiteral("chartTitle"));
    auto *titleRow = visualizationRow(QStringLiteral("Chart title"), chartTitle_, {}, settings);
    chartTitleHint_ = visualizationHint({}, titleRow);
    titleRow->layout()->addWidget(chartTitleHint_);
    form->addWidget(titleRow);
    subtitle_ = new QLineEdit(settings);
    subtitle_->setObjectName(QStringLiteral("chartSubtitle"));
    form->addWidget(visualizationRow(QStringLiteral("Subtitle"), subtitle_,
                                     titleFieldsSupportVariables() ? QStringLiteral("Optional. F2 for {{variables}}.")
                                                                   : QStringLiteral("Optional."),
                                     settings));
    // The same test words the hints, so F2 is mentioned exactly where it is attached.
    if (titleFieldsSupportVariables())
        for (QLineEdit *field : {chartTitle_, subtitle_})
            FieldVariableF2Scope::attach(
                field, FieldVariableF2Scope::Options{.variables = options_.taskVariables, .variablesOnly = true}.with(
                           {options_.projectPath, &manager_}));
    // textEdited fires for typing but not for setText, so a title filled in from the fields does
    // not count as the user's. Emptying the field does count: the title then stays empty and the
    // placeholder shows the default.
    connect(chartTitle_, &QLineEdit::textEdited, this, [this] {
        titleEdited_ = true; // from now on the title is the user's
        changed(false);
    });
    // A title made from the fields is selected as the field takes the focus, so typing replaces it rather
    // than appending to it.
    new SelectOnFocus(chartTitle_, [this] { return !titleEdited_ && !chartTitle_->text().isEmpty(); });
    connect(subtitle_, &QLineEdit::textEdited, this, [this] { changed(false); });


    // Both panes stay in the form for the editor's lifetime and updateVisibility shows the one
    // that fits, so a change of type needs no rebuilding.
    categoryPane_ = new VisualizationCategoryPane(fieldMapping_, settings);
    connect(categoryPane_, &VisualizationCategoryPane::changed, this,
            [this](bool requery, bool syncTitle) { changed(requery, syncTitle); });
    form->addWidget(categoryPane_);
    scatterPane_ = new VisualizationScatterPane(state_, fieldMapping_, settings);
    connect(scatterPane_, &VisualizationScatterPane::changed, this,
            [this](bool requery, bool syncTitle) { changed(requery, syncTitle); });
    form->addWidget(scatterPane_);
    form->addStretch();
    return settings;
}

void VisualizationEditor::setUpSplit(QSplitter *splitter) {
    splitter->setObjectName(QStringLiteral("visualizationSplit"));
    splitter->setHandleWidth(6);
    splitter->setStretchFactor(0, 45);
    splitter->setStretchFactor(1, 55);
    // The split opens at the stored share and is stored again once a drag of its handle ends (not during).
    settingsFraction_ =
        AppSettings::clampVisualizationEditorSettingsFraction(AppSettings::load().visualizationEditorSettingsFraction);
    // The editor has no final width yet, so only the ratio counts: a share of 0.45 is passed as
    // 4500 and 5500, and the splitter fits them to the room it gets.
    splitter->setSizes({int(settingsFraction_ * 10000), int((1 - settingsFraction_) * 10000)});
    // The handle stops at a quarter and three quarters while it is dragged, not only when the share is stored.
    connect(splitter, &QSplitter::splitterMoved, this, [this, splitter] {
        // A settings side of zero width is skipped below, so a collapsed pane does not become the
        // remembered share.
        const QList<int> sizes = splitter->sizes();
        const int available = sizes.value(0) + sizes.value(1);
        if (available <= 0 || sizes.value(0) <= 0)
            return;
        const double share = double(sizes[0]) / available;
        settingsFraction_ = AppSettings::clampVisualizationEditorSettingsFraction(share);
        // Pushes the handle back when the drag went past a limit. With 1000 px to share, a drag to
        // 200 gives 0.2, which is raised to 0.25, and the sizes become 250 and 750.
        if (settingsFraction_ != share) {
            const int settings = int(std::lround(settingsFraction_ * available));
            splitter->setSizes({settings, available - settings});
        }
    });
    // Handle 1 lies between the two panes; a splitter's handle 0 is always hidden. Storing on
    // release writes the settings file once per drag instead of at each pixel.
    splitter->handle(1)->installEventFilter(new ReleaseWatcher(splitter->handle(1), [this] {
        const double fraction = settingsFraction_;
        AppSettings::update([fraction](AppSettings &settings) {
            settings.visualizationEditorSettingsFraction = fraction;
        }); // a settings file that cannot be written keeps the share for this editor only
    }));
}

QWidget *VisualizationEditor::buildFooter() {
    footer_ = new QWidget(this);
    auto *footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    // Offered only when the host supplies an action. The action receives the surrounding dialog,
    // or null when the editor's window is not a QDialog, as it can be when embedded.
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
        // The buttons are made even when embedded and merely hidden, because updateFooter sets
        // their texts and states in both cases.
        for (QPushButton *button : {cancel_, savePng_, save_})
            button->hide();
        footer_->setVisible(deleteButton_ || updateButton_);
    }
    return footer_;
}

// The way a field choice enters the definition: the mapping stores it, then changed() does the
// rest. Choices that arise while lists are being filled stop at the syncing test, and changed() is
// skipped as well when the mapping reports nothing stored.
void VisualizationEditor::storeField(QComboBox *combo, bool requery, bool syncTitle) {
    if (state_.syncing)
        return;
    if (!fieldMapping_.store(combo, state_.config))
        return;
    // The compare drop-down leaves out the value field, so its entries follow a new value field.
    if (combo == categoryPane_->valueField())
        fillFieldLists();
    changed(requery, syncTitle);
}

// Also sets the preview's own toggle, so the two agree when the call comes from elsewhere.
void VisualizationEditor::setSettingsShown(bool shown) {
    settingsShown_ = shown;
    previewPane_->setSettingsChecked(shown);
    for (QWidget *part : std::initializer_list<QWidget *>{header_, sourceBox_, typeRow_, settingsPane_})
        part->setVisible(shown);
    // Repeats buildFooter's rule: a dialog has its footer back whenever the settings show, an
    // embedded editor only if it has a Delete or Update Field Flow button.
    footer_->setVisible(shown && (!options_.storeInProject || deleteButton_ || updateButton_));
    closeBar_->setVisible(!shown);
    updateVisibility();
}

void VisualizationEditor::loadTables() {
    QStringList tables;
    // A project that cannot be opened or listed leaves an empty list, not an error; the table in
    // use is still added below.
    try {
        manager_.ensureOpen(options_.projectPath);
        tables = DuckDbTableLoader::loadSidebarTables(manager_, options_.projectPath).tables;
    } catch (const std::exception &) {
        tables.clear();
    }
    const QString current = options_.sourceTableName;
    // The table in use is offered even when the project does not list it, so the drop-down does
    // not look as if nothing were chosen. Case is ignored: with "orders" listed, "Orders" is not
    // added a second time.
    if (!current.isEmpty() && std::none_of(tables.cbegin(), tables.cend(), [&](const QString &t) {
            return t.compare(current, Qt::CaseInsensitive) == 0;
        })) {
        tables.append(current);
        sortBySidebarName(tables);
    }
    const QSignalBlocker block(sourceTable_);
    sourceTable_->clear();
    sourceTable_->addItems(tables);
    // Stays -1 when no table is chosen, which makes the drop-down show its placeholder text.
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

// Starts by dropping the previous table's fields and messages, since previewStandIn would
// otherwise go on showing them for the new table.
void VisualizationEditor::loadFields() {
    state_.fields.clear();
    sourceUnavailable_.clear();
    fieldsMessage_.clear();
    fieldWarnings_->hide();
    VisualizationFieldMapping::SourceFields source =
        VisualizationFieldMapping::loadSourceFields(manager_, options_.projectPath, options_.sourceTableName,
                                                    options_.lockSource, options_.expectedFields, state_.config);
    state_.fields = std::move(source.fields);
    sourceUnavailable_ = source.sourceUnavailable;
    fieldsMessage_ = source.fieldsMessage;
    // Without a value the warning label stays hidden, as set at the top; with one, the loader also
    // decides whether it is shown.
    if (source.warnings) {
        fieldWarnings_->setText(*source.warnings);
        fieldWarnings_->setVisible(source.warningsShown);
    }
    fillFieldLists();
}

void VisualizationEditor::selectSourceTable(const QString &name) {
    if (name.isEmpty() || name == options_.sourceTableName)
        return;
    try {
        manager_.ensureOpen(options_.projectPath);
        // The list may be older than the project's present state, so the table is looked up again
        // before anything is changed.
        if (!VisualizationRepository::tableExists(manager_, name)) {
            Notice::show(this, QStringLiteral("Table \"") + name + QStringLiteral("\" is not available."),
                         ThemeHelper::getErrorColor());
            return;
        }
        // On a refusal nothing has been stored yet; reloading the tables puts the drop-down back
        // on the table still in use.
        if (!VisualizationFieldMapping::confirmSourceTable(this, manager_, options_.projectPath, state_.config, name)) {
            loadTables();
            return;
        }
        // The name goes into the options before the reloads, because loadTables and loadFields
        // both read it from there. The id follows the name, so a save does not refer to the former
        // table.
        options_.sourceTableName = name;
        options_.sourceTableId = name;
        state_.config.sourceTable = name;
        loadTables();
        loadFields();
        changed(true);
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Could not change source table: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
    }
}

void VisualizationEditor::setChartType(VisualizationChartType type) {
    if (type == state_.config.chartType)
        return;
    state_.config.chartType = type;
    previewPane_->forget();
    // The controls take the definition's values before changed() reads them back. The other way
    // round, the newly shown pane could write older control states into the definition.
    syncControlsFromConfig();
    // Default titles differ by type, "[Y] vs [X]" for a scatter chart and "[Value] by [Category]"
    // for the others, so a title the user has not touched is made again.
    changed(true, !titleEdited_);
}

void VisualizationEditor::fillFieldLists() {
    // The former state is put back at the end instead of false: called from syncControlsFromConfig
    // the flag has to stay set, called from storeField it has to be cleared again.
    const bool wasSyncing = state_.syncing;
    state_.syncing = true;
    const bool anyNumeric = fieldMapping_.fill(state_.fields, state_.config);
    // Without any loaded fields the label stays hidden, since there is nothing yet to judge.
    categoryPane_->setNoNumericFields(!state_.fields.isEmpty() && !anyNumeric);
    scatterPane_->setNoNumericFields(!state_.fields.isEmpty() && !anyNumeric);
    scatterPane_->rebuildTooltipChips();
    state_.syncing = wasSyncing;
}

void VisualizationEditor::syncControlsFromConfig() {
    state_.syncing = true;
    const VisualizationConfig &config = state_.config;
    typeRow_->showChosen(config.chartType);
    // The stored title goes in only while the field is empty. This method runs again at each
    // change of type and would otherwise replace what the user has typed; the subtitle follows the
    // same rule.
    if (chartTitle_->text().isEmpty() && config.title)
        chartTitle_->setText(*config.title);
    if (subtitle_->text().isEmpty() && config.subtitle)
        subtitle_->setText(*config.subtitle);
    fillFieldLists();
    categoryPane_->syncFrom(config);
    scatterPane_->syncFrom(config);
    // Cleared without regard to its former state, which is what ends the syncing begun in the
    // constructor.
    state_.syncing = false;
    updateVisibility();
}

// Derives headings, hints and visible panes from the definition alone, so it has to run after the
// definition has been changed.
void VisualizationEditor::updateVisibility() {
    const VisualizationConfig &config = state_.config;
    const VisualizationChartType type = config.chartType;
    const bool scatter = type == VisualizationChartType::scatter;
    categoryPane_->setVisible(!scatter);
    scatterPane_->setVisible(scatter);
    categoryPane_->updateFor(config, state_.fields);
    categoryHeading_->setText(scatter ? QStringLiteral("Scatter Diagram")
                                      : visualizationChartTypeLabel(type) + QStringLiteral(" Chart"));
    categoryDescription_->setText(scatter ? QStringLiteral("Plots each record as a point using two numeric fields.")
                                          : categoryDescription(type));
    previewPane_->updateTexts(settingsShown_, chartTitle_->text().trimmed(), options_.sourceTableName);
    chartTitleHint_->setText((scatter ? QStringLiteral("Optional. Defaults to “[Y] vs [X]”.")
                                      : QStringLiteral("Optional. Defaults to “[Value] by [Category]”.")) +
                             (titleFieldsSupportVariables() ? QStringLiteral(" F2 for {{variables}}.") : QString()));
    scatterPane_->updateFor(config);
    // Resolved without its own title, the definition gives the default one; the placeholder thus
    // shows what the chart will be called if the field is left blank.
    chartTitle_->setPlaceholderText(config.withTitle(std::nullopt).resolvedTitle());
}

// Reads every control into the definition, then redraws at once and, when the change alters the query,
// queries again after a pause.
void VisualizationEditor::changed(bool requery, bool syncTitle, bool asFirstState) {
    // Half-filled controls must not be read into the definition, so nothing happens until the
    // syncing is over.
    if (state_.syncing)
        return;
    VisualizationConfig &c = state_.config;
    const QString subtitle = subtitle_->text().trimmed();
    // A subtitle of blanks counts as none, as does a title further down.
    c.subtitle = subtitle.isEmpty() ? std::nullopt : std::optional(subtitle);
    // Just the pane in use is read, so the hidden one cannot write its settings into the
    // definition.
    if (c.chartType == VisualizationChartType::scatter)
        scatterPane_->readInto(c);
    else
        categoryPane_->readInto(c);
    // Comes before the title field is read below, so a title made from the fields enters the
    // definition, the preview and the fingerprint in the same pass.
    if (syncTitle && !titleEdited_)
        syncTitleFromFields();
    const QString title = chartTitle_->text().trimmed();
    c.title = title.isEmpty() ? std::nullopt : std::optional(title);
    updateVisibility();
    previewPane_->refresh(requery);
    // Taken after the controls were read in, so their initial values belong to the clean state and
    // do not count as edits.
    if (asFirstState)
        savedFingerprint_ = fingerprint();
    const bool dirty = hasUnsavedChanges();
    // Listeners hear of a switch between clean and changed, not of each edit; undoing an edit by
    // hand also makes the chart clean again.
    if (dirty != lastDirty_) {
        lastDirty_ = dirty;
        emit dirtyChanged(dirty);
    }
}

// Until the user types a title, it follows the chosen fields.
void VisualizationEditor::syncTitleFromFields() {
    // Without a generated title the field keeps its text. setText does not emit textEdited, so the
    // title goes on following the fields.
    if (const std::optional<QString> generated = VisualizationEditorRules::generatedTitle(state_.config))
        chartTitle_->setText(*generated);
}

void VisualizationEditor::refreshPreviewNow() { previewPane_->refreshNow(); }

bool VisualizationEditor::previewLoading() const { return previewPane_->loading(); }

const ChartData &VisualizationEditor::previewData() const { return previewPane_->data(); }

// The first reason that applies wins, from the most basic to the most detailed: without a table
// the fields are missing too, yet the text asks for the table. No value means the chart can be
// drawn.
std::optional<QString> VisualizationEditor::previewStandIn() const {
    const VisualizationConfig &config = state_.config;
    if (options_.sourceTableName.isEmpty())
        return QStringLiteral("Select a source table to configure this visualization.");
    if (!sourceUnavailable_.isEmpty())
        return sourceUnavailable_;
    if (!fieldsMessage_.isEmpty())
        return fieldsMessage_;
    if (!config.hasRequiredFields())
        return config.chartType == VisualizationChartType::scatter
                   ? (config.isBubbleSizing()
                          ? QStringLiteral("Select X-axis, Y-axis, and a Bubble Size field to preview the chart.")
                          : QStringLiteral("Select X-axis and Y-axis fields to preview the chart."))
                   : QStringLiteral("Select a category and value field to preview the chart.");
    return std::nullopt;
}

// The export writes the data the preview holds, so it has to wait for a finished, error-free
// result that has something to draw: points for a scatter chart, rows for the rest.
bool VisualizationEditor::canExportPng() const {
    if (saving_ || savingPng_ || previewLoading() || !previewPane_->error().isEmpty())
        return false;
    const ChartData &preview = previewPane_->data();
    return state_.config.chartType == VisualizationChartType::scatter ? !preview.points.isEmpty()
                                                                      : !preview.rows.isEmpty();
}

// Derives the buttons from the saving flags, so it must be called after each change of those. A
// loading preview blocks the PNG export but not saving.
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

// The raw field texts are added to the definition's JSON because that holds them trimmed; a blank
// typed after the title therefore counts as a change.
QString VisualizationEditor::fingerprint() const {
    return fromStd(state_.config.withSourceTable(options_.sourceTableName).toJson().dump()) + chartTitle_->text() +
           subtitle_->text();
}

bool VisualizationEditor::hasUnsavedChanges() const {
    // With no fingerprint taken yet, as for a new chart before its first queued pass, the answer
    // is true.
    return !savedFingerprint_ || *savedFingerprint_ != fingerprint();
}

// Returns true only when a record was written. A failed check, an error and a result without a
// record all return false and leave the chart's unsaved state as it was.
bool VisualizationEditor::save() {
    VisualizationSaveRequest request;
    request.config = state_.config;
    request.titleText = chartTitle_->text();
    request.subtitleText = subtitle_->text();
    request.sourceTableName = options_.sourceTableName;
    request.sourceTableId = options_.sourceTableId;
    request.existing = options_.existing;
    request.previewTrend = previewPane_->data().trend;
    request.storeInProject = options_.storeInProject;
    // A flow task's chart is named after its task, whatever its title reads.
    if (!options_.storeInProject && !options_.taskVisualizationName.isEmpty())
        request.flowTaskName = options_.taskVisualizationName;
    if (!VisualizationEditorSaving::ready(this, request, sourceTable_))
        return false;
    // Set before the work and cleared on each way out, the exception included, since the footer's
    // buttons stay disabled while it is true.
    saving_ = true;
    updateFooter();
    VisualizationSaveResult result;
    try {
        result = VisualizationEditorSaving::save(this, manager_, request, options_.projectPath);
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
    VisualizationEditorSaving::announce(this, result, options_.sourceTableName);
    // From here on the chart exists: the next save passes this record on and the button reads
    // "Save Changes".
    options_.existing = result.record;
    savedFingerprint_ = fingerprint();
    lastDirty_ = false;
    emit dirtyChanged(false);
    updateFooter();
    // Emitted last, because showDialog closes the dialog on it; by then the new fingerprint is
    // taken and the editor reports itself clean.
    emit saved(*result.record);
    return true;
}

void VisualizationEditor::saveAsPng() {
    // Tested again here, since the workspace can call this without the button whose state shows
    // the same answer.
    if (!canExportPng())
        return;
    VisualizationConfig config = state_.config.withSourceTable(options_.sourceTableName);
    const QString path = VisualizationEditorSaving::askPngPath(this, manager_, config);
    if (path.isEmpty())
        return;
    savingPng_ = true;
    updateFooter();
    // The request takes the theme of the chart on screen and is written with the preview's data,
    // so the picture matches what the user sees.
    VisualizationPngExporter::Request request;
    request.config = config;
    request.record = options_.existing;
    request.footer = true;
    request.outputPath = path;
    request.sourceTableName = options_.sourceTableName;
    request.sourceTableId = options_.sourceTableId;
    request.theme = previewPane_->chart()->chartTheme();
    VisualizationEditorSaving::writePng(this, manager_, request, previewPane_->data());
    savingPng_ = false;
    updateFooter();
}

bool VisualizationEditor::titleFieldsSupportVariables() const {
    // Takes a flow task with variables of its own or a project path; a chart stored in the project
    // gets plain text fields.
    return !options_.storeInProject && (!options_.taskVariables.isEmpty() || !options_.projectPath.trimmed().isEmpty());
}

namespace {

// At most 92 % of the window's width and 90 % of its height, 24 pixels clear of its edges.
QSize editorDialogSize(const QWidget *parent) {
    const QWidget *window = parent ? parent->window() : nullptr;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A 1920 by 1080 window gives 1766 by 972. One of 800 by 600 would give 736 by 540 and is
    // raised to 900 by 560. Without a parent the screen counts, and without a screen a fixed size.
    const QSize room = window ? window->size() : screen ? screen->availableGeometry().size() : QSize(1280, 800);
    // Never below 900 by 560, so a small window still gets a usable editor.
    return {std::max(900, std::min(int(room.width() * 0.92), room.width() - 48)),
            std::max(560, std::min(int(room.height() * 0.9), room.height() - 48))};
}

} // namespace

std::optional<VisualizationRecord> VisualizationEditor::showDialog(QWidget *parent, DuckDbManager &manager,
                                                                   Options options) {
    // Set here whatever the caller passed, since the dialog needs the footer's Cancel and Save
    // buttons, which an embedded editor hides.
    options.storeInProject = false;
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Visualization"));
    const QSize size = editorDialogSize(parent);
    dialog.setMinimumSize(900, 560);
    // The computed size is also the largest, so the dialog can be made smaller but not larger. The
    // size is at least 900 by 560, so the two limits cannot cross.
    dialog.setMaximumSize(size);
    dialog.resize(size);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *editor = new VisualizationEditor(manager, std::move(options), &dialog);
    layout->addWidget(editor);
    std::optional<VisualizationRecord> result;
    // Captures `result` by reference, which holds because exec() below does not return before the
    // dialog is closed.
    connect(editor, &VisualizationEditor::saved, &dialog, [&](const VisualizationRecord &record) {
        result = record;
        dialog.accept();
    });
    // Closing without a save leaves `result` empty, which tells the caller that nothing was
    // stored.
    connect(editor, &VisualizationEditor::closeRequested, &dialog, &QDialog::reject);
    dialog.exec();
    return result;
}

} // namespace kto
