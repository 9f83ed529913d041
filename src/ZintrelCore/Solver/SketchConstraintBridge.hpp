// The sketch solver: a stored sketch translated into a solver system (end points joined by
// coincidences become one point, each segment its entity, each stored constraint at most one solver
// constraint), solved, and written back; and the grading of every segment as under-, fully or
// over-constrained for the editor to colour. The system built is never seen outside the bridge.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Solver/ConstraintSolver.hpp"

namespace zintrel {

struct BridgeSolveResult {
    bool converged = false;
    std::int64_t dof = 0;
    // Indices into the sketch's constraints of the stored constraints left unsatisfied; ascending,
    // without repeats, empty when converged. Rows the bridge adds on its own are never reported.
    std::vector<std::int64_t> unsatisfiedConstraintIndices;
    // The solver's values would have given a coordinate or radius that is not finite (geometry near
    // the end of the double range overflows): nothing was written and converged is false.
    bool geometryNotFinite = false;
    // Segments named by a stored constraint that came in with a length (a line's or a chord) or a
    // radius and that the solution would have shrunk to a point, ascending: the constraints then
    // hold only trivially, so nothing was written and converged is false.
    std::vector<std::int64_t> collapsedSegmentIndices;

    bool operator==(const BridgeSolveResult&) const = default;
};

enum class SegmentConstraintStatus { underConstrained, fullyConstrained, overConstrained };

// Where an arc given by its ends, radius and sense has its centre, and its start angle and signed
// sweep about it (radians). A radius shorter than half the chord counts as half the chord, so the
// centre is always defined and finite; the arc is the one no longer than a half circle.
struct ArcCenter {
    Vec2d center;
    double startAngle;
    double sweepAngle;
};

namespace sketchbridge {
struct Translation;
}

// What repeated solves of one sketch keep between them: the sketch as translated into a solver
// system and the solver's symbolic work on it (PreparedSystem). A solve reuses them while the
// constraints, the kind of every segment, the reference geometry, the dragged end points and the
// places the fixed points are held at are what they were, so that only the positions change: the
// steps of a drag. Anything else translates the sketch anew. A copy starts empty. Main thread only,
// like the editor that holds it.
class SketchSolveCache {
public:
    SketchSolveCache();
    SketchSolveCache(const SketchSolveCache&);
    SketchSolveCache(SketchSolveCache&&) noexcept;
    SketchSolveCache& operator=(const SketchSolveCache&);
    SketchSolveCache& operator=(SketchSolveCache&&) noexcept;
    ~SketchSolveCache();

    // How many solves (or preparations) translated the sketch anew instead of reusing the
    // translation, and how many did the solver's symbolic work anew.
    std::int64_t translations() const { return translations_; }
    std::int64_t preparations() const { return preparations_; }

private:
    friend class SketchConstraintBridge;
    std::unique_ptr<sketchbridge::Translation> translation_;
    std::int64_t translations_ = 0;
    std::int64_t preparations_ = 0;
};

class SketchConstraintBridge {
public:
    explicit SketchConstraintBridge(ConstraintSolver constraintSolver) : solver(constraintSolver) {}

    // Solves the sketch and writes the solved segments into it. Dragged end points are pulled
    // towards where the editor put them rather than pinned; `fixedPositions` are the targets of
    // `fixed` constraints on those points (their stored positions otherwise). Absent overrides keep
    // the solver's settings. A solve that stops short is written back where it stopped; one the
    // solver finds inconsistent, or whose geometry would not be finite, leaves the sketch as it came:
    // the bridge never writes a value that is not finite. Lines whose ends have met are reopened
    // first. With a cache, a solve of the same constraints and dragged points as the one before it
    // reuses that solve's translation and symbolic work, with the same result. Never throws.
    BridgeSolveResult solve(DOdi::Sketch& sketch, const std::vector<DOdi::EndpointRef>& draggedEndpoints = {},
                            const std::map<DOdi::EndpointRef, Vec2d>& fixedPositions = {},
                            std::optional<std::int64_t> maxIterations = std::nullopt,
                            std::optional<double> convergenceTolerance = std::nullopt,
                            SketchSolveCache* cache = nullptr) const;

    // The translation and symbolic work that a solve of this sketch with these dragged end points
    // and fixed positions starts with, done now and kept in the cache, so that such a solve (the
    // first step of a drag about to begin) only iterates. Changes nothing else; never throws.
    void prepare(const DOdi::Sketch& sketch, const std::vector<DOdi::EndpointRef>& draggedEndpoints,
                 const std::map<DOdi::EndpointRef, Vec2d>& fixedPositions, SketchSolveCache& cache) const;

    // Every segment's grade at the sketch's current geometry: over-constrained when a redundant
    // stored constraint names it, else under-constrained when one of its parameters is free.
    std::map<std::int64_t, SegmentConstraintStatus> segmentStatuses(const DOdi::Sketch& sketch) const;

    // The stored constraints that ask, with constraint `index`, for one thing twice at the sketch's
    // current geometry (their rows combine into its rows), so that with other values they ask for
    // what cannot all hold: ascending indices into the sketch's constraints, never the bridge's own;
    // empty when its rows add rank or it has no solver form.
    std::vector<std::int64_t> constraintsDependentWith(const DOdi::Sketch& sketch, std::int64_t index) const;

    // Of the stored constraints `suspects`, those without which the sketch solves (each tried alone,
    // by a full solve of a copy): the constraints a user could give up to settle a conflict,
    // ascending. The sketch is only read.
    std::vector<std::int64_t> constraintsSettlingConflict(const DOdi::Sketch& sketch,
                                                          const std::vector<std::int64_t>& suspects) const;

    static ArcCenter arcEndpointsToCenter(Vec2d start, Vec2d end, double radius, bool clockwise);

    ConstraintSolver solver;
    // The length above which a line counts as a usable neighbour when a collapsed line is reopened.
    double threshold = 1.0;

private:
    // Translates the sketch into the cache unless the cache holds a reusable translation of it
    // already; true when it translated anew.
    bool translateInto(SketchSolveCache& cache, const DOdi::Sketch& sketch,
                       const std::vector<DOdi::EndpointRef>& draggedEndpoints,
                       const std::map<DOdi::EndpointRef, Vec2d>& fixedPositions) const;
};

}  // namespace zintrel
