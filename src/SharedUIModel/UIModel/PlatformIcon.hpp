// One icon of the user interface named once for every platform: the macOS system symbol, the
// Windows icon and an emoji to fall back on (empty where there is none). The tables of the UI
// model (tree rows, the constraint palette, toolbars) name icons this way; a front end picks the
// string that suits it (this application draws the symbol, see app/Workspace/SymbolIcons).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zintrel {

class PlatformIcon {
public:
    PlatformIcon(std::string macSymbol, std::string winSymbol, std::string emoji)
        : macSymbol_(std::move(macSymbol)), winSymbol_(std::move(winSymbol)), emoji_(std::move(emoji)) {}

    const std::string& macSymbol() const { return macSymbol_; }
    const std::string& winSymbol() const { return winSymbol_; }
    const std::string& emoji() const { return emoji_; }

    bool operator==(const PlatformIcon&) const = default;

    // The named icons, each made once on first use.
    static const PlatformIcon& sketch();
    static const PlatformIcon& extrude();
    static const PlatformIcon& revolve();
    static const PlatformIcon& cube();
    static const PlatformIcon& assembly();
    static const PlatformIcon& mate();
    static const PlatformIcon& warning();
    static const PlatformIcon& exportIcon();  // "export" is the platform's word; a keyword here
    static const PlatformIcon& line();
    static const PlatformIcon& rectangle();
    static const PlatformIcon& circle();
    static const PlatformIcon& arc();
    static const PlatformIcon& filletChamfer();
    static const PlatformIcon& select();
    static const PlatformIcon& newSketch();
    static const PlatformIcon& addPart();
    static const PlatformIcon& addSubAssembly();
    static const PlatformIcon& convertToAssembly();

private:
    std::string macSymbol_;
    std::string winSymbol_;
    std::string emoji_;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::PlatformIcon> {
    std::size_t operator()(const zintrel::PlatformIcon& icon) const noexcept;
};
