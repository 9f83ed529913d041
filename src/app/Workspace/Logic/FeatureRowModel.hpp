// What one row of the sidebar tree shows besides its icon and name, and the rules of renaming a
// row in place. No toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ZintrelCore/Values/Color.hpp"

namespace zintrel {

// The one mark a row may carry at its right edge. A status text wins over a warning, and a warning
// over the mark of a linked instance.
struct RowTrailingMark {
    enum class Kind { none, statusText, warning, linkedInstance };

    Kind kind = Kind::none;
    std::string text;            // statusText only
    std::optional<Color> color;  // statusText only; none: the secondary text colour

    static RowTrailingMark choose(const std::optional<std::string>& statusText, const std::optional<Color>& statusColor,
                                  bool showWarning, bool isLinkedInstance);
    bool operator==(const RowTrailingMark&) const = default;
};

// The symbols of the warning and linked-instance marks.
inline constexpr const char* warningMarkSymbol = "exclamationmark.triangle.fill";
inline constexpr const char* linkedInstanceMarkSymbol = "link";

// The text without the blanks at either end: spaces of every kind and tabs, never line breaks.
// Text that is not UTF-8 is trimmed of ASCII spaces and tabs only.
std::string trimmedRenameText(std::string_view text);

// The name a finished rename asks for: the trimmed text when it is neither empty nor the row's
// current name; none otherwise (the row keeps its name).
std::optional<std::string> renameToCommit(std::string_view text, std::string_view currentName);

}  // namespace zintrel
