/*
 * Gives each case of the hub's error a readable text and hands it to the base class as the
 * message.
 */
#include "SharedUIModel/EditorHub/EditorHubError.hpp"

#include <string>
#include <utility>

namespace zintrel {
namespace {

std::string describe(const EditorHubError::Case& value) {
    if (const auto* missing = std::get_if<EditorHubError::SketchNotFound>(&value))
        return "EditorHubError.sketchNotFound(" + missing->id.uuidString() + ")";
    if (std::holds_alternative<EditorHubError::NoDocument>(value)) return "EditorHubError.noDocument";
    return "EditorHubError.unsupportedDocumentType";
}

}  // namespace

// The base is initialised before value_, so describe reads the value before it is moved.
EditorHubError::EditorHubError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

}  // namespace zintrel
