/*
 * Converts trace events and the object that holds them to and from keyed records. Encoding and
 * decoding use the same literal key strings, so a key must be changed on both sides or written
 * traces no longer read back.
 */
#include "ZintrelTracing/TraceRecords.hpp"

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

const TraceConfig TraceConfig::current{};

void Codec<TraceEvent>::encode(Encoder& encoder, const TraceEvent& event) {
    KeyedEncoder record = encoder.keyed();
    record.encode("name", event.name);
    record.encode("cat", event.cat);
    record.encode("ph", event.ph);
    record.encode("ts", event.ts);
    // An event without a duration leaves the key out instead of writing a zero, so a reader can
    // tell "none" from a duration of 0.
    record.encodeIfPresent("dur", event.dur);
    record.encode("pid", event.pid);
    record.encode("tid", event.tid);
    record.encodeIfPresent("args", event.args);
}

TraceEvent Codec<TraceEvent>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // Read in field order, so the first missing or mistyped key is the one reported.
    std::string name = record.decode<std::string>("name");
    std::string cat = record.decode<std::string>("cat");
    std::string ph = record.decode<std::string>("ph");
    const auto ts = record.decode<std::uint64_t>("ts");
    const auto dur = record.decodeIfPresent<std::uint64_t>("dur");
    const auto pid = record.decode<std::int32_t>("pid");
    const auto tid = record.decode<std::uint64_t>("tid");
    auto args = record.decodeIfPresent<std::map<std::string, std::string>>("args");
    // The strings and the map are moved because the locals are finished with; the numbers are
    // copied.
    return TraceEvent(std::move(name), std::move(cat), std::move(ph), ts, dur, pid, tid, std::move(args));
}

void Codec<TraceOutput>::encode(Encoder& encoder, const TraceOutput& output) {
    KeyedEncoder record = encoder.keyed();
    record.encode("traceEvents", output.traceEvents);
}

TraceOutput Codec<TraceOutput>::decode(const Decoder& decoder) {
    // Decodes the whole array before building the output, so an error in one event yields no
    // partial trace.
    return TraceOutput(decoder.keyed().decode<std::vector<TraceEvent>>("traceEvents"));
}

}  // namespace zintrel
