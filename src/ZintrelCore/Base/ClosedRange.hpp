// A closed interval [lower, upper] of doubles: the parameter ranges of curves and surfaces and the
// u/v ranges of analytic hints. Unlike a checked range type it does not enforce lower <= upper;
// every place that forms one from data tests the order first.
#pragma once

namespace zintrel {

struct ClosedRange {
    double lower = 0;
    double upper = 0;

    constexpr double width() const { return upper - lower; }
    constexpr bool contains(double t) const { return lower <= t && t <= upper; }
    bool operator==(const ClosedRange&) const = default;
};

}  // namespace zintrel
