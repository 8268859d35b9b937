#pragma once

#include "visualization/chart_renderer.h"

#include <QWidget>
#include <functional>

namespace kto {

class ChartView;
class DuckDbManager;

// The chart of a flow's Visualization task, drawn from the current contents of its upstream table
// (the definition's source table) for the live data view. Loads when made and again whenever the project
// or the definition changes; an older load's answer is dropped.
class VisualizationLivePreview : public QWidget {
    Q_OBJECT
public:
    VisualizationLivePreview(DuckDbManager &manager, const QString &projectPath, const VisualizationConfig &config,
                             std::function<void(const QString &)> summary = {}, QWidget *parent = nullptr);
    ~VisualizationLivePreview() override;

    void setInputs(const QString &projectPath, const VisualizationConfig &config);
    bool loading() const { return loading_; }
    const ChartData &data() const { return data_; }
    const QString &message() const { return message_; }
    const QString &error() const { return error_; }

private:
    void load();
    // Closes the project when this preview opened it; a query still running on it is stopped.
    void releaseProject();
    void show(const ChartData &data, const QString &message, const QString &error, const QString &summary);

    DuckDbManager &manager_;
    QString projectPath_;
    VisualizationConfig config_;
    std::function<void(const QString &)> summary_;
    ChartView *view_ = nullptr;
    ChartData data_;
    QString message_;
    QString error_;
    bool loading_ = true;
    quint64 generation_ = 0;
    // The project this preview opened itself (it was closed before): it stays open for the newest load
    // only, and is closed when that load has answered, when a load needs no query, and with the preview.
    bool openedHere_ = false;
    QString openedPath_;
};

} // namespace kto
