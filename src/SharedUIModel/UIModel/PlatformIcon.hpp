// One icon of the user interface named once for every platform: the macOS system symbol, the
// Windows icon and an emoji to fall back on (empty where there is none). The tables of the UI
// model (tree rows, the constraint palette, toolbars) name icons this way; a front end picks the
// string that suits it (this application draws the symbol, see app/Workspace/SymbolIcons).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace zintrel {

// The three names are immutable and shared by every copy: a tree of thousands of rows copies its
// few icons into each row, and a copy costs a reference count rather than three strings.
class PlatformIcon {
public:
    PlatformIcon(std::string macSymbol, std::string winSymbol, std::string emoji)
        : names_(std::make_shared<const Names>(Names{std::move(macSymbol), std::move(winSymbol), std::move(emoji)})) {}

    // Copies only: a moved-from icon keeps its names too.
    PlatformIcon(const PlatformIcon&) = default;
    PlatformIcon& operator=(const PlatformIcon&) = default;

    const std::string& macSymbol() const { return names_->macSymbol; }
    const std::string& winSymbol() const { return names_->winSymbol; }
    const std::string& emoji() const { return names_->emoji; }

    bool operator==(const PlatformIcon& other) const { return names_ == other.names_ || *names_ == *other.names_; }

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
    struct Names {
        std::string macSymbol;
        std::string winSymbol;
        std::string emoji;
        bool operator==(const Names&) const = default;
    };
    std::shared_ptr<const Names> names_;  // never null
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::PlatformIcon> {
    std::size_t operator()(const zintrel::PlatformIcon& icon) const noexcept;
};
