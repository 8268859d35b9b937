/*
 * Keeps a canvas either alone in the layout or in a split with a data pane, as the controller's
 * flow settings say. Four controller signals lead to refresh(), which lets showPane() create or
 * drop the split and then passes new inputs to the pane. What the user does in the pane or split
 * goes to the controller, not straight into this widget. split_ and pane_ are set and cleared
 * together.
 */
#include "builder/live_data_view_host.h"

#include "builder/builder_controller.h"
#include "builder/live_data_follow.h"
#include "viewer/live_data_view_pane.h"

#include <QVBoxLayout>

namespace kto {

LiveDataViewHost::LiveDataViewHost(BuilderController &controller, DuckDbManager &database, QWidget *canvas,
                                   QWidget *parent)
    : QWidget(parent), controller_(controller), database_(database), canvas_(canvas) {
    setObjectName(QStringLiteral("liveDataViewHost"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(canvas_);
    using Change = void (BuilderController::*)();
    for (Change signal : {&BuilderController::flowChanged, &BuilderController::taskStatusesChanged,
                          &BuilderController::workspaceChanged, &BuilderController::projectChanged})
        connect(&controller_, signal, this, &LiveDataViewHost::refresh);
    refresh();
}

void LiveDataViewHost::showPane(bool on) {
    // Makes repeated calls harmless: refresh() runs on every signal, and a pane that is already up
    // is kept.
    if (on == (split_ != nullptr))
        return;
    if (on) {
        pane_ = new LiveDataViewPane(database_);
        split_ = new LiveDataViewSplitLayout(canvas_, pane_, controller_.flow().liveDataView.splitRatio(), this);
        layout_->addWidget(split_);
        split_->show();
        canvas_->show();
        connect(pane_, &LiveDataViewPane::closeRequested, &controller_, &BuilderController::toggleLiveDataView);
        pane_->setPromoteFilter([this](const RaruzazizTask &task, const QString &text) {
            return controller_.promoteExtractFilterFromViewer(task.id, text);
        });
        connect(pane_, &LiveDataViewPane::liveUpdateChanged, &controller_,
                &BuilderController::setLiveDataViewLiveUpdate);
        connect(split_, &LiveDataViewSplitLayout::splitRatioChanged, this,
                [this](double ratio) { controller_.setLiveDataViewSplitRatio(ratio, false); });
        // The end of a drag brings no ratio, so the one held by the flow is sent again, this time
        // with true.
        connect(split_, &LiveDataViewSplitLayout::splitDragEnded, this,
                [this] { controller_.setLiveDataViewSplitRatio(controller_.flow().liveDataView.splitRatio(), true); });
        return;
    }
    // The canvas comes back first: the split and the pane go with their own widgets only.
    layout_->addWidget(canvas_);
    // Qt hides a widget when its parent changes, and the canvas has just moved into this host's
    // layout.
    canvas_->show();
    // The request to close can come from the pane's own signal, so deletion waits for the event
    // loop.
    split_->deleteLater();
    split_ = nullptr;
    pane_ = nullptr;
}

void LiveDataViewHost::refresh() {
    const LiveDataViewSettings &view = controller_.flow().liveDataView;
    showPane(view.enabled());
    if (!pane_)
        return;
    const ProjectSession &session = controller_.session();
    LiveDataPaneInputs inputs;
    const std::optional<QString> selected = view.selectedTaskId();
    inputs.task = selected ? controller_.flow().task(*selected) : nullptr;
    inputs.mode = controller_.mode();
    inputs.ktoProjectPath = session.ktoProjectPath.value_or(QString());
    inputs.aclProjectPath = session.aclProjectPath.value_or(QString());
    // Live update acts only in the Korvel mode.
    const bool quindle = session.isQuindle();
    inputs.liveUpdate = quindle && view.liveUpdate();
    inputs.detectOutputTableName = detectOutputTableName;
    // Reads the flow and mode when it is called, not as they were during this refresh.
    inputs.resolveVisualizationSourceTable = [this](const RaruzazizTask &task) {
        return resolveVisualizationLiveSourceTable(controller_.flow(), controller_.mode(), task);
    };
    pane_->setInputs(inputs, quindle);
    split_->setSplitRatio(view.splitRatio());
}

} // namespace kto
