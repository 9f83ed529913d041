// The pace of a viewer's frames: a source of ticks on the main thread, started and stopped by the
// viewer widget. QtFrameClock ticks at the screen's refresh rate; ManualFrameClock ticks when told
// (tests and benchmarks drive frames with it).
#pragma once

#include <functional>

namespace zintrel {

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Calls `tick` on the main thread once per period until stop(). Starting a running clock
    // replaces its callback.
    virtual void start(std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
};

class ManualFrameClock final : public FrameClock {
public:
    void start(std::function<void()> tick) override { tick_ = std::move(tick); }
    void stop() override { tick_ = nullptr; }
    bool isRunning() const override { return static_cast<bool>(tick_); }
    // One tick, when running; whether it ran.
    bool tick() {
        if (!tick_) return false;
        const std::function<void()> tick = tick_;  // the tick may stop the clock
        tick();
        return true;
    }

private:
    std::function<void()> tick_;
};

}  // namespace zintrel
