// The sketch bridge's translation of a sketch into a solver system, and the mapping that remembers
// which solver object stands for which sketch object. Internal to the bridge; tests read the system
// to check the order in which identifiers are handed out, which orders the Jacobian's rows and
// columns and so decides which parameters come out free and which constraints redundant.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Solver/ConstraintSolver.hpp"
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

// The parameter values a fresh translation of the sketch would give, written into a system built
// from a sketch with the same constraints, segment kinds and reference geometry: every parameter
// back to its value at the build (the origin and the reference geometry keep theirs), then the end
// points, arc centres, radii and angles, and circle radii from the sketch as it is now.
void refreshValues(const DOdi::Sketch& sketch, const EntityMapping& mapping,
                   const std::map<ParamID, double>& builtValues, ConstraintSystem& system);

// What a SketchSolveCache holds: one translation of a sketch, the values it was built with, and the
// solver's symbolic work on it once a solve has asked for it.
struct Translation {
    // What the translation depends on besides positions.
    struct Key {
        std::vector<std::uint8_t> segmentShapes;  // line, circle or arc per segment
        std::vector<DOdi::SketchConstraint> constraints;
        std::vector<DOdi::ProfileSegment> references;
        std::vector<DOdi::EndpointRef> dragged;
        std::map<DOdi::EndpointRef, Vec2d> fixedPositions;
        std::vector<Vec2d> fixedTargets;  // where each fixed point without a given position stands
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const DOdi::Sketch& sketch, const std::vector<DOdi::EndpointRef>& dragged,
                     const std::map<DOdi::EndpointRef, Vec2d>& fixedPositions);

    Key key;
    EntityMapping mapping;
    ConstraintSystem system;
    std::map<ParamID, double> builtValues;
    std::optional<PreparedSystem> prepared;
    // False once a solve added constraints of its own (a reopened line's length): the next solve
    // translates anew.
    bool reusable = true;
};

}  // namespace zintrel::sketchbridge
