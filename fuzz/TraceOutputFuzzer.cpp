// Feeds arbitrary text to the trace-file reader: reading fails only with a DecodingError, and
// whatever reads writes JSON that reads back to the same trace and the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelTracing/TraceRecords.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const TraceOutput trace = JSONDecoder().decode<TraceOutput>(json);
        const std::string once = JSONEncoder().encode(trace);
        const TraceOutput again = JSONDecoder().decode<TraceOutput>(once);
        if (!(again == trace) || JSONEncoder().encode(again) != once) __builtin_trap();
    } catch (const DecodingError&) {
    }
    return 0;
}
