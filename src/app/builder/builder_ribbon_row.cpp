#include "builder/builder_ribbon_row.h"

#include "builder/builder_controller.h"
#include "builder/live_data_view_toggle_button.h"
#include "builder/task_ribbon_widget.h"
#include "tour/ftx_targets.h"

#include <QHBoxLayout>

namespace kto {

BuilderRibbonRow::BuilderRibbonRow(BuilderController &controller, QWidget *parent)
    : QWidget(parent), controller_(controller) {
    ribbon_ = new TaskRibbonWidget;
    FtxTargets::attach(FtxHighlightTarget::taskPalette, ribbon_);
    liveDataToggle_ = new LiveDataViewToggleButton;
    setObjectName(QStringLiteral("ribbonRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(8);
    layout->addWidget(ribbon_, 1);
    layout->addWidget(liveDataToggle_, 0, Qt::AlignVCenter);
    connect(liveDataToggle_, &QPushButton::clicked, &controller_, &BuilderController::toggleLiveDataView);
}

void BuilderRibbonRow::refresh() {
    ribbon_->rebuild(controller_.mode(), controller_.workspace().viewMode);
    liveDataToggle_->setOn(controller_.flow().liveDataView.enabled());
}

} // namespace kto
