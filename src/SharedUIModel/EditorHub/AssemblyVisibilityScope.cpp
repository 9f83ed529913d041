/*
 * Turns a scope into one line of text: the two alternatives carrying an id are tested, so the
 * fallthrough is All.
 */
#include "SharedUIModel/EditorHub/AssemblyVisibilityScope.hpp"

namespace zintrel {

std::string AssemblyVisibilityScope::description() const {
    if (const auto* part = std::get_if<SinglePart>(&value_)) return "singlePart(" + part->derivedId.uuidString() + ")";
    if (const auto* sub = std::get_if<SubAssembly>(&value_)) return "subAssembly(" + sub->entryId.uuidString() + ")";
    return "all";
}

}  // namespace zintrel
