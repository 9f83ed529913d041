// Findings of the B-rep store's topological validation (BRepDocument::validate): loops that are not
// closed chains of coedges, partner coedges that do not name each other or run the same way, and
// edges not used by exactly two coedges. Identifiers and direction flags only: no geometry, no
// tolerance.
#pragma once

#include <cstdint>
#include <variant>

#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

// One finding, thrown by validateOrThrow. Its description is the finding's message, e.g.
// "Edge E-1A2B3C4D has 1 coedges (expected 2 for manifold geometry)".
class BRepValidationError : public ZintrelError {
public:
    // Coedge coedgeIndex (from 0) of the loop ends at actualVertex, but coedge coedgeIndex + 1
    // starts at expectedVertex.
    struct LoopNotConnected {
        LoopID loopID;
        int64_t coedgeIndex;
        VertexID expectedVertex;
        VertexID actualVertex;
        bool operator==(const LoopNotConnected&) const = default;
    };
    // The last coedge ends at lastVertex, but the first starts at firstVertex.
    struct LoopNotClosed {
        LoopID loopID;
        VertexID firstVertex;
        VertexID lastVertex;
        bool operator==(const LoopNotClosed&) const = default;
    };
    // The coedge names partnerID, whose own partner is absent or another coedge.
    struct PartnerMismatch {
        CoedgeID coedgeID;
        CoedgeID partnerID;
        bool operator==(const PartnerMismatch&) const = default;
    };
    // Partners that both have isForward equal to direction.
    struct PartnerSameDirection {
        CoedgeID coedgeID;
        CoedgeID partnerID;
        bool direction;
        bool operator==(const PartnerSameDirection&) const = default;
    };
    // The edge is used by coedgeCount coedges instead of 2.
    struct EdgeNotManifold {
        EdgeID edgeID;
        int64_t coedgeCount;
        bool operator==(const EdgeNotManifold&) const = default;
    };
    using Case =
        std::variant<LoopNotConnected, LoopNotClosed, PartnerMismatch, PartnerSameDirection, EdgeNotManifold>;

    explicit BRepValidationError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const BRepValidationError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

}  // namespace zintrel
