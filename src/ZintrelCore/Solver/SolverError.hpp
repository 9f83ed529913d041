// The solver's one error type. Solves that fail numerically are results, never errors; this is
// thrown only for systems that break the solver's preconditions (a constraint naming an entity or a
// parameter its stores do not hold, a store out of identifiers), before anything is changed.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Solver/SolverIDs.hpp"

namespace zintrel {

class SolverError : public ZintrelError {
public:
    struct MissingParameter {
        ParamID id;
    };
    struct MissingEntity {
        EntityID id;
        const char* kind;  // "point", "line", "circle" or "arc"
    };
    struct IdentifiersExhausted {
        const char* store;  // "parameter" or "entity"
    };
    struct MissingPayload {
        const char* payload;  // what was asked of a node that does not carry it
    };
    struct CountMismatch {
        std::size_t deltaCount;
        std::size_t idCount;
    };
    using Payload = std::variant<MissingParameter, MissingEntity, IdentifiersExhausted, MissingPayload,
                                 CountMismatch>;

    explicit SolverError(Payload payload);
    const Payload& payload() const noexcept { return payload_; }

private:
    Payload payload_;
};

}  // namespace zintrel
