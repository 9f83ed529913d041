/*
 * Turns a command into fixed text by its kind alone, except for paste, whose flag is spelled out
 * just as equality and the hash count it.
 */
#include "SharedUIModel/EditorHub/EditAction.hpp"

namespace zintrel {

std::string EditAction::description() const {
    switch (kind) {
        case Kind::copy: return "copy";
        case Kind::cut: return "cut";
        case Kind::paste: return withConstraints ? "paste(withConstraints: true)" : "paste(withConstraints: false)";
        case Kind::delete_: return "delete";
        case Kind::exitTool: return "exitTool";
        case Kind::resetCamera: return "resetCamera";
        case Kind::focusOnSelection: return "focusOnSelection";
        case Kind::toggleWireframe: return "toggleWireframe";
    }
    // Reached only when kind holds a value outside the listed enumerators.
    return "unknown";
}

}  // namespace zintrel
