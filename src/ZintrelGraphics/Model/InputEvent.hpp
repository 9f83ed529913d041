// The input values the viewer hands to scenes and cameras, whatever platform event they came from.
// Positions are view points with the origin at the top-left corner and y growing downwards (one
// point is one drawable pixel); drag deltas are the movement since the previous drag, +x right and
// +y down. Plain values with no behaviour beyond the set algebra of the modifiers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>
#include <variant>

namespace zintrel {

enum class PointerButton { left, middle, right };

// backspace deletes backwards, `delete` forwards; enter is the Return key.
enum class KeyCode { backspace, delete_, escape, enter, unknown };

// A set of modifier flags in one byte; bits 3 to 7 have no name but are kept.
struct KeyModifiers {
    uint8_t rawValue = 0;

    constexpr KeyModifiers() = default;
    constexpr explicit KeyModifiers(uint8_t raw) : rawValue(raw) {}
    constexpr KeyModifiers(std::initializer_list<KeyModifiers> members) {
        for (const KeyModifiers m : members) rawValue = static_cast<uint8_t>(rawValue | m.rawValue);
    }

    static const KeyModifiers shift;
    static const KeyModifiers control;
    static const KeyModifiers alt;
    static const KeyModifiers none;

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(KeyModifiers member) const { return (rawValue & member.rawValue) == member.rawValue; }
    constexpr KeyModifiers unionWith(KeyModifiers other) const { return KeyModifiers(static_cast<uint8_t>(rawValue | other.rawValue)); }
    constexpr KeyModifiers intersection(KeyModifiers other) const { return KeyModifiers(static_cast<uint8_t>(rawValue & other.rawValue)); }
    constexpr KeyModifiers symmetricDifference(KeyModifiers other) const { return KeyModifiers(static_cast<uint8_t>(rawValue ^ other.rawValue)); }
    constexpr KeyModifiers subtracting(KeyModifiers other) const { return KeyModifiers(static_cast<uint8_t>(rawValue & ~other.rawValue)); }
    constexpr bool isSubset(KeyModifiers other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isSuperset(KeyModifiers other) const { return other.isSubset(*this); }
    constexpr bool isDisjoint(KeyModifiers other) const { return (rawValue & other.rawValue) == 0; }

    // True when the member was new: not all of its bits were set before.
    constexpr bool insert(KeyModifiers member) {
        const bool inserted = !contains(member);
        rawValue = static_cast<uint8_t>(rawValue | member.rawValue);
        return inserted;
    }
    // The bits removed, or nothing when the member did not overlap the set.
    constexpr std::optional<KeyModifiers> remove(KeyModifiers member) {
        const KeyModifiers removed = intersection(member);
        rawValue = static_cast<uint8_t>(rawValue & ~member.rawValue);
        if (removed.isEmpty()) return std::nullopt;
        return removed;
    }
    // Adds the member; returns the bits of it that were already present, if any.
    constexpr std::optional<KeyModifiers> update(KeyModifiers member) {
        const KeyModifiers present = intersection(member);
        rawValue = static_cast<uint8_t>(rawValue | member.rawValue);
        if (present.isEmpty()) return std::nullopt;
        return present;
    }

    constexpr bool operator==(const KeyModifiers&) const = default;
};

inline constexpr KeyModifiers KeyModifiers::shift(uint8_t{1});
inline constexpr KeyModifiers KeyModifiers::control(uint8_t{2});
inline constexpr KeyModifiers KeyModifiers::alt(uint8_t{4});
inline constexpr KeyModifiers KeyModifiers::none(uint8_t{0});

// The cases in their fixed order, each with its payload.
struct InputEvent {
    struct PointerDown {
        float x, y;
        PointerButton button;
        KeyModifiers modifiers;
        int64_t clickCount;  // 2 for the second press of a double click; always 1 for the middle button
    };
    struct PointerUp {
        float x, y;
        PointerButton button;
    };
    struct PointerDrag {
        float deltaX, deltaY;
        PointerButton button;
    };
    struct PointerMove {
        float x, y;
    };
    // A zoom-like amount (wheel delta or pinch step x 55) and where the pointer was.
    struct Scroll {
        float delta, x, y;
    };
    // Precise two-axis scrolling of a trackpad, in points, signs as the platform delivers them.
    struct Pan {
        float deltaX, deltaY;
    };
    // A two-finger rotation step, radians x 1.5.
    struct Rotate {
        float angle;
    };
    struct KeyDown {
        KeyCode key;
        KeyModifiers modifiers;
    };
    using Case = std::variant<PointerDown, PointerUp, PointerDrag, PointerMove, Scroll, Pan, Rotate, KeyDown>;

    Case value;

    // Any one case converts to the event that carries it.
    template <class Payload>
        requires std::is_constructible_v<Case, Payload>
    InputEvent(Payload payload) : value(payload) {}
};

}  // namespace zintrel
