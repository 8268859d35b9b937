#pragma once

#include <QObject>
#include <QPoint>

class QEvent;
class QFrame;
class QListWidget;

namespace kto {

// Lets the user drag the rows of a list into a new order: press anywhere on a row (outside its buttons
// and fields), move past the drag distance and release over the gap the row should go to. It needs no
// selection and no drag-and-drop session, so lists of unselectable rows carrying widgets reorder too.
// Rows without Qt::ItemIsDragEnabled do not move. The move is made on the list's model, after the
// release has been handled, so the owner hears it as rowsMoved with the gap counted before the move.
class ListRowReorder : public QObject {
    Q_OBJECT
public:
    // The list's own drag and drop is switched off; the object lives as the list's child.
    static ListRowReorder *install(QListWidget *list);

    // The gap (0 to the row count) a row dropped at this point of the viewport goes to.
    int gapAt(const QPoint &viewportPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ListRowReorder(QListWidget *list);
    void startDrag();
    void showIndicator(int gap);
    void autoScroll(const QPoint &viewportPos);
    void finish(const QPoint &viewportPos);
    void cancel();

    QListWidget *list_;
    QWidget *viewport_;
    QFrame *indicator_;
    int pressedRow_ = -1;
    QPoint pressPos_;
    bool dragging_ = false;
};

} // namespace kto
