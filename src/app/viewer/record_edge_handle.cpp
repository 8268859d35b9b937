/*
 * Turns a horizontal drag into a new width for the grid's first column. A press records the
 * pointer's position, and each move with the left button held adds the distance since the last
 * event to the column.
 */
#include "viewer/record_edge_handle.h"

#include "theme/app_theme.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <algorithm>

namespace kto {

RecordEdgeHandle::RecordEdgeHandle(QTableView *grid, QWidget *parent) : QWidget(parent), grid_(grid) {
    setObjectName(QStringLiteral("recordEdgeHandle"));
    setCursor(Qt::SplitHCursor);
}

void RecordEdgeHandle::mousePressEvent(QMouseEvent *event) {
    // Global coordinates keep the distance right even if the handle itself moves along with the
    // column.
    lastX_ = event->globalPosition().x();
    event->accept();
}

void RecordEdgeHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || grid_->model()->columnCount() == 0)
        return;
    const double x = event->globalPosition().x();
    QHeaderView *header = grid_->horizontalHeader();
    // From a width of 80, a move from x 500 to 512 gives 92, held within the header's limits.
    header->resizeSection(0, std::clamp(header->sectionSize(0) + int(x - lastX_), header->minimumSectionSize(),
                                        header->maximumSectionSize()));
    lastX_ = x;
}

void RecordEdgeHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor line = AppTheme::current().scheme.outline;
    line.setAlphaF(0.45);
    painter.fillRect(QRect(width() / 2, (height() - 28) / 2, 1, 28), line);
}

} // namespace kto
