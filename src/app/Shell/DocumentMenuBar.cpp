/*
 * Builds Qt menus from plain descriptions and keeps their actions in step with the window's
 * focused values. The constructor moves each command into an item the bar owns, and the handlers
 * and lookups then work from that list. Enabled states and check marks are set in refresh() alone,
 * which passes null to the commands once the values are gone. The static functions at the end
 * translate key chords to Qt and key presses back.
 */
#include "app/Shell/DocumentMenuBar.hpp"

#include <cctype>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>

#include "app/Shell/ViewBinding.hpp"

namespace zintrel {
namespace {

// Uses the same pairs as keyChord(), so a chord turned into a shortcut and read back from a key
// press keeps its modifiers.
Qt::KeyboardModifiers qtModifiers(MenuModifiers modifiers) {
    Qt::KeyboardModifiers result;
    if (modifiers.contains(MenuModifiers::command())) result |= Qt::ControlModifier;
    if (modifiers.contains(MenuModifiers::shift())) result |= Qt::ShiftModifier;
    if (modifiers.contains(MenuModifiers::option())) result |= Qt::AltModifier;
    return result;
}

}  // namespace

DocumentMenuBar::DocumentMenuBar(std::vector<MenuDescription> menus, std::weak_ptr<FocusedValues> values,
                                 QWidget* parent)
    : QMenuBar(parent), values_(std::move(values)) {
    setObjectName("menuBar");
    // Linux has no bar at the top of the screen; the bar stays in its window.
    setNativeMenuBar(false);
    for (MenuDescription& description : menus) {
        QMenu* menu = addMenu(QString::fromStdString(description.title));
        menu->setObjectName(QString::fromStdString(description.objectName));
        connect(menu, &QMenu::aboutToShow, this, [this] { refresh(); });
        for (MenuCommand& command : description.items) {
            if (command.startsGroup) menu->addSeparator();
            // The command is moved out of its description here, so everything below reads it from
            // the item.
            auto item = std::make_unique<Item>(Item{std::move(command), nullptr});
            QAction* action = menu->addAction(QString::fromStdString(item->command.title));
            action->setObjectName(QString::fromStdString(item->command.objectName));
            QList<QKeySequence> shortcuts;
            for (const KeyChord& chord : item->command.shortcuts) shortcuts.push_back(keySequence(chord));
            action->setShortcuts(shortcuts);
            action->setCheckable(item->command.isToggle);
            item->action = action;
            // The item lives on the heap, so this pointer stays good when items_ grows and moves
            // its elements.
            const Item* raw = item.get();
            connect(action, &QAction::triggered, this, [this, raw](bool checked) {
                // Asked again now: a flag may have changed since the bar was last brought up to date.
                const std::shared_ptr<FocusedValues> held = values_.lock();
                // An item may run a dialog, whose event loop may close the window and the bar with
                // it: the item runs from a copy, and a bar that went is left alone.
                const QPointer<DocumentMenuBar> alive(this);
                const std::function<void(const FocusedValues*, bool)> perform = raw->command.perform;
                // For a toggle, Qt has already flipped the mark, so checked is the new state. The
                // lock held above keeps the values alive during the call.
                perform(held.get(), checked);
                // Sets the mark back from the values if the command left the flag as it was.
                if (alive) refresh();
            });
            items_.push_back(std::move(item));
        }
    }
    // Made last, so that a refresh it starts finds the full list of items.
    binding_ = std::make_unique<ViewBinding>(this, [this] { refresh(); });
}

// Defined here because deleting the binding needs the complete ViewBinding, which the header only
// declares.
DocumentMenuBar::~DocumentMenuBar() = default;

void DocumentMenuBar::refresh() {
    const std::shared_ptr<FocusedValues> held = values_.lock();
    for (const std::unique_ptr<Item>& item : items_) {
        item->action->setEnabled(item->command.isEnabled(held.get()));
        if (item->command.isToggle) {
            // A mark copied from the values is no user choice, so the action sends no signals for
            // it.
            const QSignalBlocker quiet(item->action);
            item->action->setChecked(item->command.isChecked(held.get()));
        }
    }
}

QAction* DocumentMenuBar::action(std::string_view objectName) const {
    for (const std::unique_ptr<Item>& item : items_) {
        if (item->command.objectName == objectName) return item->action;
    }
    return nullptr;
}

// Refreshes first, so the enabled test uses current values; an unknown name gives false, like a
// disabled item.
bool DocumentMenuBar::trigger(std::string_view objectName) {
    refresh();
    QAction* found = action(objectName);
    if (found == nullptr || !found->isEnabled()) return false;
    // The command may destroy the bar, so no member is touched after this.
    found->trigger();
    return true;
}

// Command with "n" becomes Ctrl and 'N' (0x4E), which is Qt::Key_N. A longer key that matches none
// of the names stays Key_unknown.
QKeySequence DocumentMenuBar::keySequence(const KeyChord& chord) {
    Qt::Key key = Qt::Key_unknown;
    if (chord.key == KeyChord::deleteKey) {
        key = Qt::Key_Delete;
    } else if (chord.key == KeyChord::backspaceKey) {
        key = Qt::Key_Backspace;
    } else if (chord.key == KeyChord::escapeKey) {
        key = Qt::Key_Escape;
    } else if (chord.key == KeyChord::returnKey) {
        key = Qt::Key_Return;
    } else if (chord.key.size() == 1) {
        // Qt's codes of printable keys are their upper-case characters.
        key = static_cast<Qt::Key>(std::toupper(static_cast<unsigned char>(chord.key.front())));
    }
    return QKeySequence(QKeyCombination(qtModifiers(chord.modifiers), key));
}

std::optional<KeyChord> DocumentMenuBar::keyChord(const QKeyEvent& event) {
    MenuModifiers modifiers;
    if (event.modifiers().testFlag(Qt::ControlModifier)) modifiers = modifiers | MenuModifiers::command();
    if (event.modifiers().testFlag(Qt::ShiftModifier)) modifiers = modifiers | MenuModifiers::shift();
    if (event.modifiers().testFlag(Qt::AltModifier)) modifiers = modifiers | MenuModifiers::option();
    // Named keys come first, since their Qt codes lie far above the printable range tested below
    // and would be turned away there.
    switch (event.key()) {
        case Qt::Key_Delete: return KeyChord{std::string(KeyChord::deleteKey), modifiers};
        case Qt::Key_Backspace: return KeyChord{std::string(KeyChord::backspaceKey), modifiers};
        case Qt::Key_Escape: return KeyChord{std::string(KeyChord::escapeKey), modifiers};
        case Qt::Key_Return:
        case Qt::Key_Enter: return KeyChord{std::string(KeyChord::returnKey), modifiers};
        default: break;
    }
    const int key = event.key();
    // Only codes 0x21 to 0x7E pass: space is left out, and so is a bare Shift, whose code is above
    // the range.
    if (key <= 0x20 || key >= 0x7F) return std::nullopt;
    // Letters are stored in lower case with Shift kept as a modifier, so Shift+N gives "n" with
    // shift.
    return KeyChord{std::string(1, static_cast<char>(std::tolower(key))), modifiers};
}

}  // namespace zintrel
