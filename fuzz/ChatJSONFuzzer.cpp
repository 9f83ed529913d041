// Feeds arbitrary text to the JSON readers of the chat's wire messages, display messages, tool
// descriptions and events: reading fails only with a DecodingError, and whatever reads writes JSON
// that reads back to the same value and the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ZintrelChat/ChatEvent.hpp"
#include "ZintrelChat/ConversationMessage.hpp"
#include "ZintrelChat/Messages.hpp"
#include "ZintrelChat/Tool.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel {
namespace {

// Values of types with equality must also compare equal (display messages have none).
template <class T, bool comparable = true>
void roundTrip(std::string_view json, DateCodingStrategy dates = DateCodingStrategy::secondsSinceReferenceDate) {
    JSONEncoder encoder;
    encoder.options.dateStrategy = dates;
    JSONDecoder decoder;
    decoder.options.dateStrategy = dates;
    try {
        const T value = decoder.decode<T>(json);
        const std::string once = encoder.encode(value);
        const T again = decoder.decode<T>(once);
        if (encoder.encode(again) != once) __builtin_trap();
        if constexpr (comparable) {
            if (!(value == again)) __builtin_trap();
        }
    } catch (const DecodingError&) {
    }
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    roundTrip<ChatMessage>(json);
    // Conversation files keep their dates as internet date-time text.
    roundTrip<std::vector<ConversationMessage>, false>(json, DateCodingStrategy::iso8601);
    roundTrip<Tool>(json);
    roundTrip<ChatEvent>(json);
    return 0;
}
