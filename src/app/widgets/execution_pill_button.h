#pragma once

#include <QColor>
#include <QPushButton>

namespace kto {

// The small pill of the run controls (Run, Continue, Stop): icon and label in the accent colour on a
// faint fill of it, grey when disabled.
class ExecutionPillButton : public QPushButton {
    Q_OBJECT
public:
    ExecutionPillButton(const QString &label, const QString &iconName, const QColor &color, QWidget *parent = nullptr);
    // The label and icon change with the caller's state ("Stop" becomes "Stopping...").
    void setLabel(const QString &label);
    QColor accent() const { return color_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QString iconName_;
    QColor color_;
};

} // namespace kto
