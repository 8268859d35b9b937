#pragma once

#include "visualization/benford_results.h"

#include <QWidget>

class QScrollBar;

namespace kto {

// The two Benford charts of the results dialog. A 2-digit analysis is wider than the dialog: each chart
// then scrolls on its own bar, and moving either bar moves the other to the same offset so the leading
// values of both charts stay aligned.
class BenfordChartsBlock : public QWidget {
    Q_OBJECT
public:
    BenfordChartsBlock(QList<BenfordResultRow> rows, int digitCount, QWidget *parent = nullptr);

    bool scrollable() const { return digitCount_ >= 2; }
    // A chart's scroll bar; none when the charts take the available width.
    QScrollBar *scrollBar(BenfordChart chart) const;

private:
    QWidget *placeChart(BenfordChart chart);
    void mirror(const QScrollBar *from, QScrollBar *to);

    QList<BenfordResultRow> rows_;
    int digitCount_;
    QScrollBar *actualBar_ = nullptr;
    QScrollBar *deviationBar_ = nullptr;
    bool syncing_ = false;
};

} // namespace kto
