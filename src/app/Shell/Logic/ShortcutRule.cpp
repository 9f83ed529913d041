/*
 * Routes a key press by what has focus, ending at the menu unless the focused view has a right to
 * the key.
 */
#include "app/Shell/Logic/ShortcutRule.hpp"

namespace zintrel {

bool isClaimableKey(const KeyChord& chord) {
    // Modifiers rule a claim out: Shift+Delete goes to the menu even when the claimant says yes.
    if (!chord.modifiers.isEmpty()) return false;
    return chord.key == KeyChord::escapeKey || chord.key == KeyChord::deleteKey ||
           chord.key == KeyChord::backspaceKey || chord.key == KeyChord::returnKey;
}

ShortcutTarget shortcutTarget(const KeyChord& chord, KeyFocus focus, bool claims) {
    switch (focus) {
        case KeyFocus::textField: {
            const bool command = chord.modifiers.contains(MenuModifiers::command());
            if (!command) return ShortcutTarget::focusedView;
            // The modifiers must match exactly, so Ctrl+Shift+A goes to the menu.
            const bool selectAll = chord.key == "a" && chord.modifiers == MenuModifiers::command();
            return selectAll ? ShortcutTarget::focusedView : ShortcutTarget::menu;
        }
        case KeyFocus::claimant:
            return isClaimableKey(chord) && claims ? ShortcutTarget::focusedView : ShortcutTarget::menu;
        case KeyFocus::other:
            break;
    }
    return ShortcutTarget::menu;
}

}  // namespace zintrel
