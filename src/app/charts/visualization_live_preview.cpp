/*
 * Checks the definition, opens the project if needed, runs the chart query and shows a chart, a
 * message or an error. Every load takes a new generation number, and an answer carrying an older
 * number is ignored. `show` is the single exit of a load: it ends the loading state, stores the
 * result and passes on the summary. The opened project is shared between overlapping loads, so
 * only the newest one may close it.
 */
#include "charts/visualization_live_preview.h"

#include "charts/chart_query_runner.h"
#include "charts/chart_view.h"
#include "project/duckdb_manager.h"
#include "text/json.h"

#include <QVBoxLayout>
#include <utility>

namespace kto {

namespace {

// Scatter charts need axes instead of a category and value, plus a size field when bubbles are
// sized by one.
QString fieldsPrompt(const VisualizationConfig &config) {
    if (config.chartType != VisualizationChartType::scatter)
        return QStringLiteral("Select a category and value field to preview the chart.");
    return config.isBubbleSizing()
               ? QStringLiteral("Select X-axis, Y-axis, and a Bubble Size field to preview the chart.")
               : QStringLiteral("Select X-axis and Y-axis fields to preview the chart.");
}

} // namespace

// Loads at once, so `summary` may be called before the constructor returns, for instance when
// required fields are not set.
VisualizationLivePreview::VisualizationLivePreview(DuckDbManager &manager, const QString &projectPath,
                                                   const VisualizationConfig &config,
                                                   std::function<void(const QString &)> summary, QWidget *parent)
    : QWidget(parent), manager_(manager), projectPath_(projectPath), config_(config), summary_(std::move(summary)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ChartView(this);
    layout->addWidget(view_);
    load();
}

VisualizationLivePreview::~VisualizationLivePreview() { releaseProject(); }

void VisualizationLivePreview::releaseProject() {
    // The flag is cleared before closing, so the project is closed at most once per opening even
    // if closeProject throws.
    if (!std::exchange(openedHere_, false))
        return;
    try {
        manager_.closeProject();
    } catch (const std::exception &) {
        // Closing leaves nothing to report on a preview that is going or has its answer.
    }
}

void VisualizationLivePreview::setInputs(const QString &projectPath, const VisualizationConfig &config) {
    // Any change of the definition counts, a title or display option included.
    if (projectPath == projectPath_ && config.toJson() == config_.toJson())
        return;
    projectPath_ = projectPath;
    config_ = config;
    load();
}

void VisualizationLivePreview::load() {
    // Raised before the early returns too, so a query still running cannot overwrite the prompt
    // they show.
    const quint64 generation = ++generation_;
    if (!config_.hasRequiredFields()) {
        releaseProject();
        show({}, fieldsPrompt(config_), {}, {});
        return;
    }
    if (config_.sourceTable.trimmed().isEmpty()) {
        releaseProject();
        show({}, QStringLiteral("Connect this Visualization to an upstream table and run the flow."), {}, {});
        return;
    }
    loading_ = true;
    error_.clear();
    message_.clear();
    view_->setMessage(QStringLiteral("Loading…"));
    // A project opened for another path is closed first. On the same path it stays open for the
    // new load.
    if (openedPath_ != projectPath_)
        releaseProject();
    try {
        // ensureOpen is asked only while the flag is false, so a reload on the same project cannot
        // lose the note that this preview has to close it.
        if (!openedHere_) {
            openedHere_ = manager_.ensureOpen(projectPath_);
            openedPath_ = projectPath_;
        }
    } catch (const std::exception &failure) {
        show({}, {}, QString::fromUtf8(failure.what()), {});
        return;
    }
    // The callback works on its own copy, so the result is judged by the chart type it was queried
    // for.
    const VisualizationConfig config = config_;
    runChartQuery(
        this, manager_, config, ScatterQueryBuilder::previewLimit,
        [this, generation, config](const ChartQueryOutcome &outcome) {
            // An older load's answer leaves the project to the newer load still running on it.
            if (generation != generation_)
                return;
            // The data is already in `outcome`, so the project can be closed before drawing. This
            // has to follow the generation check, or an old answer would close the project under
            // the newer query.
            releaseProject();
            if (!outcome.error.isEmpty()) {
                show({}, {}, outcome.error, {});
                return;
            }
            const bool scatter = config.chartType == VisualizationChartType::scatter;
            // Scatter results come as points, others as rows: 12 rows give "12 categories", and 0
            // gives a message with an empty summary.
            const qsizetype count = scatter ? outcome.data.points.size() : outcome.data.rows.size();
            const QString message =
                count > 0 ? QString()
                : scatter ? QStringLiteral("No valid points to display. Null or non-numeric X/Y values are excluded.")
                          : QStringLiteral("No data is available for the selected fields.");
            show(outcome.data, message, {},
                 count > 0
                     ? QString::number(count) + (scatter ? QStringLiteral(" points") : QStringLiteral(" categories"))
                     : QString());
        });
}

// An error wins over a message, and a message over the chart. The summary callback runs each time,
// also with empty text, so an earlier count does not linger.
void VisualizationLivePreview::show(const ChartData &data, const QString &message, const QString &error,
                                    const QString &summary) {
    loading_ = false;
    data_ = data;
    message_ = message;
    error_ = error;
    if (!error.isEmpty())
        view_->setMessage(QStringLiteral("Could not load visualization:\n") + error, true);
    else if (!message.isEmpty())
        view_->setMessage(message);
    else
        view_->setChart(config_, data);
    if (summary_)
        summary_(summary);
}

} // namespace kto
