#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace orv {

// The window framework's timer: Enabled and Interval are independent settings, and the timer only
// ticks while it is enabled with an interval above 0 (an interval of 0 stops it, whereas a QTimer
// would fire on every pass of the event loop).
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner = nullptr);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    int Interval() const { return interval_; }
    void SetInterval(int ms);
    // True while ticks are actually scheduled.
    bool IsRunning() const { return timer_.isActive(); }

    std::function<void()> OnTimer;

private:
    void update();

    QTimer timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};

} // namespace orv
