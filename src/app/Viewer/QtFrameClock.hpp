// The frame clock of a viewer on Qt: a precise single-shot timer on the main thread, re-armed at
// each tick for the next deadline of a fixed schedule, so ticks average exactly one per period
// although the timer counts whole milliseconds. A tick that comes more than a period late drops
// the ticks it missed (they would only bunch up) and starts the schedule afresh.
#pragma once

#include <chrono>
#include <functional>

#include <QTimer>

#include "app/Viewer/FrameClock.hpp"

namespace zintrel {

class QtFrameClock final : public FrameClock {
public:
    // The period of a 60 Hz display.
    static constexpr std::chrono::nanoseconds defaultPeriod{16'666'667};

    explicit QtFrameClock(std::chrono::nanoseconds period = defaultPeriod);
    // The period of a screen refreshing `hertz` times a second (the default for a rate that is
    // not a finite positive number).
    static std::chrono::nanoseconds periodForRefreshRate(double hertz);

    void start(std::function<void()> tick) override;
    void stop() override;
    bool isRunning() const override { return running_; }
    std::chrono::nanoseconds period() const noexcept { return period_; }

private:
    void fire();
    void arm();

    std::chrono::nanoseconds period_;
    QTimer timer_;
    std::function<void()> tick_;
    std::chrono::steady_clock::time_point nextDeadline_;
    bool running_ = false;
};

}  // namespace zintrel
