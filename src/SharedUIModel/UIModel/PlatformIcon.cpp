/*
 * Builds the shared named icons and hashes an icon by its text. A macro writes one accessor per
 * icon, each around its own static object.
 */
#include "SharedUIModel/UIModel/PlatformIcon.hpp"

namespace zintrel {

// The icon is a function-local static, so it is ready even when another file's static initialiser
// asks for it.
#define ZINTREL_PLATFORM_ICON(name, mac, win, emoji)   \
    const PlatformIcon& PlatformIcon::name() {         \
        static const PlatformIcon icon(mac, win, emoji); \
        return icon;                                     \
    }

ZINTREL_PLATFORM_ICON(sketch, "pencil.and.outline", "edit", "\u270F\uFE0F")
ZINTREL_PLATFORM_ICON(extrude, "arrow.up.and.down.square", "edit", "\u2B06\uFE0F")
ZINTREL_PLATFORM_ICON(revolve, "rotate.3d", "refresh", "\U0001F504")
ZINTREL_PLATFORM_ICON(cube, "cube.fill", "cube", "\U0001F4E6")
ZINTREL_PLATFORM_ICON(assembly, "folder.fill", "newFolder", "\U0001F4C1")
ZINTREL_PLATFORM_ICON(mate, "link", "link", "\U0001F517")
ZINTREL_PLATFORM_ICON(warning, "exclamationmark.triangle.fill", "warning", "\u26A0\uFE0F")
ZINTREL_PLATFORM_ICON(exportIcon, "square.and.arrow.up", "save", "\U0001F4BE")
ZINTREL_PLATFORM_ICON(line, "line.diagonal", "line", "")
ZINTREL_PLATFORM_ICON(rectangle, "rectangle", "rectangle", "")
ZINTREL_PLATFORM_ICON(circle, "circle", "circle", "")
ZINTREL_PLATFORM_ICON(arc, "arc", "arc", "")
ZINTREL_PLATFORM_ICON(filletChamfer, "scissors", "edit", "")
ZINTREL_PLATFORM_ICON(select, "cursorarrow", "cursor", "")
ZINTREL_PLATFORM_ICON(newSketch, "pencil.and.outline", "add", "")
ZINTREL_PLATFORM_ICON(addPart, "plus.square", "add", "")
ZINTREL_PLATFORM_ICON(addSubAssembly, "folder.badge.plus", "newFolder", "")
ZINTREL_PLATFORM_ICON(convertToAssembly, "folder.fill.badge.gearshape", "newFolder", "")

#undef ZINTREL_PLATFORM_ICON

}  // namespace zintrel

// Hashes the strings and not the shared pointer, because two icons built apart from the same
// strings are equal and must hash alike.
std::size_t std::hash<zintrel::PlatformIcon>::operator()(const zintrel::PlatformIcon& icon) const noexcept {
    const std::hash<std::string> text;
    std::size_t seed = text(icon.macSymbol());
    // Multiplying before the XOR makes the order of the strings count: from 2, a part hashing to 5
    // gives 2000006 ^ 5 = 2000003, while from 5, a part hashing to 2 gives 5000013. Overflow
    // wraps, as the type is unsigned.
    for (const std::string* part : {&icon.winSymbol(), &icon.emoji()}) seed = seed * 1'000'003 ^ text(*part);
    return seed;
}
