#pragma once

#include <QPushButton>

namespace kto {

// The live data view's on/off switch at the right end of the task ribbon: the vertical-split icon (filled
// when on, outlined when off) and "Live Data On" or "Live Data Off", in the primary colour when on and a
// muted surface colour when off. Drawn from the theme in force at paint time.
class LiveDataViewToggleButton : public QPushButton {
    Q_OBJECT
public:
    explicit LiveDataViewToggleButton(QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool on_ = false;
};

} // namespace kto
