// Marking timed regions: Tracer::begin opens a span and TraceSpan::end closes it. Both are inert
// for now (no recorder exists), so marking a region costs nothing and changes nothing; the calls
// are where a recorder will hook in.
#pragma once

#include <string_view>

namespace zintrel {

struct TraceSpan {
    void end() const {}
};

struct Tracer {
    Tracer() = delete;
    static TraceSpan begin(std::string_view /*name*/, std::string_view /*category*/) { return {}; }
};

}  // namespace zintrel
