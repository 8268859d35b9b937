#pragma once

// The softly pulsing card in the middle of an empty flow canvas that tells where tables, scripts and
// tasks come from. It shows while the canvas (or the macro editor) is the view, the flow has no tasks and
// a project is open, and goes with the first task.

#include <QPointer>
#include <QWidget>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QVariantAnimation;

namespace kto {

class BuilderController;

class AnimatedDragPrompt : public QWidget {
    Q_OBJECT
public:
    // Lies in the middle of canvas; only the card itself takes pointer input, and what is dropped on it lands
    // on the canvas beneath.
    AnimatedDragPrompt(QWidget *canvas, BuilderController &controller);
    static bool wanted(const BuilderController &controller);
    // The tour's card floats over the canvas: the prompt moves beside it, or waits hidden while the card
    // leaves it no room, so that neither covers the other.
    void keepClearOf(QWidget *card);
    double cardOpacity() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *dropSurface() const;
    QPoint onSurface(QWidget *surface, const QPointF &at) const;
    static void handOn(QWidget *surface, QEvent *event);
    void refresh();
    // False when the card leaves the prompt no room.
    bool place();

    // The page's controller goes before the page's widgets, and the tour's card can still move or hide
    // while they are torn down.
    QPointer<BuilderController> controller_;
    QPointer<QWidget> card_;
    QVariantAnimation *fade_;
};

} // namespace kto
