#pragma once

#include "viewer/live_data_view_rules.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kto {

class DuckDbManager;
class RaruzazizTask;

// The live data pane below the canvas: a header with the previewed task, its table or chart source, the
// row count and the Live update chip, and a body that shows the task's output table, a live chart of a
// Visualization task, or a message saying why there is nothing to show. The embedded view is kept while
// the task, its run status and its table stay the same, and built afresh when any of them changes.
class LiveDataViewPane : public QWidget {
    Q_OBJECT
public:
    explicit LiveDataViewPane(DuckDbManager &database, QWidget *parent = nullptr);

    // Called by the page at every rebuild. `offerLiveUpdate` shows the Live update chip (Korvel mode).
    void setInputs(const LiveDataPaneInputs &inputs, bool offerLiveUpdate);
    // Moves a filter of the embedded viewer into the Extract Data task (Korvel mode); none hides it.
    void setPromoteFilter(std::function<bool(const RaruzazizTask &task, const QString &text)> promote);

    const LiveDataPaneContent &content() const { return content_; }
    QString rowCountText() const;
    QWidget *body() const { return body_; }

signals:
    void closeRequested();
    void liveUpdateChanged(bool on);

private:
    // The header's and a message body's baked-in colours, from the current theme.
    void applyTheme();
    void paintTaskIcons();
    static QString messageStyle();
    void rebuildBody();
    void setRowCountText(const QString &text);

    DuckDbManager &database_;
    LiveDataPaneInputs inputs_;
    bool chart_ = false;
    LiveDataPaneContent content_;
    std::function<bool(const RaruzazizTask &, const QString &)> promote_;
    struct TaskIdentity {
        QString id, status, inputData, outputTableName;
        bool operator==(const TaskIdentity &) const = default;
    };
    std::optional<TaskIdentity> lastTask_;
    QString builtKey_;
    QWidget *header_ = nullptr;
    QToolButton *close_ = nullptr;
    QLabel *icon_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *rowCount_ = nullptr;
    QToolButton *liveUpdate_ = nullptr;
    QVBoxLayout *bodyLayout_ = nullptr;
    QWidget *body_ = nullptr;
};

// The canvas above the live data pane with a draggable 6-pixel divider between them.
class LiveDataViewSplitLayout : public QWidget {
    Q_OBJECT
public:
    LiveDataViewSplitLayout(QWidget *canvas, QWidget *pane, double splitRatio, QWidget *parent = nullptr);
    void setSplitRatio(double ratio);
    double canvasHeight() const;

signals:
    void splitRatioChanged(double ratio);
    void splitDragEnded();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *canvas_;
    QWidget *pane_;
    QWidget *divider_;
    double splitRatio_;
    std::optional<double> dragTopHeight_;
    double dragStartY_ = 0;
    double dragStartTop_ = 0;
};

} // namespace kto
