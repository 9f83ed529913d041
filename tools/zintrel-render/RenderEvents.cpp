/*
 * Parses a small text language of pointer, wheel and key gestures into InputEvent values. The text
 * is cut into items at ';' and line feeds, each item into words, and the first word selects which
 * numbers and options may follow. A failure travels up as an empty optional and becomes one
 * message, so the caller gets the whole list or an error, not a partial list. The words are views
 * into the caller's text, which must stay alive until parsing returns.
 */
#include "RenderEvents.hpp"

#include <charconv>
#include <cmath>
#include <optional>

namespace zintrel::render {
namespace {

// A run of blanks counts as one separator, and a carriage return is a blank too, so text with CRLF
// line ends parses the same.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r') ++end;
        if (end > at) out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The word must be consumed to its last character, so "1.5x" fails instead of reading as 1.5.
// from_chars also accepts "inf" and "nan", which the finiteness test turns away.
std::optional<float> number(std::string_view word) {
    float value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<PointerButton> button(std::string_view word) {
    if (word == "left") return PointerButton::left;
    if (word == "middle") return PointerButton::middle;
    if (word == "right") return PointerButton::right;
    return std::nullopt;
}

// One event from its words; nothing when they do not make one.
std::optional<InputEvent> event(const std::vector<std::string_view>& w) {
    const std::string_view kind = w[0];
    // Reads words 1 to count, since word 0 is the kind. Surplus words pass here, so each caller
    // checks the rest of the item itself.
    const auto numbers = [&](std::size_t count) -> std::optional<std::vector<float>> {
        if (w.size() < count + 1) return std::nullopt;
        std::vector<float> values;
        for (std::size_t k = 1; k <= count; ++k) {
            const std::optional<float> value = number(w[k]);
            if (!value) return std::nullopt;
            values.push_back(*value);
        }
        return values;
    };
    // The words after the numbers: at most a button.
    const auto optionalButton = [&](std::size_t first) -> std::optional<PointerButton> {
        // For "up 10 20" the size is 3, equal to first, so the button defaults to left; a fourth
        // word must be a button, and a fifth fails.
        if (w.size() == first) return PointerButton::left;
        if (w.size() == first + 1) return button(w[first]);
        return std::nullopt;
    };
    if (kind == "down") {
        const auto xy = numbers(2);
        if (!xy) return std::nullopt;
        PointerButton pressed = PointerButton::left;
        KeyModifiers modifiers;
        std::int64_t clicks = 1;
        // Options may come in any order. Where two of them set the same value, the later one wins:
        // "double 3" gives three clicks.
        for (std::size_t k = 3; k < w.size(); ++k) {
            if (const auto b = button(w[k])) {
                pressed = *b;
            } else if (w[k] == "shift") {
                modifiers.insert(KeyModifiers::shift);
            } else if (w[k] == "control") {
                modifiers.insert(KeyModifiers::control);
            } else if (w[k] == "alt") {
                modifiers.insert(KeyModifiers::alt);
            } else if (w[k] == "double") {
                clicks = 2;
            } else if (const auto [end, error] = std::from_chars(w[k].data(), w[k].data() + w[k].size(), clicks);
                       error != std::errc() || end != w[k].data() + w[k].size() || clicks < 1) {
                // A word that is no known option must be a whole count of at least 1. On success
                // from_chars has already stored it in clicks, so nothing more is done.
                return std::nullopt;
            }
        }
        return InputEvent::PointerDown{(*xy)[0], (*xy)[1], pressed, modifiers, clicks};
    }
    if (kind == "up" || kind == "drag") {
        const auto xy = numbers(2);
        const auto released = optionalButton(3);
        if (!xy || !released) return std::nullopt;
        if (kind == "up") return InputEvent::PointerUp{(*xy)[0], (*xy)[1], *released};
        return InputEvent::PointerDrag{(*xy)[0], (*xy)[1], *released};
    }
    if (kind == "move" || kind == "pan") {
        const auto xy = numbers(2);
        if (!xy || w.size() != 3) return std::nullopt;
        if (kind == "move") return InputEvent::PointerMove{(*xy)[0], (*xy)[1]};
        return InputEvent::Pan{(*xy)[0], (*xy)[1]};
    }
    if (kind == "scroll") {
        const auto values = numbers(3);
        if (!values || w.size() != 4) return std::nullopt;
        return InputEvent::Scroll{(*values)[0], (*values)[1], (*values)[2]};
    }
    if (kind == "rotate") {
        const auto angle = numbers(1);
        if (!angle || w.size() != 2) return std::nullopt;
        return InputEvent::Rotate{(*angle)[0]};
    }
    if (kind == "key" && w.size() == 2) {
        const std::pair<std::string_view, KeyCode> keys[] = {{"escape", KeyCode::escape},
                                                             {"enter", KeyCode::enter},
                                                             {"delete", KeyCode::delete_},
                                                             {"backspace", KeyCode::backspace}};
        for (const auto& [name, code] : keys) {
            if (w[1] == name) return InputEvent::KeyDown{code, KeyModifiers::none};
        }
    }
    return std::nullopt;
}

}  // namespace

std::variant<std::vector<InputEvent>, std::string> parseEvents(std::string_view text) {
    std::vector<InputEvent> events;
    std::size_t at = 0;
    // The bound includes text.size(), so text ending in a separator yields one last empty item,
    // which is skipped; stepping past the final end then stops the loop.
    while (at <= text.size()) {
        std::size_t end = text.find_first_of(";\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view item = text.substr(at, end - at);
        const std::vector<std::string_view> w = words(item);
        // A comment lasts until the next separator, ';' included: in "# a; move 1 2" the move is
        // still parsed.
        if (!w.empty() && !w[0].starts_with("#")) {
            const std::optional<InputEvent> parsed = event(w);
            if (!parsed) return "invalid event \"" + std::string(item) + "\"";
            events.push_back(*parsed);
        }
        at = end + 1;
    }
    return events;
}

}  // namespace zintrel::render
