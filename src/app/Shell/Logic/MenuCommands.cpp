/*
 * Builds the five menus of a document window as a list of plain values. Three kinds of factory
 * make the items: one for a published action, one for a two-way toggle, and one for commands that
 * go to the application. Each factory stores closures that remember which registry slot to look at
 * through a pointer to member, not the registry itself. The caller passes the registry in with
 * each call, so the same menu data works for whichever window is current, and for no window at
 * all. Nothing is cached between calls, which is why a closure tests its slot again before using
 * it.
 */
#include "app/Shell/Logic/MenuCommands.hpp"

#include <algorithm>

namespace zintrel {
namespace {

using Values = const FocusedValues*;

// The published action in a slot of the registry.
using ActionSlot = FocusedAction FocusedValues::*;
using FlagSlot = FocusedFlag FocusedValues::*;
using BindingSlot = FocusedBinding<bool> FocusedValues::*;

// The table's row of an action (every action but exitTool has one).
const MenuItemDef& definition(MenuAction action) {
    // The search has to succeed, because its result is dereferenced directly. Pass only an action
    // that has a row; exitTool has none, which is why its item is spelled out by hand in editMenu.
    const std::vector<MenuItemDef>& all = MenuDefinitions::allMenuItems();
    return *std::find_if(all.begin(), all.end(), [action](const MenuItemDef& item) { return item.action == action; });
}

std::vector<KeyChord> shortcutsOf(const MenuItemDef& item) {
    // A row without a key yields an empty list, not a chord with an empty key.
    if (!item.shortcutKey) return {};
    return {{*item.shortcutKey, item.shortcutModifiers}};
}

// An item that calls `action`, enabled while it is published (and, with a flag, while the flag is
// published and true).
MenuCommand actionItem(std::string title, std::string objectName, std::vector<KeyChord> shortcuts, ActionSlot action,
                       FlagSlot flag = nullptr) {
    // The three empty functions are isEnabled, isChecked and perform. isChecked stays empty for
    // this kind of item, and calling an empty std::function throws, so look at isToggle before
    // asking for the checked state.
    MenuCommand command{std::move(title), std::move(objectName), std::move(shortcuts), false, false, {}, {}, {}};
    command.isEnabled = [action, flag](Values values) {
        // The null test must come first: applying a pointer to member to a null registry is
        // undefined behaviour.
        if (values == nullptr || !(values->*action)) return false;
        if (flag == nullptr) return true;
        const FocusedFlag& published = values->*flag;
        // A flag slot that was named but never filled counts as false. With pasteAction published
        // and canPaste empty, Paste stays disabled.
        return published && published();
    };
    // The rule is captured as a copy, not through a reference to `command`, because this local is
    // gone once the factory returns and the closure lives on in the caller's copy.
    command.perform = [action, isEnabled = command.isEnabled](Values values, bool) {
        if (!isEnabled(values)) return;
        // A copy: the action may replace what the window publishes.
        const FocusedAction run = values->*action;
        run();
    };
    return command;
}

// The same for a row of the UI model's table.
MenuCommand actionItem(MenuAction which, ActionSlot action, FlagSlot flag = nullptr) {
    const MenuItemDef& item = definition(which);
    // The row's texts are copied into the command, so the item can be changed afterwards without
    // touching the table.
    return actionItem(item.label, item.automationId, shortcutsOf(item), action, flag);
}

// A toggle over a published binding, showing `fallback` while none is published.
MenuCommand toggleItem(std::string title, std::string objectName, std::vector<KeyChord> shortcuts, BindingSlot binding,
                       bool fallback) {
    MenuCommand command{std::move(title), std::move(objectName), std::move(shortcuts), false, true, {}, {}, {}};
    // The cast is needed because the binding's conversion to bool is explicit. That conversion
    // asks for both halves, so a binding with a getter but no setter leaves the toggle disabled
    // and showing its fallback.
    command.isEnabled = [binding](Values values) { return values != nullptr && static_cast<bool>(values->*binding); };
    command.isChecked = [binding, fallback](Values values) {
        if (values == nullptr || !(values->*binding)) return fallback;
        return (values->*binding).get();
    };
    // The state is written as given, not flipped: the caller passes the value the toggle should
    // have afterwards. Passing the current value changes nothing.
    command.perform = [binding](Values values, bool checked) {
        if (values == nullptr || !(values->*binding)) return;
        // Copied for the same reason as a plain action: the setter may lead the window to replace
        // this slot while it is still running.
        const FocusedBinding<bool> published = values->*binding;
        published.set(checked);
    };
    return command;
}

// An item that needs no window: always enabled, running `run` on the application.
MenuCommand applicationItem(std::string title, std::string objectName, std::vector<KeyChord> shortcuts,
                            std::weak_ptr<ApplicationCommands> application,
                            std::function<void(ApplicationCommands&, Values)> run) {
    MenuCommand command{std::move(title), std::move(objectName), std::move(shortcuts), false, false, {}, {}, {}};
    command.isEnabled = [](Values) { return true; };
    // The lock holds the application for the length of the call. Once the application is gone the
    // item still reports itself enabled, but running it does nothing.
    command.perform = [application = std::move(application), run = std::move(run)](Values values, bool) {
        if (const auto app = application.lock()) run(*app, values);
    };
    return command;
}

// Takes the command by value and hands it back, so it can wrap any factory call inside a list.
MenuCommand startingGroup(MenuCommand command) {
    command.startsGroup = true;
    return command;
}

constexpr MenuModifiers ctrl = MenuModifiers::command();
constexpr MenuModifiers bare = MenuModifiers::none();

std::vector<MenuCommand> fileMenu(const std::weak_ptr<ApplicationCommands>& application) {
    const MenuItemDef& newPart = definition(MenuAction::newPart);
    const MenuItemDef& newAssembly = definition(MenuAction::newAssembly);
    const MenuItemDef& open = definition(MenuAction::open);
    return {
        applicationItem(newPart.label, newPart.automationId, shortcutsOf(newPart), application,
                        [](ApplicationCommands& app, Values) { app.openNewDocumentWindow(DocumentType::part); }),
        applicationItem(newAssembly.label, newAssembly.automationId, shortcutsOf(newAssembly), application,
                        [](ApplicationCommands& app, Values) { app.openNewDocumentWindow(DocumentType::assembly); }),
        // The window's own open flow when it publishes one, else a dialog and a new window.
        startingGroup(applicationItem(open.label, open.automationId, shortcutsOf(open), application,
                                      [](ApplicationCommands& app, Values values) {
                                          // Open is an application item because it must stay
                                          // enabled without a window. It therefore has to test the
                                          // registry and the slot itself, and either one missing
                                          // leads to the fallback below.
                                          if (values != nullptr && values->openDocumentAction) {
                                              const FocusedAction run = values->openDocumentAction;
                                              run();
                                              return;
                                          }
                                          app.openIntoNewWindow();
                                      })),
        startingGroup(actionItem(MenuAction::save, &FocusedValues::saveDocumentAction)),
        actionItem(MenuAction::saveAs, &FocusedValues::saveDocumentAsAction),
        startingGroup(applicationItem("Quit", "menu.file.quit", {{"q", ctrl}}, application,
                                      [](ApplicationCommands& app, Values) { app.quit(); })),
    };
}

std::vector<MenuCommand> editMenu() {
    MenuCommand deleteItem =
        startingGroup(actionItem(MenuAction::delete_, &FocusedValues::deleteSelectionAction,
                                 &FocusedValues::canDeleteSelection));
    // The bare Delete key, and Backspace, which is where most keyboards put "delete backwards".
    deleteItem.shortcuts = {{std::string(KeyChord::deleteKey), bare}, {std::string(KeyChord::backspaceKey), bare}};
    // Not in the UI model's table.
    MenuCommand exitTool = actionItem("Exit Tool", "menu.edit.exitTool", {{std::string(KeyChord::escapeKey), bare}},
                                      &FocusedValues::exitToolAction);
    return {
        actionItem(MenuAction::undo, &FocusedValues::undoAction, &FocusedValues::canUndo),
        actionItem(MenuAction::redo, &FocusedValues::redoAction, &FocusedValues::canRedo),
        // "Cut" has no flag of its own: it follows "Copy".
        startingGroup(actionItem(MenuAction::copy, &FocusedValues::copySelectionAction, &FocusedValues::canCopy)),
        actionItem(MenuAction::cut, &FocusedValues::cutSelectionAction, &FocusedValues::canCopy),
        actionItem(MenuAction::paste, &FocusedValues::pasteAction, &FocusedValues::canPaste),
        actionItem(MenuAction::pasteGeometryOnly, &FocusedValues::pasteGeometryOnlyAction, &FocusedValues::canPaste),
        std::move(deleteItem),
        std::move(exitTool),
    };
}

std::vector<MenuCommand> viewMenu() {
    const MenuItemDef& wireframe = definition(MenuAction::toggleWireframe);
    const MenuItemDef& chat = definition(MenuAction::toggleChat);
    // The last argument of each toggle is what it shows with no window: wireframe and auto-accept
    // unchecked, chat checked. It has no effect on a window that publishes the binding.
    return {
        actionItem(MenuAction::resetCamera, &FocusedValues::resetCameraAction),
        actionItem(MenuAction::focusOnSelection, &FocusedValues::focusOnSelectionAction),
        startingGroup(toggleItem(wireframe.label, wireframe.automationId, shortcutsOf(wireframe),
                                 &FocusedValues::showWireframe, false)),
        startingGroup(
            toggleItem(chat.label, chat.automationId, shortcutsOf(chat), &FocusedValues::showChatSidebar, true)),
        startingGroup(toggleItem("Auto-Accept Agent Changes", "menu.view.autoAccept", {{"a", ctrl}},
                                 &FocusedValues::autoAcceptMode, false)),
    };
}

std::vector<MenuCommand> assemblyMenu() {
    // None of these has a flag, so they are enabled whenever the window publishes the action,
    // whatever kind of document it holds.
    return {
        actionItem(MenuAction::addInlinePart, &FocusedValues::addInlinePartAction),
        actionItem(MenuAction::addInlineSubAssembly, &FocusedValues::addInlineSubAssemblyAction),
        startingGroup(actionItem(MenuAction::addMate, &FocusedValues::addMateAction)),
    };
}

}  // namespace

std::vector<MenuDescription> documentMenuBar(std::weak_ptr<ApplicationCommands> application) {
    // Only File and Help receive the application; the items of the other three menus work purely
    // on the registry passed to them.
    return {
        {"File", "menu.file", fileMenu(application)},
        {"Edit", "menu.edit", editMenu()},
        {"View", "menu.view", viewMenu()},
        {"Assembly", "menu.assembly", assemblyMenu()},
        {"Help", "menu.help",
         {applicationItem("About Zintrel", "menu.help.about", {}, application,
                          [](ApplicationCommands& app, Values) { app.showAboutPanel(); })}},
    };
}

// Searches items only, so a menu's own name such as "menu.file" gives null. If two items shared a
// name, the first in bar order would win. The pointer refers into `menus`: it is valid while that
// vector lives unchanged, so don't pass a temporary and keep the result.
const MenuCommand* findMenuCommand(const std::vector<MenuDescription>& menus, std::string_view objectName) {
    for (const MenuDescription& menu : menus) {
        for (const MenuCommand& item : menu.items) {
            if (item.objectName == objectName) return &item;
        }
    }
    return nullptr;
}

}  // namespace zintrel
