// Checking and repairing UTF-8: JSON, event streams, tool arguments and instruction documents are
// read only as well-formed UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace zintrel {

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUTF8(std::string_view text);
// The text with every maximal ill-formed subsequence replaced by U+FFFD.
std::string replacingInvalidUTF8(std::string_view text);

}  // namespace zintrel
