#pragma once

#include <QWidget>

class QVBoxLayout;

namespace kto {

class BuilderController;
class DuckDbManager;
class LiveDataViewPane;
class LiveDataViewSplitLayout;

// The flow canvas as the workspace shows it: alone while the live data view is off, otherwise above the
// live data pane in a split whose ratio, task and switches are the open flow's live data view settings.
class LiveDataViewHost : public QWidget {
    Q_OBJECT
public:
    LiveDataViewHost(BuilderController &controller, DuckDbManager &database, QWidget *canvas,
                     QWidget *parent = nullptr);

    LiveDataViewPane *pane() const { return pane_; }

private:
    void refresh();
    void showPane(bool on);

    BuilderController &controller_;
    DuckDbManager &database_;
    QWidget *canvas_;
    QVBoxLayout *layout_;
    LiveDataViewSplitLayout *split_ = nullptr;
    LiveDataViewPane *pane_ = nullptr;
};

} // namespace kto
