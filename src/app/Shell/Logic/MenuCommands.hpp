// The menu bar of a document window as data, free of the toolkit: File, Edit, View, Assembly and
// Help, each item with its title, object name, shortcuts, whether it is a toggle, and the rules
// that enable it, check it and carry it out against the values its window publishes (or none
// when there is no window). The rows of the UI model's menu table come with their titles,
// shortcuts ("command" is Ctrl here) and automation ids; around them the application adds "Exit
// Tool", "Auto-Accept Agent Changes", "Quit" and, since Linux has no application menu, Help ›
// "About Zintrel".
//
// Enabling follows the values: an item that pairs an action with a flag is enabled only while
// both are published and the flag is true; an action alone, while it is published. Flags are
// asked each time, so the rules give the answer of the moment; the front end asks again when a
// value it read changes, when a menu opens and right before an item runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SharedUIModel/UIModel/MenuDefinitions.hpp"
#include "ZintrelCore/Coding/FileHeader.hpp"
#include "app/Shell/Logic/FocusedValues.hpp"

namespace zintrel {

// A key and its modifiers, as a shortcut names it or a key press arrives: a lower-case character
// ("n", ".") or one of the named keys below.
struct KeyChord {
    std::string key;
    MenuModifiers modifiers;

    static constexpr std::string_view deleteKey = "Delete";
    static constexpr std::string_view backspaceKey = "Backspace";
    static constexpr std::string_view escapeKey = "Escape";
    static constexpr std::string_view returnKey = "Return";

    bool operator==(const KeyChord&) const = default;
};

// What the menus ask of the application itself (the commands that need no window).
class ApplicationCommands {
public:
    virtual ~ApplicationCommands() = default;
    virtual void openNewDocumentWindow(DocumentType type) = 0;
    // "Open..." when no window publishes its own open action.
    virtual void openIntoNewWindow() = 0;
    virtual void showAboutPanel() = 0;
    virtual void quit() = 0;
};

struct MenuCommand {
    std::string title;
    std::string objectName;
    // The first is the one the menu shows.
    std::vector<KeyChord> shortcuts;
    // A divider goes before the item.
    bool startsGroup = false;
    bool isToggle = false;
    // `values` is the window's registry, null without a window.
    std::function<bool(const FocusedValues* values)> isEnabled;
    // Toggles only: the state shown (the published binding's, else the item's default).
    std::function<bool(const FocusedValues* values)> isChecked;
    // Carries the item out; a toggle writes `checked` through its binding. Does nothing while the
    // item is disabled (checked again here: a flag may have changed since the menu was drawn).
    std::function<void(const FocusedValues* values, bool checked)> perform;
};

struct MenuDescription {
    std::string title;
    std::string objectName;
    std::vector<MenuCommand> items;
};

// The five menus in bar order. The commands hold `application` weakly.
std::vector<MenuDescription> documentMenuBar(std::weak_ptr<ApplicationCommands> application);

// The item with the object name, or null.
const MenuCommand* findMenuCommand(const std::vector<MenuDescription>& menus, std::string_view objectName);

}  // namespace zintrel
