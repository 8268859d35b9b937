#pragma once

#include <QAbstractButton>

class QTimer;
class QVariantAnimation;

namespace kto {

// The pill-shaped button of the AI features: a sparkle icon and a label inside a slowly turning gradient
// frame, with a bright band that sweeps across on hover and, every five to eight seconds, by itself. A
// disabled button draws a plain thin outline and neither the gradient nor the band.
class AiActionButton : public QAbstractButton {
    Q_OBJECT
public:
    AiActionButton(const QString &label, int height, int horizontalPadding, QWidget *parent = nullptr);
    ~AiActionButton() override;

    QSize sizeHint() const override;
    double borderPhase() const { return phase_; }
    double sweep() const { return sweep_; }
    bool isSweeping() const;
    // When the next idle sweep is due, in milliseconds (for tests); negative when none is waiting.
    int idleSweepRemainingMs() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void scheduleIdleSweep();
    void runSweep();

    int height_;
    int padding_;
    double phase_ = 0;
    double sweep_ = 0;
    bool hovered_ = false;
    QVariantAnimation *border_;
    QVariantAnimation *sweepAnimation_;
    QTimer *idle_;
};

} // namespace kto
