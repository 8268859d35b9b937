#pragma once

#include <QColor>
#include <QWidget>

namespace kto {

// An indeterminate progress ring: an arc turning once per period.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int diameter, int strokeWidth, const QColor &color, int periodMs = 1000, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;

private:
    int stroke_;
    QColor color_;
    int periodMs_;
    int angle_ = 0;
};

} // namespace kto
