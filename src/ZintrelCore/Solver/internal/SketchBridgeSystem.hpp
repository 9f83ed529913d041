// The sketch bridge's translation of a sketch into a solver system, and the mapping that remembers
// which solver object stands for which sketch object. Internal to the bridge; tests read the system
// to check the order in which identifiers are handed out, which orders the Jacobian's rows and
// columns and so decides which parameters come out free and which constraints redundant.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Solver/ConstraintSystem.hpp"

namespace zintrel::sketchbridge {

// Index spaces: a segment index below the segment count names a sketch segment, (count + k) the
// projected segment of reference element k; EndpointRef::origin the sketch origin.
struct EntityMapping {
    std::map<DOdi::EndpointRef, EntityID> endpointToEntity;
    std::map<std::int64_t, EntityID> segmentToLine;    // lines and chamfers
    std::map<std::int64_t, EntityID> segmentToArc;     // arcs and fillets
    std::map<std::int64_t, EntityID> segmentToCircle;
    // The stored constraint each translated solver constraint came from.
    std::map<ConstraintID, std::int64_t> constraintToSketchIndex;
    std::uint32_t nextConstraintID = 1;

    ConstraintID takeConstraintID() { return ConstraintID{nextConstraintID++}; }
};

// The system in its fixed order: merged end points, the origin (fixed first, only when a
// coincidence, fix or point distance names it), reference geometry held in place (points, and the
// radius and angles of projected circles and arcs), segment entities, arcs tied to their end
// points, then the stored constraints in order. A circle's two end references are one point, its
// centre.
ConstraintSystem buildSystem(const DOdi::Sketch& sketch, const std::vector<DOdi::EndpointRef>& draggedEndpoints,
                             const std::map<DOdi::EndpointRef, Vec2d>& fixedPositions, EntityMapping& mapping);

}  // namespace zintrel::sketchbridge
