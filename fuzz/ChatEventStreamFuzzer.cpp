// Feeds arbitrary bytes to the chat event stream, whole and cut at points taken from the input, with
// the ordinary line limit and a small one: every cutting must give the same events and the same
// ending, and every event must write JSON that reads back to itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelChat/SSE.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {
namespace {

struct Outcome {
    std::vector<ChatEvent> events;
    std::optional<std::string> error;
    bool operator==(const Outcome&) const = default;
};

// Cuts the body into pieces whose lengths come from `cuts`, one byte each, cycling.
Outcome read(std::string_view body, std::string_view cuts, std::size_t lineLimit) {
    SSEEventStream stream(lineLimit);
    Outcome outcome;
    try {
        std::size_t at = 0, cut = 0;
        while (at < body.size()) {
            std::size_t length = body.size() - at;
            if (!cuts.empty()) length = static_cast<unsigned char>(cuts[cut++ % cuts.size()]) % 64 + 1;
            stream.feed(body.substr(at, length));
            at += std::min(length, body.size() - at);
            while (std::optional<ChatEvent> event = stream.next()) outcome.events.push_back(std::move(*event));
            if (stream.bufferedByteCount() > lineLimit + 64) __builtin_trap();
        }
        stream.finish();
        while (std::optional<ChatEvent> event = stream.next()) outcome.events.push_back(std::move(*event));
        if (stream.next()) __builtin_trap();  // an ended stream stays ended
    } catch (const ZintrelError& error) {
        outcome.error = error.description();
    }
    return outcome;
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte tells how many of the following bytes choose the cut points.
    const std::size_t cutCount = input.empty() ? 0 : std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 16, size - 1);
    const std::string_view cuts = input.substr(input.empty() ? 0 : 1, cutCount);
    const std::string_view body = input.substr(input.empty() ? 0 : 1 + cutCount);

    for (const std::size_t limit : {SSEEventStream::defaultMaximumLineLength, std::size_t{96}}) {
        const Outcome whole = read(body, {}, limit);
        if (read(body, cuts, limit) != whole) __builtin_trap();
        if (read(body, "\x01", limit) != whole) __builtin_trap();
        for (const ChatEvent& event : whole.events) {
            if (JSONDecoder().decode<ChatEvent>(JSONEncoder().encode(event)) != event) __builtin_trap();
        }
    }
    return 0;
}
