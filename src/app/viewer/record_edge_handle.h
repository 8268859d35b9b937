#pragma once

#include <QWidget>

class QTableView;

namespace kto {

// The boundary between the record-number column and the first data column: dragging it resizes that column.
class RecordEdgeHandle : public QWidget {
public:
    RecordEdgeHandle(QTableView *grid, QWidget *parent);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTableView *grid_;
    double lastX_ = 0;
};

} // namespace kto
