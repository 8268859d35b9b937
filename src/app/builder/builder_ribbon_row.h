#pragma once

#include <QWidget>

namespace kto {

class BuilderController;
class LiveDataViewToggleButton;
class TaskRibbonWidget;

// The ribbon row of the builder's canvas views: the task tiles take the free width, then the live data
// view switch, which turns the open flow's live data view on and off.
class BuilderRibbonRow : public QWidget {
    Q_OBJECT
public:
    explicit BuilderRibbonRow(BuilderController &controller, QWidget *parent = nullptr);

    TaskRibbonWidget *ribbon() const { return ribbon_; }
    LiveDataViewToggleButton *liveDataToggle() const { return liveDataToggle_; }
    // The tiles of the controller's mode and view, and the switch of the open flow.
    void refresh();

private:
    BuilderController &controller_;
    TaskRibbonWidget *ribbon_;
    LiveDataViewToggleButton *liveDataToggle_;
};

} // namespace kto
