#pragma once

// A pulsing amber outline around one control while its tour step waits for the user. It also attaches
// the step's target key to the control, so the overlay finds it.

#include "tour/ftx_steps.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace kto {

class FtxStepHighlight : public QWidget {
    Q_OBJECT
public:
    // Lies over the control's parent, around the control; it takes no pointer input.
    FtxStepHighlight(FtxStepId step, FtxHighlightTarget target, QWidget *control);
    bool pulsing() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    void follow();

    FtxStepId step_;
    QPointer<QWidget> control_;
    QVariantAnimation *pulse_;
};

} // namespace kto
