/*
 * Turns a request line into a checked AutomationRequest and a result or failure into one line of
 * JSON. parse settles the form of the line and the command's name; the other arguments are checked
 * only when an accessor reads them, so a request can parse and still fail later with BadArgument.
 * Errors are thrown as AutomationError, whose payload is worded once, at construction. Nothing is
 * kept between calls but the fixed table of commands.
 */
#include "app/Automation/Logic/AutomationProtocol.hpp"

#include <algorithm>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {
namespace {

// The visitor has one case per payload type and no catch-all, so a type added to Payload does not
// compile until it is worded here.
std::string describe(const AutomationError::Payload& payload) {
    return std::visit(Overloaded{
                          [](const AutomationError::MalformedRequest& e) { return "Malformed request: " + e.reason; },
                          [](const AutomationError::UnknownCommand& e) { return "Unknown command: " + e.command; },
                          [](const AutomationError::BadArgument& e) {
                              return "Argument \"" + e.name + "\" must be " + e.expected;
                          },
                          [](const AutomationError::NotFound& e) { return "Nothing named " + e.name; },
                          [](const AutomationError::Refused& e) { return e.reason; },
                      },
                      payload);
}

// Replies never carry invalid UTF-8: a name or text echoed from a hostile request is mended.
std::string dumped(const nlohmann::json& value) {
    // Indent -1 puts everything on one line, and line feeds inside texts are escaped, so a reply
    // cannot split in two. The default error handler would throw on invalid UTF-8 instead of
    // replacing it.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The base is initialised before payload_, so describe reads the payload before it is moved from.
AutomationError::AutomationError(Payload payload) : ZintrelError(describe(payload)), payload_(std::move(payload)) {}

const std::vector<std::string_view>& AutomationRequest::commands() {
    // parse refuses a command that is not in this table. The views point at literals, so they stay
    // valid for the whole run.
    static const std::vector<std::string_view> names{
        "windows", "find", "click", "setText", "key", "menu", "waitFor", "state", "sketch",
        "screenshot", "answerDialog", "dialogRequests", "close", "quit",
    };
    return names;
}

AutomationRequest AutomationRequest::parse(std::string_view line) {
    using Malformed = AutomationError::MalformedRequest;
    // Checked before parsing, so an overlong line costs no parse; exactly 1048576 bytes still
    // pass.
    if (line.size() > maximumLineBytes) throw AutomationError(Malformed{"longer than 1 MiB"});
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line turns into the typed error.
    nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) throw AutomationError(Malformed{"not JSON"});
    if (!value.is_object()) throw AutomationError(Malformed{"not a JSON object"});
    AutomationRequest request;
    if (const auto id = value.find("id"); id != value.end()) {
        // A number written as 3.0 is a float to the parser and is refused; without an "id" the
        // request keeps 0.
        if (!id->is_number_integer()) throw AutomationError(Malformed{"\"id\" is not an integer"});
        request.id = id->get<std::int64_t>();
    }
    const auto command = value.find("command");
    if (command == value.end() || !command->is_string()) throw AutomationError(Malformed{"no \"command\" text"});
    request.command = command->get<std::string>();
    const std::vector<std::string_view>& known = commands();
    if (std::find(known.begin(), known.end(), request.command) == known.end()) {
        throw AutomationError(AutomationError::UnknownCommand{request.command});
    }
    // The whole object becomes the arguments, "id" and "command" included. It moves last because
    // the iterators above point into it.
    request.arguments = std::move(value);
    return request;
}

std::string AutomationRequest::text(std::string_view name) const {
    std::optional<std::string> value = optionalText(name);
    // Only absence gets here: a value of another type, null included, has already thrown in
    // optionalText.
    if (!value) throw AutomationError(AutomationError::BadArgument{std::string(name), "a text"});
    return *value;
}

std::optional<std::string> AutomationRequest::optionalText(std::string_view name) const {
    const auto found = arguments.find(name);
    if (found == arguments.end()) return std::nullopt;
    if (!found->is_string()) throw AutomationError(AutomationError::BadArgument{std::string(name), "a text"});
    return found->get<std::string>();
}

std::int64_t AutomationRequest::integer(std::string_view name, std::int64_t fallback) const {
    const auto found = arguments.find(name);
    // The fallback stands in for an absent argument only; a null or a text throws.
    if (found == arguments.end()) return fallback;
    if (!found->is_number_integer()) {
        throw AutomationError(AutomationError::BadArgument{std::string(name), "an integer"});
    }
    return found->get<std::int64_t>();
}

std::optional<std::string> AutomationRequest::nullableText(std::string_view name) const {
    const auto found = arguments.find(name);
    // Absence is an error here, unlike in optionalText, so that none can only mean an explicit
    // null.
    if (found == arguments.end() || !(found->is_null() || found->is_string())) {
        throw AutomationError(AutomationError::BadArgument{std::string(name), "a text or null"});
    }
    if (found->is_null()) return std::nullopt;
    return found->get<std::string>();
}

std::string automationReply(std::int64_t id, const nlohmann::json& result) {
    return dumped({{"id", id}, {"ok", true}, {"result", result}});
}

std::string automationFailure(std::int64_t id, std::string_view message) {
    return dumped({{"id", id}, {"ok", false}, {"error", std::string(message)}});
}

std::string automationValueText(const nlohmann::json& value) {
    // Taken without JSON quotes, so the text "2" and the number 2 compare equal.
    if (value.is_string()) return value.get<std::string>();
    return dumped(value);
}

nlohmann::json sketchViewResult(const SketchEditor& editor) {
    using json = nlohmann::json;
    const auto pointJSON = [](Vec2d p) { return json::array({p.x, p.y}); };
    const std::optional<Vec2d> origin = editor.viewPosition({0, 0});
    // One unit along the sketch's x axis from the origin; the distance between the two view
    // positions gives the scale below.
    const std::optional<Vec2d> unit = editor.viewPosition({1, 0});
    if (!origin || !unit) throw AutomationError(AutomationError::Refused{"The sketch view has no size yet"});
    json segments = json::array();
    for (const DOdi::ProfileSegment& segment : editor.sketch.segments()) {
        // The enum value indexes caseNames, so both must keep the same order.
        json entry{{"kind", DOdi::ProfileSegment::caseNames[static_cast<std::size_t>(segment.kind())]}};
        if (segment.isCircle()) {
            entry["center"] = pointJSON(segment.center());
        } else {
            entry["start"] = pointJSON(segment.start());
            entry["end"] = pointJSON(segment.end());
        }
        // A circle has center and radius, an arc start, end and radius, any other segment just
        // start and end.
        if (segment.isCircle() || segment.isGeometricallyArc()) entry["radius"] = segment.radius();
        segments.push_back(std::move(entry));
    }
    json constraints = json::array();
    const std::vector<DOdi::SketchConstraint>& stored = editor.sketch.constraints();
    for (std::size_t k = 0; k < stored.size(); ++k) {
        json entry{{"kind", DOdi::SketchConstraint::caseNames[static_cast<std::size_t>(stored[k].kind)]},
                   {"value", stored[k].value}};
        // The index ties the glyph to its constraint; one without a glyph position is still
        // listed, without "glyph".
        if (const std::optional<Vec2d> glyph = editor.constraintGlyphCentre(static_cast<std::int64_t>(k))) {
            entry["glyph"] = pointJSON(*glyph);
        }
        constraints.push_back(std::move(entry));
    }
    return {{"viewOrigin", pointJSON(*origin)},
            {"viewScale", unit->x - origin->x},
            {"segments", std::move(segments)},
            {"constraints", std::move(constraints)}};
}

}  // namespace zintrel
