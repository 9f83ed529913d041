// Feeds arbitrary bytes as a saved conversation file: reading fails only with a DecodingError, and
// whatever reads writes the same file again after a second reading; its title rule never fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "SharedUIModel/Agent/ConversationStore.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    try {
        const ConversationData read = ConversationStore::decode(json);
        const std::string once = ConversationStore::encode(read);
        const ConversationData again = ConversationStore::decode(once);
        if (ConversationStore::encode(again) != once) __builtin_trap();
        if (again.id != read.id || again.messages.size() != read.messages.size()) __builtin_trap();
        if (ConversationData::generateTitle(read.messages).empty()) __builtin_trap();
    } catch (const DecodingError&) {
    }
    return 0;
}
