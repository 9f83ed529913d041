// The window's Edit and View commands as the hub performs them: copy, cut, paste (with or without
// the copied constraints), delete and leave the tool in an open sketch; reset the camera and frame
// the selection in whichever scene is active; switch wireframe drawing of the 3D view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zintrel {

struct EditAction {
    enum class Kind : std::uint8_t { copy, cut, paste, delete_, exitTool, resetCamera, focusOnSelection, toggleWireframe };

    Kind kind = Kind::copy;
    bool withConstraints = false;  // paste only

    static EditAction copy() { return {Kind::copy, false}; }
    static EditAction cut() { return {Kind::cut, false}; }
    static EditAction paste(bool withConstraints) { return {Kind::paste, withConstraints}; }
    static EditAction delete_() { return {Kind::delete_, false}; }
    static EditAction exitTool() { return {Kind::exitTool, false}; }
    static EditAction resetCamera() { return {Kind::resetCamera, false}; }
    static EditAction focusOnSelection() { return {Kind::focusOnSelection, false}; }
    static EditAction toggleWireframe() { return {Kind::toggleWireframe, false}; }

    // "copy", "paste(withConstraints: true)", "delete", ..., for logs and test output.
    std::string description() const;

    // The payload counts only for paste.
    bool operator==(const EditAction& other) const {
        return kind == other.kind && (kind != Kind::paste || withConstraints == other.withConstraints);
    }
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::EditAction> {
    std::size_t operator()(const zintrel::EditAction& action) const noexcept {
        const bool payload = action.kind == zintrel::EditAction::Kind::paste && action.withConstraints;
        return static_cast<std::size_t>(action.kind) * 2 + (payload ? 1 : 0);
    }
};
