#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

namespace kto {

// The swing of a hovered field's highlight: 0 to 1 in 500 ms, back to 0 in 500 ms, eased at both ends,
// for as long as the field stays hovered. It ticks only while it runs.
class HoverPulse : public QObject {
    Q_OBJECT
public:
    static constexpr int kHalfPeriodMs = 500;

    explicit HoverPulse(QObject *parent = nullptr);
    // Starts the swing when it is not running; a running one goes on (another field may take the hover).
    void start();
    // Stops and returns to the start.
    void stop();
    bool running() const { return timer_.isActive(); }
    // The current value, 0 while stopped.
    double value() const;

signals:
    void ticked();

private:
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace kto
