/*
 * Checks text for well-formed UTF-8 and repairs text that is not. Both public functions walk the
 * bytes from the front and rely on one decoder step, which classifies the sequence at an index and
 * says how far to advance. Validation stops at the first ill-formed sequence, while the repair
 * puts U+FFFD in its place and goes on.
 */
#include "ZintrelCore/Base/UTF8.hpp"

#include <cstdint>
#include <cstring>

namespace zintrel {

namespace {

// Length of the well-formed UTF-8 sequence starting at text[i], or the length of its maximal
// ill-formed prefix (at least 1) with `valid` false.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i, bool& valid) {
    // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    valid = false;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) {
        valid = true;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        else if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        else if (lead == 0xF4)
            high = 0x8F;  // past U+10FFFF
    } else {
        // A stray continuation byte, or a lead no well-formed sequence has (C0, C1, F5 to FF).
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= text.size()) return k;
        const unsigned char b = byte(i + k);
        const bool inRange = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        // The offending byte is not counted, so the next scan starts on it: E2 82 41 gives 2, and
        // the 41 survives as "A".
        if (!inRange) return k;
    }
    valid = true;
    return length;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII, eight bytes at a time where possible.
        if (i + 8 <= text.size()) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + i, 8);
            // The mask holds the top bit of each byte, so zero means eight ASCII bytes, whatever
            // the byte order.
            if (!(block & 0x8080808080808080ULL)) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        bool valid = false;
        i += utf8SequenceAt(text, i, valid);
        if (!valid) return false;
    }
    return true;
}

std::string replacingInvalidUTF8(std::string_view text) {
    std::string result;
    // Only a first estimate: a single bad byte grows to the three of U+FFFD.
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool valid = false;
        const std::size_t length = utf8SequenceAt(text, i, valid);
        if (valid)
            result.append(text.substr(i, length));
        else
            result += "\xEF\xBF\xBD";
        // The length is at least 1 even for ill-formed input, so the loop ends.
        i += length;
    }
    return result;
}

}  // namespace zintrel
