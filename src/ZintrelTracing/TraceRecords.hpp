// The records of a performance trace in the Trace Event Format that trace viewers read: one event
// per timed region or instant (TraceEvent), the file's top-level object with its "traceEvents"
// array (TraceOutput), and the settings a recorder would follow (TraceConfig). Events and the
// output read and write their JSON through the kernel's codecs; the configuration has no stored
// form. Nothing in the system records events yet: the units of `ts` and `dur` are the caller's.
// Plain values, safe to copy across threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ZintrelCore/Coding/CodecDeclarations.hpp"

namespace zintrel {

// What a recorder would capture. Nothing reads it yet.
struct TraceConfig {
    bool captureThreadName = true;
    bool captureThreadId = true;
    bool captureTaskInfo = true;  // the identity of the running asynchronous task
    std::optional<std::set<std::string>> categories;  // none: every category

    // The process-wide configuration: the defaults.
    static const TraceConfig current;

    bool operator==(const TraceConfig&) const = default;
};

// One event. `ph` is the phase code ("B", "E", "X", "i", ...) and `cat` the category; the module
// names none of them.
struct TraceEvent {
    std::string name;
    std::string cat;
    std::string ph;
    std::uint64_t ts = 0;
    std::optional<std::uint64_t> dur;
    std::int32_t pid = 0;
    std::uint64_t tid = 0;
    std::optional<std::map<std::string, std::string>> args;

    TraceEvent(std::string name_, std::string cat_, std::string ph_, std::uint64_t ts_,
               std::optional<std::uint64_t> dur_, std::int32_t pid_, std::uint64_t tid_,
               std::optional<std::map<std::string, std::string>> args_)
        : name(std::move(name_)), cat(std::move(cat_)), ph(std::move(ph_)), ts(ts_), dur(dur_), pid(pid_),
          tid(tid_), args(std::move(args_)) {}

    bool operator==(const TraceEvent&) const = default;
};

// A whole trace: the events in order.
struct TraceOutput {
    std::vector<TraceEvent> traceEvents;

    explicit TraceOutput(std::vector<TraceEvent> traceEvents_) : traceEvents(std::move(traceEvents_)) {}

    bool operator==(const TraceOutput&) const = default;
};

// Writes "name", "cat", "ph", "ts", "dur" (only when present), "pid", "tid", "args" (only when
// present). Reads the keys in any order and ignores others; every key but "dur" and "args" is
// required, and an absent or null "dur" or "args" reads as none. Numbers must fit their field
// exactly (a fraction, a negative "ts" or a "pid" beyond 32 bits does not read).
template <>
struct Codec<TraceEvent> {
    static void encode(Encoder& encoder, const TraceEvent& event);
    static TraceEvent decode(const Decoder& decoder);
};

// The object {"traceEvents": [...]}; reading requires the key and ignores others.
template <>
struct Codec<TraceOutput> {
    static void encode(Encoder& encoder, const TraceOutput& output);
    static TraceOutput decode(const Decoder& decoder);
};

}  // namespace zintrel
