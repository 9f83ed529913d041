// The one rule that decides whether a key press that is also a menu shortcut goes to the focused
// view or to the menu. Several shortcuts are bare keys a view needs itself: F, W, Delete and
// Escape in a text field are typing and editing, Ctrl+A selects all of it; the 3D viewer (and the
// panels over it) close with Escape and delete the selection with Delete or Backspace before the
// menu's "Exit Tool" and "Delete" are asked. So:
//   1. a focused text field keeps every key without Ctrl, and Ctrl+A;
//   2. a focused view that claims a bare Escape, Delete, Backspace or Return keeps it;
//   3. everything else goes to the menu shortcuts.
// No toolkit here: the front end says what has focus and asks the view for its claim.
#pragma once

#include <cstdint>

#include "app/Shell/Logic/MenuCommands.hpp"

namespace zintrel {

// A view with key handling of its own (the CAD content and its viewer) claims the keys it acts on
// at the moment: a panel to close with Escape, a selection to delete.
class ShortcutKeyClaimant {
public:
    virtual ~ShortcutKeyClaimant() = default;
    // Asked only for a bare Escape, Delete, Backspace or Return.
    virtual bool claimsShortcutKey(const KeyChord& chord) const = 0;
};

enum class KeyFocus : std::uint8_t {
    textField,  // a field the user types into, not read-only
    claimant,   // inside a ShortcutKeyClaimant
    other,
};

enum class ShortcutTarget : std::uint8_t { focusedView, menu };

// `claims` is the claimant's answer (asked only under KeyFocus::claimant).
ShortcutTarget shortcutTarget(const KeyChord& chord, KeyFocus focus, bool claims);

// Whether the chord is one a claimant may keep from the menu.
bool isClaimableKey(const KeyChord& chord);

}  // namespace zintrel
