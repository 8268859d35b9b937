#pragma once

#include "visualization/chart_renderer.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QTimer;

namespace kto {

class ChartView;
class DuckDbManager;

// The visualization editor's live preview: its heading with the Show settings box, the chart and the note of
// which table it reads. The chart is queried off the user-interface thread a pause after the last change
// that alters the query; only the newest query's answer is shown.
class VisualizationPreviewPane : public QWidget {
    Q_OBJECT
public:
    // `config` is the definition the preview draws; `standIn`, what the preview says instead of querying
    // (no source table, its fields unavailable, fields still to choose), or none when it may query.
    VisualizationPreviewPane(DuckDbManager &manager, const VisualizationConfig &config,
                             std::function<std::optional<QString>()> standIn, QWidget *parent = nullptr);

    ChartView *chart() const { return chart_; }
    bool loading() const { return generation_ != appliedGeneration_; }
    const ChartData &data() const { return data_; }
    const QString &error() const { return error_; }

    // Queries again after the pause when `requery` (or nothing was ever queried), else redraws the last
    // answer at once.
    void refresh(bool requery);
    // Runs the preview query now instead of after the pause.
    void refreshNow();
    // Drops the last answer, which a new chart type cannot draw.
    void forget();
    void setSettingsChecked(bool checked);
    // The heading reads the typed title while the settings are hidden; the note shows with the settings.
    void updateTexts(bool settingsShown, const QString &typedTitle, const QString &sourceTable);

signals:
    void settingsToggled(bool shown);
    // An answer (or a stand-in) is shown.
    void applied(const ChartData &data);
    // Whether the preview is loading may have changed.
    void loadingChanged();

private:
    void schedule();
    void apply(quint64 generation, const ChartData &data, const QString &error);

    DuckDbManager &manager_;
    const VisualizationConfig &config_;
    std::function<std::optional<QString>()> standIn_;
    ChartData data_;
    QString error_;
    quint64 generation_ = 0;
    quint64 appliedGeneration_ = 0;
    QTimer *timer_ = nullptr;
    QLabel *heading_ = nullptr;
    QCheckBox *showSettings_ = nullptr;
    ChartView *chart_ = nullptr;
    QLabel *note_ = nullptr; // which table the preview reads, while the settings show
};

} // namespace kto
