// Layout settings of the language's printers.
#pragma once

#include <cstdint>

namespace zintrel {

struct EncodingOptions {
    // Spaces per indentation level; taken within 0…64 (a negative size indents nothing), so that no
    // setting can make a line's indentation overflow or exhaust memory.
    std::int64_t indentSize = 2;
    // The whole text on one line: every line break becomes one space and nothing is indented.
    bool compact = false;
    // Read only by the older dialect's encoder: a path that starts at the origin gets no leading
    // Point statement. No printer's text depends on it.
    bool minimizePoints = true;

    // What the assistant's view of a part is printed with: 2, not compact, points minimised.
    static EncodingOptions defaultOptions() { return {}; }

    bool operator==(const EncodingOptions&) const = default;
};

}  // namespace zintrel
