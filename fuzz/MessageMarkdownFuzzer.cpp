// Feeds arbitrary bytes as a chat message's text: the inline Markdown never fails on UTF-8, its runs
// never hold more text than was typed, the rich text is well formed (only the tags it writes, each
// closed in order, and no "<" or ">" outside a tag), and the text's blocks join into the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/UTF8.hpp"
#include "app/Chat/Logic/MessageMarkdown.hpp"

namespace {

void checkWellFormed(std::string_view rich) {
    std::vector<std::string_view> open;
    std::size_t i = 0;
    while (i < rich.size()) {
        if (rich[i] == '>') __builtin_trap();
        if (rich[i] != '<') {
            ++i;
            continue;
        }
        const std::size_t end = rich.find('>', i);
        if (end == std::string_view::npos) __builtin_trap();
        std::string_view tag = rich.substr(i + 1, end - i - 1);
        if (tag.find('<') != std::string_view::npos) __builtin_trap();
        i = end + 1;
        if (tag == "br") continue;
        if (tag.starts_with('/')) {
            if (open.empty() || open.back() != tag.substr(1)) __builtin_trap();
            open.pop_back();
            continue;
        }
        const std::string_view name = tag.substr(0, tag.find(' '));
        if (name != "span" && name != "a" && name != "b" && name != "i" && name != "s") __builtin_trap();
        open.push_back(name);
    }
    if (!open.empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto runs = parseInlineMarkdown(text);
    if (runs.has_value() != isValidUTF8(text)) __builtin_trap();
    if (runs) {
        std::size_t length = 0;
        for (const StyledRun& run : *runs) {
            if (run.text.empty()) __builtin_trap();
            length += run.text.size();
        }
        if (length > size) __builtin_trap();
    }
    checkWellFormed(renderMarkdown(text));
    // The blocks a bubble shows, joined, are the text.
    std::string joined;
    for (const std::string_view block : markdownBlocks(text)) joined += block;
    if (joined != text) __builtin_trap();
    return 0;
}
