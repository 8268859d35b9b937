#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QScrollArea;

namespace kto {

// The ribbon of task tiles laid over the workspace table view ("View Tables"): one tile per task type
// that can run on the open table. The page hands a chosen tile to the ad hoc coordinator.
class ViewTablesTaskToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ViewTablesTaskToolbar(QWidget *parent = nullptr);

    // The tile names in ribbon order, as the Korvel mode offers them.
    static QStringList taskNames();
    // Whether a wider gap goes before the tile at `index`: the colour changes from the tile before it.
    static bool isColorGroupStart(const QList<QColor> &colors, int index);

signals:
    void taskRequested(const QString &taskName);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void fitHeight();

    QScrollArea *scroll_ = nullptr;
    QWidget *strip_ = nullptr;
};

} // namespace kto
