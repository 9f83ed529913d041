// The menu bar of one document window on Qt: one QMenu per described menu and one QAction per
// item (named by the item's object name, with its shortcuts, checkable for a toggle) over the
// focused values of its own window. Enabling and check marks are computed again whenever a value
// they read changes, when a menu opens and right before an item runs (a shortcut included), since
// some flags send no notice; an item chosen while its flag has just turned false does nothing.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QKeySequence>
#include <QMenuBar>

#include "app/Shell/Logic/MenuCommands.hpp"

class QKeyEvent;

namespace zintrel {

class ViewBinding;

class DocumentMenuBar final : public QMenuBar {
public:
    DocumentMenuBar(std::vector<MenuDescription> menus, std::weak_ptr<FocusedValues> values, QWidget* parent = nullptr);
    ~DocumentMenuBar() override;

    // Enabled states and check marks from the values as they are now.
    void refresh();
    // The item's action by its object name, or null.
    QAction* action(std::string_view objectName) const;
    // Runs the item as choosing it does (for a toggle, to the opposite of its check mark); whether
    // it was enabled.
    bool trigger(std::string_view objectName);

    // "Command" is Ctrl on Linux; a character key is its key code (Qt::Key_N for "n").
    static QKeySequence keySequence(const KeyChord& chord);
    // The chord a key press stands for, none for a bare modifier or a key no shortcut names.
    static std::optional<KeyChord> keyChord(const QKeyEvent& event);

private:
    struct Item {
        MenuCommand command;
        QAction* action;
    };

    const FocusedValues* values() const;

    std::weak_ptr<FocusedValues> values_;
    std::vector<std::unique_ptr<Item>> items_;
    std::unique_ptr<ViewBinding> binding_;
};

}  // namespace zintrel
