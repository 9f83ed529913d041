// Trimming text of Unicode white space at both ends, as UTF-8: the event stream trims its lines of
// tabs and space separators, the conversation trims messages of white space and line breaks.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace zintrel::detail {

// The tab and the Unicode space separators (general category Zs).
inline constexpr std::array<std::string_view, 18> tabAndSpaceSeparators{
    "\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
    "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000",
};

// White space and line breaks: the space separators, the line and paragraph separators (Zl, Zp),
// and the controls U+0009 to U+000D and U+0085.
inline constexpr std::array<std::string_view, 25> whitespaceAndNewlines{
    " ",      "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000", "\u2028",
    "\u2029", "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085",
};

// The text without any of the characters at its start and end; a character is one whole UTF-8
// sequence of the set, so no sequence is ever cut.
inline std::string_view trimmed(std::string_view text, std::span<const std::string_view> characters) {
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        for (std::string_view c : characters) {
            if (text.starts_with(c)) {
                text.remove_prefix(c.size());
                changed = true;
            }
            if (text.ends_with(c)) {
                text.remove_suffix(c.size());
                changed = true;
            }
        }
    }
    return text;
}

}  // namespace zintrel::detail
