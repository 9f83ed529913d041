/*
 * Holds the menus as constant tables that pair a label and shortcut with the action to run. Each
 * accessor builds its table on the first call and returns a reference to that same table
 * afterwards. allMenuItems joins copies of the four menus into one list, so an item added to a
 * menu's table appears there too.
 */
#include "SharedUIModel/UIModel/MenuDefinitions.hpp"

namespace zintrel {
namespace {

constexpr MenuModifiers command = MenuModifiers::command();
constexpr MenuModifiers commandShift = MenuModifiers::command() | MenuModifiers::shift();
constexpr MenuModifiers none = MenuModifiers::none();

MenuItemDef item(std::string id, std::string label, std::optional<std::string> key, MenuModifiers modifiers,
                 MenuAction action) {
    // Built before the return, because the braces there are evaluated left to right and id is
    // moved away first. "file.save" gives "menu.file.save", so renaming an id also changes its
    // automation id.
    std::string automationId = "menu." + id;
    return {std::move(id), std::move(label), std::move(key), modifiers, action, std::move(automationId)};
}

}  // namespace

const std::vector<MenuItemDef>& MenuDefinitions::fileMenu() {
    // Keys stay lower case even with shift, which is carried by the modifiers alone: "n" with
    // command is New Part, and "n" with commandShift is New Assembly.
    static const std::vector<MenuItemDef> table{
        item("file.newPart", "New Part", "n", command, MenuAction::newPart),
        item("file.newAssembly", "New Assembly", "n", commandShift, MenuAction::newAssembly),
        item("file.open", "Open...", "o", command, MenuAction::open),
        item("file.save", "Save", "s", command, MenuAction::save),
        item("file.saveAs", "Save As...", "s", commandShift, MenuAction::saveAs),
    };
    return table;
}

const std::vector<MenuItemDef>& MenuDefinitions::editMenu() {
    // Delete has no key in this table, so code that reads a key must allow for nullopt. delete_
    // ends in an underscore because delete is a C++ keyword.
    static const std::vector<MenuItemDef> table{
        item("edit.undo", "Undo", "z", command, MenuAction::undo),
        item("edit.redo", "Redo", "z", commandShift, MenuAction::redo),
        item("edit.copy", "Copy", "c", command, MenuAction::copy),
        item("edit.cut", "Cut", "x", command, MenuAction::cut),
        item("edit.paste", "Paste", "v", command, MenuAction::paste),
        item("edit.pasteGeometryOnly", "Paste Without Constraints", "v", commandShift, MenuAction::pasteGeometryOnly),
        item("edit.delete", "Delete", std::nullopt, none, MenuAction::delete_),
    };
    return table;
}

const std::vector<MenuItemDef>& MenuDefinitions::viewMenu() {
    // "f" and "w" stand without a modifier, so they are the same plain keys a user types as text.
    // The labels are fixed and do not change with what a toggle currently shows.
    static const std::vector<MenuItemDef> table{
        item("view.resetCamera", "Reset Camera", "r", command, MenuAction::resetCamera),
        item("view.focusOnSelection", "Focus on Selection", "f", none, MenuAction::focusOnSelection),
        item("view.toggleWireframe", "Show Wireframe", "w", none, MenuAction::toggleWireframe),
        item("view.toggleChat", "Show Chat", ".", command, MenuAction::toggleChat),
    };
    return table;
}

const std::vector<MenuItemDef>& MenuDefinitions::assemblyMenu() {
    static const std::vector<MenuItemDef> table{
        item("assembly.addInlinePart", "New Inline Part", "i", commandShift, MenuAction::addInlinePart),
        item("assembly.addSubAssembly", "New Inline Sub-Assembly", "b", commandShift, MenuAction::addInlineSubAssembly),
        item("assembly.addMate", "Add Mate...", "m", commandShift, MenuAction::addMate),
    };
    return table;
}

const std::vector<MenuItemDef>& MenuDefinitions::allMenuItems() {
    // The lambda is called on the spot, so the joined list is filled once, during the static's
    // initialization, and can then be const.
    static const std::vector<MenuItemDef> table = [] {
        std::vector<MenuItemDef> all;
        // The list order sets the result order: File, Edit, View, Assembly. The pointers stay
        // valid because the accessors return references to statics. A new menu must be added here
        // as well, or its items will be absent from the joined list.
        for (const std::vector<MenuItemDef>* menu : {&fileMenu(), &editMenu(), &viewMenu(), &assemblyMenu()})
            all.insert(all.end(), menu->begin(), menu->end());
        return all;
    }();
    return table;
}

}  // namespace zintrel
