// The language a UI test speaks with a running application over its automation socket: one JSON
// object per line each way. A request names its command and carries its arguments beside it,
// with an optional integer "id" that the reply repeats:
//   {"id": 3, "command": "click", "name": "menu.file.newPart"}
//   {"id": 3, "ok": true, "result": {...}}       or       {"id": 3, "ok": false, "error": "..."}
// No toolkit here: requests are read and checked, replies written; the server carries them out.
// A line that is no such request gets a typed error and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

class SketchEditor;

class AutomationError : public ZintrelError {
public:
    struct MalformedRequest {
        std::string reason;
    };
    struct UnknownCommand {
        std::string command;
    };
    struct BadArgument {
        std::string name;
        std::string expected;
    };
    struct NotFound {
        std::string name;
    };
    struct Refused {
        std::string reason;
    };
    using Payload = std::variant<MalformedRequest, UnknownCommand, BadArgument, NotFound, Refused>;

    explicit AutomationError(Payload payload);
    const Payload& payload() const { return payload_; }

private:
    Payload payload_;
};

struct AutomationRequest {
    // A line longer than this is no request (and is not parsed).
    static constexpr std::size_t maximumLineBytes = 1u << 20;

    std::int64_t id = 0;
    std::string command;
    nlohmann::json arguments;

    // The commands the server knows.
    static const std::vector<std::string_view>& commands();

    // Throws AutomationError MalformedRequest (not one JSON object, too long, "id" no integer,
    // "command" no text) or UnknownCommand.
    static AutomationRequest parse(std::string_view line);

    // Arguments by name; each throws AutomationError BadArgument when the value has another type.
    std::string text(std::string_view name) const;  // required
    std::optional<std::string> optionalText(std::string_view name) const;
    std::int64_t integer(std::string_view name, std::int64_t fallback) const;
    // Present and null: none; absent: BadArgument. A text is the answer a dialog gets ("path").
    std::optional<std::string> nullableText(std::string_view name) const;
};

// One line each, without the line feed.
std::string automationReply(std::int64_t id, const nlohmann::json& result);
std::string automationFailure(std::int64_t id, std::string_view message);

// A value as waitFor compares it: a text as it is, anything else as its JSON text ("true", "2").
std::string automationValueText(const nlohmann::json& value);

// The "sketch" command's result: the editor's sketch as its view shows it, segments and constraints
// in sketch coordinates with where each constraint's glyph lies, and where the sketch's origin lies
// in the view with the view points per unit. Throws AutomationError Refused while the view has no
// size.
nlohmann::json sketchViewResult(const SketchEditor& editor);

}  // namespace zintrel
