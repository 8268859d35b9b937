#pragma once

#include <QColor>
#include <QPushButton>

namespace kto {

// The run toolbar's pill: icon and label in the accent colour on a faint fill of it, or the theme's
// disabled look. A disabled pill ignores clicks.
class ExecutionPillButton : public QPushButton {
    Q_OBJECT
public:
    ExecutionPillButton(const QString &label, const QString &icon, const QColor &color, bool enabled,
                        const QString &tooltip, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString icon_;
    QColor color_;
};

} // namespace kto
