#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

class QTimer;

namespace kto {

// An indeterminate progress ring: a faint track and a bright head of three arcs turning once per period,
// clockwise from the top. The turn follows the clock, not the number of repaints, so a busy window shows
// it late but never slow.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int diameter, int strokeWidth, const QColor &color, int periodMs = 1000, QWidget *parent = nullptr);

    // The ring's colour (a theme's), with the lighter shade of it for the leading arc.
    void setColor(const QColor &color);
    // The colour of the short arc that leads the head; a lighter shade of the colour unless set.
    void setSecondaryColor(const QColor &color);
    // How far through the current turn the ring is, from 0 to 1.
    qreal progress() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int stroke_;
    QColor color_;
    QColor secondary_;
    int periodMs_;
    QElapsedTimer clock_;
    QTimer *frames_;
};

} // namespace kto
