// The menu bar as data, for front ends that build their menus from a table: File, Edit, View and
// Assembly, each item with its identifier ("<menu>.<item>"), label, shortcut, the command it runs
// and its automation identifier ("menu." and the identifier), so that automation finds every item
// by a name that never changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zintrel {

// Modifier keys of a shortcut, one bit each. "command" is the platform's main shortcut key.
struct MenuModifiers {
    std::uint8_t rawValue = 0;

    static constexpr MenuModifiers none() { return {0}; }
    static constexpr MenuModifiers command() { return {1}; }
    static constexpr MenuModifiers shift() { return {2}; }
    static constexpr MenuModifiers option() { return {4}; }

    constexpr MenuModifiers operator|(MenuModifiers other) const { return {static_cast<std::uint8_t>(rawValue | other.rawValue)}; }
    constexpr MenuModifiers operator&(MenuModifiers other) const { return {static_cast<std::uint8_t>(rawValue & other.rawValue)}; }
    constexpr bool contains(MenuModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    bool operator==(const MenuModifiers&) const = default;
};

enum class MenuAction {
    newPart,
    newAssembly,
    open,
    save,
    saveAs,
    undo,
    redo,
    copy,
    cut,
    paste,
    pasteGeometryOnly,
    delete_,  // "delete", a keyword here
    exitTool,
    resetCamera,
    focusOnSelection,
    toggleWireframe,
    toggleChat,
    addInlinePart,
    addInlineSubAssembly,
    addMate,
};

struct MenuItemDef {
    std::string id;
    std::string label;
    std::optional<std::string> shortcutKey;  // one lower-case character or "."; none: no shortcut
    MenuModifiers shortcutModifiers;         // empty with no shortcut, or for a key pressed alone
    MenuAction action;
    std::string automationId;

    bool operator==(const MenuItemDef&) const = default;
};

// Each table is made once, on first use (safely from any thread), and returned by reference.
struct MenuDefinitions {
    static const std::vector<MenuItemDef>& fileMenu();
    static const std::vector<MenuItemDef>& editMenu();
    static const std::vector<MenuItemDef>& viewMenu();
    static const std::vector<MenuItemDef>& assemblyMenu();
    // The four menus' items in order.
    static const std::vector<MenuItemDef>& allMenuItems();
};

}  // namespace zintrel
