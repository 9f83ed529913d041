// The least of a function of one parameter over a closed range, found by sampling and refining:
// the nearest point of a curve to a given one, where the curve's shape is known only by evaluation.
#pragma once

#include <algorithm>

#include "ZintrelCore/Base/ClosedRange.hpp"

namespace zintrel {

// The parameter in the range where `distance` is least: the first of samples + 1 evenly spaced
// samples at the smallest value, refined by a ternary search between its neighbours (which finds
// the minimum there wherever the samples resolve it), to 1e-15 of the range or 60 steps.
template <class Distance>
double sampledMinimum(ClosedRange range, int samples, const Distance& distance) {
    double best = range.lower;
    double bestDistance = distance(best);
    for (int k = 1; k <= samples; ++k) {
        const double s = range.lower + range.width() * k / samples;
        const double d = distance(s);
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    double lo = std::max(range.lower, best - range.width() / samples);
    double hi = std::min(range.upper, best + range.width() / samples);
    for (int step = 0; step < 60 && hi - lo > 1e-15 * std::max(1.0, range.width()); ++step) {
        const double a = lo + (hi - lo) / 3;
        const double b = hi - (hi - lo) / 3;
        if (distance(a) < distance(b)) {
            hi = b;
        } else {
            lo = a;
        }
    }
    return (lo + hi) / 2;
}

}  // namespace zintrel
