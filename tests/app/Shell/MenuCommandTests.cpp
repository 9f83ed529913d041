// The document window's menus as data: titles, object names, shortcuts and groups in bar order;
// enabling and toggle states from a window's published values (and with no window at all); what
// each item does, with a flag that turns false between drawing the menu and choosing the item;
// and the one rule that gives a shortcut's key to a text field or the viewer before the menu.
#include <gtest/gtest.h>

#include <map>

#include "app/Shell/Logic/MenuCommands.hpp"
#include "app/Shell/Logic/ShortcutRule.hpp"

namespace zintrel {
namespace {

// Pins down the menu bar that documentMenuBar builds and the rule that routes a shortcut key. The
// fixture builds the menus around an application that records calls; the tests look items up by
// object name, then call isEnabled, isChecked and perform with a window's FocusedValues or with
// null. PublishedWindow supplies those values: its actions append names to a list, and its flags
// and bindings read maps that a test can change between two calls. That late reading lets a test
// turn a flag false after the item was enabled. The last test needs no menus and runs
// shortcutTarget over a table.
class RecordingApplication final : public ApplicationCommands {
public:
    std::vector<std::string> calls;
    void openNewDocumentWindow(DocumentType type) override {
        calls.push_back(type == DocumentType::assembly ? "newAssembly" : "newPart");
    }
    void openIntoNewWindow() override { calls.emplace_back("openIntoNewWindow"); }
    void showAboutPanel() override { calls.emplace_back("about"); }
    void quit() override { calls.emplace_back("quit"); }
};

// Every action of a registry records its name when run; flags and bindings read from maps.
struct PublishedWindow {
    // The functions stored here capture this, so a PublishedWindow has to stay where it was built:
    // after a copy or move they would still write to the first object's list and maps.
    FocusedValues values;
    std::vector<std::string> ran;
    std::map<std::string, bool> flags;
    std::map<std::string, bool> bindings;

    FocusedAction action(const std::string& name) {
        return [this, name] { ran.push_back(name); };
    }
    // Looks the name up at call time. A name with no entry is inserted as false by the map's
    // operator[], so a flag that is published but was never set reads false.
    FocusedFlag flag(const std::string& name) {
        return [this, name] { return flags[name]; };
    }
    // Pairs a getter with a setter over the same map entry, so a value written through the menu is
    // what the next isChecked reads. An entry that was never set starts as false.
    FocusedBinding<bool> binding(const std::string& name) {
        return {[this, name] { return bindings[name]; }, [this, name](bool value) { bindings[name] = value; }};
    }
    // Every slot published, every flag true.
    void publishAll() {
        values.openDocumentAction = action("open");
        values.saveDocumentAction = action("save");
        values.saveDocumentAsAction = action("saveAs");
        values.undoAction = action("undo");
        values.redoAction = action("redo");
        values.canUndo = flag("canUndo");
        values.canRedo = flag("canRedo");
        values.copySelectionAction = action("copy");
        values.cutSelectionAction = action("cut");
        values.pasteAction = action("paste");
        values.pasteGeometryOnlyAction = action("pasteGeometryOnly");
        values.canCopy = flag("canCopy");
        values.canPaste = flag("canPaste");
        values.deleteSelectionAction = action("delete");
        values.canDeleteSelection = flag("canDeleteSelection");
        values.exitToolAction = action("exitTool");
        values.resetCameraAction = action("resetCamera");
        values.focusOnSelectionAction = action("focusOnSelection");
        values.showWireframe = binding("wireframe");
        values.showChatSidebar = binding("chat");
        values.autoAcceptMode = binding("autoAccept");
        values.addInlinePartAction = action("addInlinePart");
        values.addInlineSubAssemblyAction = action("addInlineSubAssembly");
        values.addMateAction = action("addMate");
        for (const char* name : {"canUndo", "canRedo", "canCopy", "canPaste", "canDeleteSelection"}) flags[name] = true;
    }
};

// Joins an item's chords into one string the table can compare: Delete and Backspace become
// "Delete | Backspace", and n with command and shift becomes "Ctrl+Shift+n". An item without
// shortcuts gives an empty string.
std::string shortcutText(const MenuCommand& item) {
    std::string text;
    for (const KeyChord& chord : item.shortcuts) {
        if (!text.empty()) text += " | ";
        // Command comes before shift whatever order the item set them in, so the table needs one
        // spelling. Modifiers other than these two do not appear in the text.
        if (chord.modifiers.contains(MenuModifiers::command())) text += "Ctrl+";
        if (chord.modifiers.contains(MenuModifiers::shift())) text += "Shift+";
        text += chord.key;
    }
    return text;
}

class MenuCommandsTest : public ::testing::Test {
protected:
    // Declared before menus because members are initialised in declaration order and
    // documentMenuBar takes this pointer.
    std::shared_ptr<RecordingApplication> application = std::make_shared<RecordingApplication>();
    std::vector<MenuDescription> menus = documentMenuBar(application);

    // Returns a reference into menus, which is no longer valid once menus is cleared; a caller
    // that needs the item longer must copy it. An unknown name fails the test without stopping it,
    // so a default item is returned in place of a null dereference.
    const MenuCommand& item(std::string_view name) {
        const MenuCommand* found = findMenuCommand(menus, name);
        EXPECT_NE(found, nullptr) << name;
        static const MenuCommand none{};
        return found ? *found : none;
    }
};

// Flattens the menus into one list and compares it row by row, so an item that is added, moved,
// renamed or regrouped needs the same change in the table.
TEST_F(MenuCommandsTest, TheBarListsItsItemsInOrderWithTitlesShortcutsAndGroups) {
    struct Row {
        const char* menu;
        const char* objectName;
        const char* title;
        const char* shortcuts;
        bool startsGroup;
        bool toggle;
    };
    const Row rows[] = {
        {"File", "menu.file.newPart", "New Part", "Ctrl+n", false, false},
        {"File", "menu.file.newAssembly", "New Assembly", "Ctrl+Shift+n", false, false},
        {"File", "menu.file.open", "Open...", "Ctrl+o", true, false},
        {"File", "menu.file.save", "Save", "Ctrl+s", true, false},
        {"File", "menu.file.saveAs", "Save As...", "Ctrl+Shift+s", false, false},
        {"File", "menu.file.quit", "Quit", "Ctrl+q", true, false},
        {"Edit", "menu.edit.undo", "Undo", "Ctrl+z", false, false},
        {"Edit", "menu.edit.redo", "Redo", "Ctrl+Shift+z", false, false},
        {"Edit", "menu.edit.copy", "Copy", "Ctrl+c", true, false},
        {"Edit", "menu.edit.cut", "Cut", "Ctrl+x", false, false},
        {"Edit", "menu.edit.paste", "Paste", "Ctrl+v", false, false},
        {"Edit", "menu.edit.pasteGeometryOnly", "Paste Without Constraints", "Ctrl+Shift+v", false, false},
        {"Edit", "menu.edit.delete", "Delete", "Delete | Backspace", true, false},
        {"Edit", "menu.edit.exitTool", "Exit Tool", "Escape", false, false},
        {"View", "menu.view.resetCamera", "Reset Camera", "Ctrl+r", false, false},
        {"View", "menu.view.focusOnSelection", "Focus on Selection", "f", false, false},
        {"View", "menu.view.toggleWireframe", "Show Wireframe", "w", true, true},
        {"View", "menu.view.toggleChat", "Show Chat", "Ctrl+.", true, true},
        {"View", "menu.view.autoAccept", "Auto-Accept Agent Changes", "Ctrl+a", true, true},
        {"Assembly", "menu.assembly.addInlinePart", "New Inline Part", "Ctrl+Shift+i", false, false},
        {"Assembly", "menu.assembly.addSubAssembly", "New Inline Sub-Assembly", "Ctrl+Shift+b", false, false},
        {"Assembly", "menu.assembly.addMate", "Add Mate...", "Ctrl+Shift+m", true, false},
        {"Help", "menu.help.about", "About Zintrel", "", false, false},
    };
    std::vector<const MenuCommand*> items;
    std::vector<std::string> menuOfItem;
    for (const MenuDescription& menu : menus) {
        for (const MenuCommand& command : menu.items) {
            items.push_back(&command);
            menuOfItem.push_back(menu.title);
        }
    }
    // An assertion that stops the test, because the loop below indexes rows by i and would read
    // past the table if the bar had more items.
    ASSERT_EQ(items.size(), std::size(rows));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(rows[i].objectName);
        EXPECT_EQ(menuOfItem[i], rows[i].menu);
        EXPECT_EQ(items[i]->objectName, rows[i].objectName);
        EXPECT_EQ(items[i]->title, rows[i].title);
        EXPECT_EQ(shortcutText(*items[i]), rows[i].shortcuts);
        EXPECT_EQ(items[i]->startsGroup, rows[i].startsGroup);
        EXPECT_EQ(items[i]->isToggle, rows[i].toggle);
        // A toggle is expected to carry an isChecked function and a plain item an empty one, so
        // the cast to bool has to agree with the toggle column.
        EXPECT_EQ(static_cast<bool>(items[i]->isChecked), rows[i].toggle);
    }
    std::vector<std::string> titles;
    for (const MenuDescription& menu : menus) titles.push_back(menu.title + " " + menu.objectName);
    EXPECT_EQ(titles, (std::vector<std::string>{"File menu.file", "Edit menu.edit", "View menu.view",
                                                "Assembly menu.assembly", "Help menu.help"}));
}

// Null stands for no window. Five items are expected to be enabled, and the same five are then
// performed to show that they act without one.
TEST_F(MenuCommandsTest, WithoutAWindowOnlyNewAndOpenAndTheApplicationItemsAreEnabled) {
    for (const MenuDescription& menu : menus) {
        for (const MenuCommand& command : menu.items) {
            SCOPED_TRACE(command.objectName);
            const bool expected = command.objectName == "menu.file.newPart" ||
                                  command.objectName == "menu.file.newAssembly" ||
                                  command.objectName == "menu.file.open" || command.objectName == "menu.file.quit" ||
                                  command.objectName == "menu.help.about";
            EXPECT_EQ(command.isEnabled(nullptr), expected);
        }
    }
    // The toggles show their defaults: chat on, wireframe and auto-accept off.
    EXPECT_TRUE(item("menu.view.toggleChat").isChecked(nullptr));
    EXPECT_FALSE(item("menu.view.toggleWireframe").isChecked(nullptr));
    EXPECT_FALSE(item("menu.view.autoAccept").isChecked(nullptr));
    // An empty registry is the same as none.
    const FocusedValues empty;
    // The pointer is not null here but its slots are empty, so the item has to test the slot as
    // well as the pointer.
    EXPECT_FALSE(item("menu.edit.undo").isEnabled(&empty));
    EXPECT_TRUE(item("menu.view.toggleChat").isChecked(&empty));

    // The window-free items act on the application; Open falls back to a dialog and a new window.
    for (const char* name : {"menu.file.newPart", "menu.file.newAssembly", "menu.file.open", "menu.file.quit",
                             "menu.help.about"}) {
        item(name).perform(nullptr, false);
    }
    EXPECT_EQ(application->calls,
              (std::vector<std::string>{"newPart", "newAssembly", "openIntoNewWindow", "quit", "about"}));
    // Items that need a window do nothing without one.
    item("menu.edit.undo").perform(nullptr, false);
    item("menu.view.toggleWireframe").perform(nullptr, true);
    EXPECT_EQ(application->calls.size(), 5U);
}

// Walks each item through four states: action without flag, flag false, flag true, flag without
// action. Only the third enables it.
TEST_F(MenuCommandsTest, AnActionWithAFlagIsEnabledOnlyWhileBothArePublishedAndTheFlagHolds) {
    struct Case {
        const char* item;
        FocusedAction FocusedValues::*action;
        FocusedFlag FocusedValues::*flag;
        const char* flagName;
    };
    const Case cases[] = {
        {"menu.edit.undo", &FocusedValues::undoAction, &FocusedValues::canUndo, "canUndo"},
        {"menu.edit.redo", &FocusedValues::redoAction, &FocusedValues::canRedo, "canRedo"},
        {"menu.edit.copy", &FocusedValues::copySelectionAction, &FocusedValues::canCopy, "canCopy"},
        {"menu.edit.cut", &FocusedValues::cutSelectionAction, &FocusedValues::canCopy, "canCopy"},
        {"menu.edit.paste", &FocusedValues::pasteAction, &FocusedValues::canPaste, "canPaste"},
        {"menu.edit.pasteGeometryOnly", &FocusedValues::pasteGeometryOnlyAction, &FocusedValues::canPaste, "canPaste"},
        {"menu.edit.delete", &FocusedValues::deleteSelectionAction, &FocusedValues::canDeleteSelection,
         "canDeleteSelection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // A new window for each row, so a slot or flag set for one item, such as canCopy for Copy,
        // is not already there when Cut is tested.
        PublishedWindow window;
        const MenuCommand& command = item(c.item);
        window.values.*c.action = window.action("run");
        EXPECT_FALSE(command.isEnabled(&window.values));  // the flag is absent
        // Publishing the flag is not the same as setting it: flags has no entry for the name yet,
        // so the first read yields false.
        window.values.*c.flag = window.flag(c.flagName);
        EXPECT_FALSE(command.isEnabled(&window.values));  // false
        window.flags[c.flagName] = true;
        EXPECT_TRUE(command.isEnabled(&window.values));
        window.values.*c.action = nullptr;
        EXPECT_FALSE(command.isEnabled(&window.values));  // the flag alone
    }
    // Cut follows Copy's flag: a window whose undo is not possible but which can copy.
    PublishedWindow window;
    window.publishAll();
    window.flags["canUndo"] = false;
    EXPECT_FALSE(item("menu.edit.undo").isEnabled(&window.values));
    EXPECT_TRUE(item("menu.edit.cut").isEnabled(&window.values));
}

TEST_F(MenuCommandsTest, ItemsRunTheirWindowsActionOnceAndNothingOnceAFlagTurnedFalse) {
    PublishedWindow window;
    window.publishAll();
    const std::pair<const char*, const char*> expected[] = {
        {"menu.file.open", "open"},
        {"menu.file.save", "save"},
        {"menu.file.saveAs", "saveAs"},
        {"menu.edit.undo", "undo"},
        {"menu.edit.redo", "redo"},
        {"menu.edit.copy", "copy"},
        {"menu.edit.cut", "cut"},
        {"menu.edit.paste", "paste"},
        {"menu.edit.pasteGeometryOnly", "pasteGeometryOnly"},
        {"menu.edit.delete", "delete"},
        {"menu.edit.exitTool", "exitTool"},
        {"menu.view.resetCamera", "resetCamera"},
        {"menu.view.focusOnSelection", "focusOnSelection"},
        {"menu.assembly.addInlinePart", "addInlinePart"},
        {"menu.assembly.addSubAssembly", "addInlineSubAssembly"},
        {"menu.assembly.addMate", "addMate"},
    };
    for (const auto& [name, action] : expected) {
        SCOPED_TRACE(name);
        // Emptied before each item so that the comparison sees this run alone; a second run would
        // give two entries and fail.
        window.ran.clear();
        EXPECT_TRUE(item(name).isEnabled(&window.values));
        item(name).perform(&window.values, false);
        EXPECT_EQ(window.ran, std::vector<std::string>{action});
    }
    // Open with a window that publishes its own open: that action only, no dialog.
    EXPECT_TRUE(application->calls.empty());

    // The clipboard emptied after the menu was drawn: Paste does nothing when chosen.
    window.ran.clear();
    // The published flag reads the map when it is called, so this change reaches the menu without
    // publishing again. perform must therefore ask the flag itself and not rely on an earlier
    // isEnabled.
    window.flags["canPaste"] = false;
    item("menu.edit.paste").perform(&window.values, false);
    EXPECT_TRUE(window.ran.empty());
}

TEST_F(MenuCommandsTest, TogglesShowAndWriteThePublishedBinding) {
    PublishedWindow window;
    window.publishAll();
    struct Case {
        const char* item;
        const char* binding;
    };
    for (const Case& c : {Case{"menu.view.toggleWireframe", "wireframe"}, Case{"menu.view.toggleChat", "chat"},
                          Case{"menu.view.autoAccept", "autoAccept"}}) {
        SCOPED_TRACE(c.item);
        const MenuCommand& toggle = item(c.item);
        EXPECT_TRUE(toggle.isEnabled(&window.values));
        // Sets the window's side directly, so the next line proves that isChecked reads the
        // binding and not the default, which for the chat is on.
        window.bindings[c.binding] = false;
        EXPECT_FALSE(toggle.isChecked(&window.values));
        toggle.perform(&window.values, true);
        EXPECT_TRUE(window.bindings[c.binding]);
        EXPECT_TRUE(toggle.isChecked(&window.values));
        toggle.perform(&window.values, false);
        EXPECT_FALSE(window.bindings[c.binding]);
    }
    // A window that publishes no chat binding shows the chat as on and cannot change it.
    window.values.showChatSidebar = {};
    // The loop left the "chat" entry at false, so the true read below comes from the default and
    // not from the map.
    EXPECT_FALSE(item("menu.view.toggleChat").isEnabled(&window.values));
    EXPECT_TRUE(item("menu.view.toggleChat").isChecked(&window.values));
}

TEST_F(MenuCommandsTest, CommandsLetGoOfTheApplication) {
    // Copied rather than referenced, because the next line clears the menus that a reference would
    // point into.
    const MenuCommand newPart = item("menu.file.newPart");
    menus.clear();
    // The fixture gives up its own reference before the item runs, so the command can no longer
    // count on the application being there.
    application.reset();
    newPart.perform(nullptr, false);  // nothing to act on, no crash
}

// Each row gives a chord, where the focus is, and whether the focused view claims the key, and
// names who gets it. shortcutTarget takes these three and no window or menu, so the table can try
// combinations directly.
TEST(ShortcutRule, TextFieldsKeepTypingKeysAndSelectAllTheViewerItsOwnKeysAndTheRestGoesToTheMenu) {
    const MenuModifiers ctrl = MenuModifiers::command();
    const MenuModifiers shift = MenuModifiers::shift();
    const MenuModifiers none = MenuModifiers::none();
    struct Case {
        KeyChord chord;
        KeyFocus focus;
        // Matters with claimant focus: Escape with true goes to the view and with false to the
        // menu. The rows with other focus give the menu the key even when this is true.
        bool claims;
        ShortcutTarget expected;
    };
    const ShortcutTarget view = ShortcutTarget::focusedView;
    const ShortcutTarget menu = ShortcutTarget::menu;
    // Near misses sit beside the matches: Ctrl+A belongs to a text field but Ctrl+Shift+A does
    // not, and Delete belongs to a claimant but Shift+Delete does not.
    const Case cases[] = {
        // A text field: letters, Delete, Backspace, Escape, Return and Ctrl+A are its own.
        {{"f", none}, KeyFocus::textField, false, view},
        {{"w", none}, KeyFocus::textField, false, view},
        {{"Delete", none}, KeyFocus::textField, false, view},
        {{"Backspace", none}, KeyFocus::textField, false, view},
        {{"Escape", none}, KeyFocus::textField, false, view},
        {{"Return", none}, KeyFocus::textField, false, view},
        {{"a", ctrl}, KeyFocus::textField, false, view},
        {{"n", shift}, KeyFocus::textField, false, view},
        {{"n", ctrl}, KeyFocus::textField, false, menu},
        {{"a", ctrl | shift}, KeyFocus::textField, false, menu},
        {{"s", ctrl}, KeyFocus::textField, false, menu},
        // The viewer keeps the four keys it claims, and only those.
        {{"Escape", none}, KeyFocus::claimant, true, view},
        {{"Delete", none}, KeyFocus::claimant, true, view},
        {{"Backspace", none}, KeyFocus::claimant, true, view},
        {{"Return", none}, KeyFocus::claimant, true, view},
        {{"Escape", none}, KeyFocus::claimant, false, menu},
        {{"f", none}, KeyFocus::claimant, true, menu},
        {{"w", none}, KeyFocus::claimant, true, menu},
        {{"a", ctrl}, KeyFocus::claimant, true, menu},
        {{"Delete", shift}, KeyFocus::claimant, true, menu},
        // Anywhere else every shortcut is the menu's.
        {{"f", none}, KeyFocus::other, true, menu},
        {{"Escape", none}, KeyFocus::other, true, menu},
        {{"a", ctrl}, KeyFocus::other, false, menu},
    };
    for (const Case& c : cases) {
        // The key alone does not identify a row, since "Escape" appears under textField, claimant
        // and other, so modifiers and focus go into the trace too.
        SCOPED_TRACE(c.chord.key + " modifiers " + std::to_string(c.chord.modifiers.rawValue) + " focus " +
                     std::to_string(static_cast<int>(c.focus)));
        EXPECT_EQ(shortcutTarget(c.chord, c.focus, c.claims), c.expected);
    }
}

}  // namespace
}  // namespace zintrel
