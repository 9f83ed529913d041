// The two clocks of the program. The wall clock says what time it is, for what gets a time stamp
// (lock files, document dates); it is injected wherever a time is written, so that a test can move
// it together with its virtual time. The boot clock measures delays: it is monotonic and keeps
// counting while the computer sleeps, so a wait of 300 seconds that spans a suspend ends on time.
#pragma once

#include <time.h>

#include <chrono>
#include <functional>

#include "ZintrelCore/Base/Date.hpp"

namespace zintrel {

// What time it is now. Callable on any thread.
using Clock = std::function<Date()>;

// The system's wall clock.
inline Clock systemClock() { return &Date::now; }

// CLOCK_BOOTTIME as a standard clock: time since boot, suspended time included.
struct BootClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec spec{};
        ::clock_gettime(CLOCK_BOOTTIME, &spec);
        return time_point(std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec));
    }
};

}  // namespace zintrel
