/*
 * Shows a chart preview that follows the edited definition without querying on every change.
 * `refresh` either schedules a query behind a timer or redraws the data already held; `refreshNow`
 * runs the query, and `apply` turns its outcome into a chart or a message. Scheduling and running
 * both raise `generation_`, and `apply` accepts the current number only, so late answers are
 * dropped. The `standIn_` callback can replace the query with a text.
 */
#include "charts/visualization_preview_pane.h"

#include "charts/chart_query_runner.h"
#include "charts/chart_view.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace kto {

VisualizationPreviewPane::VisualizationPreviewPane(DuckDbManager &manager, const VisualizationConfig &config,
                                                   std::function<std::optional<QString>()> standIn, QWidget *parent)
    : QWidget(parent), manager_(manager), config_(config), standIn_(std::move(standIn)) {
    timer_ = new QTimer(this);
    // One shot per start, so a scheduled refresh runs once and not every interval.
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &VisualizationPreviewPane::refreshNow);
    auto *previewLayout = new QVBoxLayout(this);
    previewLayout->setContentsMargins(8, 0, 0, 0);
    auto *previewHeader = new QHBoxLayout;
    heading_ = new QLabel(QStringLiteral("Preview"), this);
    QFont headingFont = AppTheme::font(TextRole::titleMedium);
    headingFont.setWeight(QFont::Bold);
    heading_->setFont(headingFont);
    previewHeader->addWidget(heading_, 1);
    showSettings_ = new QCheckBox(QStringLiteral("Show settings"), this);
    showSettings_->setObjectName(QStringLiteral("showSettings"));
    showSettings_->setChecked(true);
    connect(showSettings_, &QCheckBox::toggled, this, &VisualizationPreviewPane::settingsToggled);
    previewHeader->addWidget(showSettings_);
    previewLayout->addLayout(previewHeader);
    chart_ = new ChartView(this);
    previewLayout->addWidget(chart_, 1);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("previewSourceNote"));
    note_->setWordWrap(true);
    note_->setFont(AppTheme::font(TextRole::bodySmall));
    ThemeHelper::useSecondaryText(note_);
    previewLayout->addWidget(note_);
}

void VisualizationPreviewPane::setSettingsChecked(bool checked) {
    // Setting the box from code must not emit `settingsToggled`, which is meant for the user's own
    // click.
    const QSignalBlocker block(showSettings_);
    showSettings_->setChecked(checked);
}

void VisualizationPreviewPane::updateTexts(bool settingsShown, const QString &typedTitle, const QString &sourceTable) {
    // With the settings hidden the pane stands alone as the chart, so its heading takes the typed
    // title.
    if (!settingsShown)
        heading_->setText(typedTitle.isEmpty() ? QStringLiteral("Visualization") : typedTitle);
    else
        heading_->setText(QStringLiteral("Preview"));
    note_->setText(QStringLiteral("Preview uses the current contents of ") + sourceTable +
                   QStringLiteral(". The source table is not modified."));
    note_->setVisible(settingsShown && !sourceTable.isEmpty()); // until a table is picked it would name none
}

// Without `requery` the held data is redrawn using the current definition. If a query is pending,
// `appliedGeneration_` is behind `generation_` and `apply` ignores the redraw; the pending run
// will draw instead.
void VisualizationPreviewPane::refresh(bool requery) {
    if (requery || generation_ == 0)
        schedule();
    else
        apply(appliedGeneration_, data_, error_);
}

void VisualizationPreviewPane::forget() {
    data_ = {};
    error_.clear();
}

void VisualizationPreviewPane::schedule() {
    // Makes any running query outdated at once, before its replacement has started.
    ++generation_;
    // Each call restarts the 350 ms wait, so a burst of edits ends in a single query.
    timer_->start(350);
    emit loadingChanged();
}

void VisualizationPreviewPane::refreshNow() {
    // A direct call replaces the scheduled one, which would otherwise query a second time.
    timer_->stop();
    // For example, schedule sets 1 and this run takes 2, so only an outcome carrying 2 is applied.
    const quint64 generation = ++generation_;
    // No query is run; the empty result goes through `apply`, which asks `standIn_` again for the
    // text to show.
    if (standIn_()) {
        apply(generation, {}, {});
        return;
    }
    chart_->setMessage(QStringLiteral("Loading preview…"));
    emit loadingChanged();
    // Only the newest run's outcome is applied.
    runChartQuery(
        this, manager_, config_, ScatterQueryBuilder::previewLimit,
        [this, generation](const ChartQueryOutcome &outcome) { apply(generation, outcome.data, outcome.error); });
}

void VisualizationPreviewPane::apply(quint64 generation, const ChartData &data, const QString &error) {
    if (generation != generation_)
        return; // an older query finished after a newer one started
    appliedGeneration_ = generation;
    data_ = data;
    error_ = error;
    const bool scatter = config_.chartType == VisualizationChartType::scatter;
    if (!error.isEmpty()) {
        chart_->setMessage(error, true);
    } else if (const std::optional<QString> standIn = standIn_()) {
        chart_->setMessage(*standIn);
    } else if (scatter && data.points.isEmpty()) {
        // Only scatter data is checked for emptiness here; other chart types are handed to the
        // view as they are.
        chart_->setMessage(QStringLiteral("No valid points to display. Null or non-numeric X/Y values are excluded."));
    } else {
        chart_->setChart(config_, data);
    }
    // Sent after the fields are updated, so listeners that read the pane see the new state.
    emit applied(data);
    emit loadingChanged();
}

} // namespace kto
