/*
 * Builds an error's message from the case it holds and keeps that case beside the message.
 */
#include "SharedUIModel/EditorHub/RootViewModelError.hpp"

#include <string>
#include <utility>

namespace zintrel {
namespace {

std::string describe(const RootViewModelError::Case& value) {
    if (const auto* missing = std::get_if<RootViewModelError::SketchNotFound>(&value))
        return "RootViewModelError.sketchNotFound(" + missing->id.uuidString() + ")";
    if (std::holds_alternative<RootViewModelError::NoDocument>(value)) return "RootViewModelError.noDocument";
    // Any other case lands here, including one added later.
    return "RootViewModelError.unsupportedDocumentType";
}

}  // namespace

// The base is initialised before value_, so describe reads value before it is moved from.
RootViewModelError::RootViewModelError(Case value) : ZintrelError(describe(value)), value_(std::move(value)) {}

}  // namespace zintrel
