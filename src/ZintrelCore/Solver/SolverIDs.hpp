// Handles of the solver: parameters, entities and constraints, each a 32-bit number handed out
// from 1 by its store and ordered by that number.
#pragma once

#include <cstdint>
#include <string>

namespace zintrel {

struct ParamID {
    std::uint32_t rawValue = 0;

    auto operator<=>(const ParamID&) const = default;
    std::string description() const;  // "P12"
};

struct EntityID {
    std::uint32_t rawValue = 0;

    auto operator<=>(const EntityID&) const = default;
    std::string description() const;  // "E3"
};

struct ConstraintID {
    std::uint32_t rawValue = 0;

    auto operator<=>(const ConstraintID&) const = default;
    std::string description() const;  // "C7"
};

}  // namespace zintrel
