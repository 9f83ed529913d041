// Which parts of an assembly the document scene shows while the user works on one part or one
// sub-assembly inside it: only that part (named by its derived id, the id the scene keys its part
// meshes by), only the parts under that sub-assembly entry, or everything. Parts are shown or
// hidden, never dimmed.
#pragma once

#include <string>
#include <variant>

#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {

class AssemblyVisibilityScope {
public:
    struct SinglePart {
        UUID derivedId;
        bool operator==(const SinglePart&) const = default;
    };
    struct SubAssembly {
        UUID entryId;
        bool operator==(const SubAssembly&) const = default;
    };
    struct All {
        bool operator==(const All&) const = default;
    };
    using Case = std::variant<SinglePart, SubAssembly, All>;

    AssemblyVisibilityScope(Case value) : value_(value) {}  // NOLINT: a case is a scope
    static AssemblyVisibilityScope singlePart(const UUID& derivedId) { return AssemblyVisibilityScope(SinglePart{derivedId}); }
    static AssemblyVisibilityScope subAssembly(const UUID& entryId) { return AssemblyVisibilityScope(SubAssembly{entryId}); }
    static AssemblyVisibilityScope all() { return AssemblyVisibilityScope(All{}); }

    const Case& value() const { return value_; }
    // "singlePart(<id>)", "subAssembly(<id>)" or "all", for logs and test output.
    std::string description() const;

    bool operator==(const AssemblyVisibilityScope&) const = default;

private:
    Case value_;
};

}  // namespace zintrel
