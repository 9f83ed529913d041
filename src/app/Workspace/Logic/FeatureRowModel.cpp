/*
 * Picks the single mark a row shows at its right edge, and turns the text of a rename field into
 * the name to commit. Trimming checks that the text is valid UTF-8 before anything else, because
 * the helpers that measure and decode a sequence index its bytes without bounds checks. The commit
 * rule then works on the trimmed text. No state is kept between calls.
 */
#include "app/Workspace/Logic/FeatureRowModel.hpp"

#include <cstddef>
#include <cstdint>

#include "ZintrelCore/Base/UTF8.hpp"

namespace zintrel {
namespace {

// The Unicode space separators (general category Zs) and the tab; line breaks are not blanks here.
bool isBlank(char32_t c) {
    switch (c) {
        case U'\t':
        case U' ':
        case U'\u00A0':
        case U'\u1680':
        case U'\u202F':
        case U'\u205F':
        case U'\u3000': return true;
        default: return c >= U'\u2000' && c <= U'\u200A';
    }
}

// The length of the UTF-8 sequence that starts with `lead` (the text is known to be valid).
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

// Joins the payload bits of one sequence: the bytes E3 80 80 give 0x3 << 12 with two zero groups,
// U+3000, which isBlank accepts.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
        case 1: return byte(0);
        case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        default:
            return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) | (char32_t(byte(2) & 0x3F) << 6) |
                   (byte(3) & 0x3F);
    }
}

}  // namespace

RowTrailingMark RowTrailingMark::choose(const std::optional<std::string>& statusText,
                                        const std::optional<Color>& statusColor, bool showWarning,
                                        bool isLinkedInstance) {
    // Presence counts, not content: an engaged but empty status text still hides a warning.
    if (statusText) return {Kind::statusText, *statusText, statusColor};
    if (showWarning) return {Kind::warning, {}, std::nullopt};
    if (isLinkedInstance) return {Kind::linkedInstance, {}, std::nullopt};
    return {};
}

std::string trimmedRenameText(std::string_view text) {
    if (!isValidUTF8(text)) {
        // Malformed bytes could send the decoder past the end, so this path compares single bytes.
        const std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) return {};
        return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
    }
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[begin]));
        if (!isBlank(decodeAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Walks back over continuation bytes to the lead byte. For 41 C2 A0, `lead` goes from 2 to
        // 1, the pair decodes to U+00A0 and `end` becomes 1; the letter then stops the loop.
        std::size_t lead = end - 1;
        while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
        if (!isBlank(decodeAt(text, lead, end - lead))) break;
        end = lead;
    }
    return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> renameToCommit(std::string_view text, std::string_view currentName) {
    std::string trimmed = trimmedRenameText(text);
    if (trimmed.empty() || trimmed == currentName) return std::nullopt;
    return trimmed;
}

}  // namespace zintrel
