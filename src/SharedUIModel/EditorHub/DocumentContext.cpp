/*
 * Renders a context as text; what is neither a part nor a sketch is the assembly.
 */
#include "SharedUIModel/EditorHub/DocumentContext.hpp"

namespace zintrel {
namespace {

std::string describe(const PartPath& path) {
    std::string text = "[";
    // The separator precedes every index but the first, so an empty path gives "[]".
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(path[i]);
    }
    return text + "]";
}

}  // namespace

std::string DocumentContext::description() const {
    if (const auto* p = std::get_if<Part>(&value_)) return "part(" + describe(p->path) + ")";
    if (const auto* s = std::get_if<Sketch>(&value_)) return "sketch(" + describe(s->path) + ")";
    return "assembly";
}

}  // namespace zintrel
