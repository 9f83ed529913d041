/*
 * Paces ticks by a steady-clock deadline that moves on one period at a time. fire() advances it
 * and arms the timer before running the callback, so a stop() inside the tick cancels that timer
 * too.
 */
#include "app/Viewer/QtFrameClock.hpp"

#include <cmath>

namespace zintrel {

QtFrameClock::QtFrameClock(std::chrono::nanoseconds period) : period_(period) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
}

std::chrono::nanoseconds QtFrameClock::periodForRefreshRate(double hertz) {
    // Rates between 0 and 1 Hz also get the default; 144 Hz gives 6,944,444 ns.
    if (!std::isfinite(hertz) || hertz < 1.0) return defaultPeriod;
    return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(1e9 / hertz)));
}

void QtFrameClock::start(std::function<void()> tick) {
    tick_ = std::move(tick);
    if (running_) return;
    running_ = true;
    nextDeadline_ = std::chrono::steady_clock::now() + period_;
    arm();
}

void QtFrameClock::stop() {
    running_ = false;
    tick_ = nullptr;
    timer_.stop();
}

void QtFrameClock::fire() {
    if (!running_) return;
    const auto now = std::chrono::steady_clock::now();
    nextDeadline_ += period_;
    if (nextDeadline_ < now) nextDeadline_ = now + period_;
    arm();
    // Last: the tick may stop the clock.
    const std::function<void()> tick = tick_;
    if (tick) tick();
}

void QtFrameClock::arm() {
    // The cast drops the fraction and the next wait makes up for it: with a 16.667 ms period,
    // punctual waits run 16, then 17.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline_ - std::chrono::steady_clock::now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace zintrel
