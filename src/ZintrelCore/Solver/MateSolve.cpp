// The assembly mate solve: movable entries pre-aligned by simple turns and shifts, posed by seven
// parameters each, and every mate's residuals solved together by the general solver.
#include <algorithm>
#include <cmath>
#include <memory>

#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"
#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/MateEquations.hpp"
#include "ZintrelCore/Solver/internal/MateGeometry.hpp"

namespace zintrel {
namespace {

using DOdi::AssemblyMate;
using DOdi::EntryTransform;
using DOdi::MateKind;
using mategeometry::topLevelEntry;
using Transforms = std::map<UUID, EntryTransform>;

// A quaternion shorter than this is left as it is rather than divided by its length.
constexpr double normalizableLength = 1e-10;

Vec4d normalized(const Vec4d& q) {
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return n > normalizableLength ? Vec4d{q.x / n, q.y / n, q.z / n, q.w / n} : q;
}

// A unit vector perpendicular to a: a × x, or a × y when a lies along x.
Vec3d perpendicularTo(Vec3d a) {
    Vec3d c = cross(a, Vec3d{1, 0, 0});
    // For a unit a the squared length of a × x is 1 - a.x², so this catches directions within
    // about 0.001 radians of the x axis. There a × y has a length near 1, which keeps the division
    // below well defined.
    if (dot(c, c) < 1e-6) c = cross(a, Vec3d{0, 1, 0});
    return c / length(c);
}

// The working state of one solve, filled in a fixed order: movable and current, then the
// pre-alignment that edits current, then bodies, then the residuals. Bodies take their pivots from
// current, so current must not change once they exist.
struct Solve {
    const DOdi::Assembly& assembly;
    std::vector<UUID> movable;  // in the order the mates first name them
    // Placements of the top-level entries, fixed ones included, since a fixed side needs its
    // placement to become a constant.
    Transforms current;
    // Empty during pre-alignment. An entry found here is carried by parameters; one that is absent
    // is treated as constant.
    std::map<UUID, BodyParams> bodies;

    bool isMovable(const UUID& id) const { return std::find(movable.begin(), movable.end(), id) != movable.end(); }

    // The entry the pre-alignment moves for a mate: referenceB's when movable, else referenceA's.
    std::optional<UUID> movedEntry(const AssemblyMate& mate) const {
        if (mate.referenceB && isMovable(topLevelEntry(*mate.referenceB))) return topLevelEntry(*mate.referenceB);
        if (isMovable(topLevelEntry(mate.referenceA))) return topLevelEntry(mate.referenceA);
        // Neither side may move, as when both belong to the fixed entry; both alignment passes
        // then leave the mate alone.
        return std::nullopt;
    }

    // Both references resolved and placed with the current map: in the assembly frame.
    std::optional<std::pair<ResolvedGeometry, ResolvedGeometry>> placedPair(const AssemblyMate& mate) const {
        const auto a = AssemblyMateBridge::resolveGeometry(mate.referenceA, assembly);
        // Requires referenceB to be present; solve tests that before it calls either alignment
        // pass.
        const auto b = AssemblyMateBridge::resolveGeometry(*mate.referenceB, assembly);
        if (!a || !b) return std::nullopt;
        return std::pair{a->transformed(mategeometry::worldTransformForRef(mate.referenceA, assembly, current)),
                         b->transformed(mategeometry::worldTransformForRef(*mate.referenceB, assembly, current))};
    }

    // Turns the entry about the origin of its own frame, as position is left alone. The mated face
    // may therefore swing away from its partner, and that distance is left to the solver, or to
    // alignDistance for tangent mates.
    void turn(const UUID& id, const Vec4d& q) {
        const auto found = current.find(id);
        if (found == current.end()) return;
        // With q on the left the new turn comes after the existing rotation, so it acts about
        // assembly axes, the frame in which the directions were measured. Normalising keeps
        // rounding from building up over several mates.
        found->second.rotation = normalized(quaternionMultiply(q, found->second.rotation));
    }

    // The sign lets the caller work out one vector and apply it to whichever side moves: moving
    // one side by it closes the same gap as moving the other side by its opposite.
    void shift(const UUID& id, Vec3d by, double sign) {
        const auto found = current.find(id);
        if (found == current.end()) return;
        found->second.position = found->second.position + sign * by;
    }

    // Turns the moved entry so that its direction relates to the other's as the mate asks. When
    // only referenceA's entry can move, the same rule runs with the references exchanged, which the
    // relations, all symmetric in the two directions, allow.
    void alignDirections(const AssemblyMate& mate) {
        const auto moved = movedEntry(mate);
        if (!moved) return;
        const auto pair = placedPair(mate);
        if (!pair) return;
        const bool movingB = mate.referenceB && isMovable(topLevelEntry(*mate.referenceB));
        const Vec3d fixedDir = movingB ? pair->first.direction() : pair->second.direction();
        const Vec3d movedDir = movingB ? pair->second.direction() : pair->first.direction();
        // For unit directions this is the cosine of the angle between them, so the 0.5 limits
        // below stand for 60 degrees. Directions already that close to their goal are left for the
        // solver to finish.
        const double d = dot(fixedDir, movedDir);
        std::optional<Vec3d> target;
        switch (mate.kind) {
            case MateKind::coincident:
                // Flipped wants equal normals, unflipped opposite ones. With d = 1 and no flip the
                // target is -fixedDir, a half turn, a start from which the solver would otherwise
                // be as far off as possible.
                if (mate.flipped && d < 0.5) target = fixedDir;
                if (!mate.flipped && d > -0.5) target = -fixedDir;
                break;
            case MateKind::coaxial:
            case MateKind::parallel:
                // Either sense satisfies these mates, so the nearer one is chosen: d = 0.2 aims at
                // fixedDir, d = -0.2 at -fixedDir. The turn thus never exceeds a quarter turn.
                if (d < 0.5) target = d >= 0 ? fixedDir : -fixedDir;
                break;
            case MateKind::perpendicular:
                // Acts when the directions are within 60 degrees of parallel, in either sense. The
                // target depends on fixedDir alone, so it is one valid perpendicular and not
                // necessarily the nearest.
                if (std::fabs(d) > 0.5) target = perpendicularTo(fixedDir);
                break;
            case MateKind::angle: {
                const double wanted = mate.value.value_or(0);
                // Rounding can push the dot product of unit vectors slightly past 1, where acos
                // would give NaN; the clamp prevents that.
                const double a = std::acos(std::max(std::min(d, 1.0), -1.0));
                // Angles are in radians, and an error of up to 0.3 is left to the solver. Written
                // as a negation so that a NaN also ends here.
                if (!(std::fabs(a - wanted) > 0.3)) return;
                Vec3d axis = cross(fixedDir, movedDir);
                // Parallel directions have no cross product to turn about, and any axis
                // perpendicular to them serves. The x axis is tried first, then y in case fixedDir
                // itself lies along x.
                if (dot(axis, axis) < 1e-6) axis = cross(fixedDir, Vec3d{1, 0, 0});
                if (dot(axis, axis) < 1e-6) axis = cross(fixedDir, Vec3d{0, 1, 0});
                axis = axis / length(axis);
                // Half the missing angle, as a quaternion holds the sine and cosine of the half
                // angle. A positive turn about fixedDir × movedDir opens the angle: with a = 0.2
                // and 1.2 wanted, h = 0.5 and the entry turns by 1 radian.
                const double h = (wanted - a) / 2;
                turn(*moved, {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)});
                return;
            }
            default:
                return;
        }
        if (target) turn(*moved, quaternionFromTo(movedDir, *target));
    }

    // Shifts the moved entry of a tangent mate so that the surfaces stand at the tangent distance.
    void alignDistance(const AssemblyMate& mate) {
        const auto moved = movedEntry(mate);
        if (!moved) return;
        const auto pair = placedPair(mate);
        if (!pair) return;
        const UUID entryA = topLevelEntry(mate.referenceA);
        const UUID entryB = topLevelEntry(*mate.referenceB);
        const bool movingB = *moved == entryB && isMovable(entryB);
        const auto* cylA = pair->first.cylinder();
        const auto* cylB = pair->second.cylinder();
        const auto* planeA = pair->first.plane();
        const auto* planeB = pair->second.plane();
        // The signed move that leaves the axis one radius from the plane on the side where it
        // already is: for r = 5, g = 7 gives 2 and g = -7 gives -2. An axis lying in the plane, g
        // = 0, counts as the positive side.
        const auto tangentGap = [](double g, double r) { return g >= 0 ? g - r : g + r; };
        if (cylA && cylB) {
            const Vec3d v = cylA->point - cylB->point;
            // Sliding along A's axis does not affect tangency, so only the perpendicular part of
            // the offset counts.
            const Vec3d w = v - dot(v, cylA->axis) * cylA->axis;
            const double distance = length(w);
            const double wanted = cylA->radius + cylB->radius;
            // Coinciding axes give no direction to move in, and an error within a tenth of the
            // wanted distance is left to the solver. For radii 2 and 3, distances from about 4.5
            // to 5.5 stay as they are, while a distance of 8 is closed by 3.
            if (!(distance > 1e-10 && 0.1 * wanted < std::fabs(distance - wanted))) return;
            const Vec3d by = w / distance * (distance - wanted);
            // The vector w points from B to A, so adding it draws B nearer and subtracting it
            // draws A nearer.
            movingB ? shift(entryB, by, 1) : shift(entryA, by, -1);
        } else if (cylA && planeB) {
            const double g = dot(cylA->point - planeB->point, planeB->normal);
            // The absolute value accepts the axis on either side of the plane, matching the
            // squared distance in the tangent residual.
            if (!(0.1 * cylA->radius < std::fabs(std::fabs(g) - cylA->radius))) return;
            const Vec3d by = planeB->normal * tangentGap(g, cylA->radius);
            movingB ? shift(entryB, by, 1) : shift(entryA, by, -1);
        } else if (planeA && cylB) {
            const double g = dot(cylB->point - planeA->point, planeA->normal);
            if (!(0.1 * cylB->radius < std::fabs(std::fabs(g) - cylB->radius))) return;
            const Vec3d by = planeA->normal * tangentGap(g, cylB->radius);
            // The signs are the reverse of the branch above because g now measures B's cylinder
            // against A's plane.
            movingB ? shift(entryB, by, -1) : shift(entryA, by, 1);
        }
    }

    const BodyParams* bodyOf(const UUID& entry) const {
        const auto found = bodies.find(entry);
        return found == bodies.end() ? nullptr : &found->second;
    }

    // A side's surface in its top-level entry's frame when that entry has a body (the body carries
    // it), otherwise in the assembly's frame as a constant.
    std::optional<ResolvedGeometry> sideSurface(const DOdi::GeometricReference& reference) const {
        // Starts in the part's frame. The internal transform has to come first, as it leads into
        // the top-level entry's frame, which is the one both the body parameters and the current
        // placement expect.
        auto surface = AssemblyMateBridge::resolveGeometry(reference, assembly);
        if (!surface) return std::nullopt;
        const auto internal = mategeometry::internalTransform(reference, assembly);
        if (internal && !(*internal == EntryTransform::identity)) surface = surface->transformed(*internal);
        // With a body the surface must stay in the entry's frame, or the placement would be
        // applied twice, once here and once by the parameters.
        if (bodyOf(topLevelEntry(reference)) == nullptr) {
            if (const auto placed = current.find(topLevelEntry(reference)); placed != current.end())
                surface = surface->transformed(placed->second);
        }
        return surface;
    }

    // An empty result means the mate adds no constraint, and solve skips it. Must run after the
    // bodies are filled, since they decide which sides are expressions and which are constants.
    std::vector<ConstraintExpression> residuals(const AssemblyMate& mate,
                                                const std::map<UUID, EntryTransform>& preDragTransforms) const {
        using Body = MateEquations::Body;
        const auto body = [&](const UUID& entry) -> Body {
            const BodyParams* found = bodyOf(entry);
            return found ? Body(*found) : std::nullopt;
        };
        const Body bodyA = body(topLevelEntry(mate.referenceA));
        // Handled ahead of the referenceB test because a lock concerns referenceA's entry alone.
        // Without a body that entry does not move, so there is nothing to hold.
        if (mate.kind == MateKind::lock) {
            if (!bodyA) return {};
            const UUID& entry = topLevelEntry(mate.referenceA);
            const auto before = preDragTransforms.find(entry);
            const auto now = current.find(entry);
            // The body's translation is counted from its current position, so the pre-drag
            // position is given as a difference. Current (5,0,0) and pre-drag (2,0,0) ask for t =
            // (-3,0,0), which returns the entry to (2,0,0).
            if (before != preDragTransforms.end() && now != current.end())
                return MateEquations::lock(*bodyA, before->second.position - now->second.position, before->second.rotation);
            if (now != current.end()) return MateEquations::lock(*bodyA, {0, 0, 0}, now->second.rotation);
            return MateEquations::lock(*bodyA, {0, 0, 0}, {0, 0, 0, 1});
        }
        if (!mate.referenceB) return {};
        const Body bodyB = body(topLevelEntry(*mate.referenceB));
        const auto a = sideSurface(mate.referenceA);
        const auto b = sideSurface(*mate.referenceB);
        if (!a || !b) return {};
        const auto* cylA = a->cylinder();
        const auto* cylB = b->cylinder();
        switch (mate.kind) {
            case MateKind::coincident:
                if (!a->plane() || !b->plane()) return {};
                return MateEquations::coincident(a->point(), a->direction(), bodyA, b->point(), b->direction(), bodyB,
                                                 mate.flipped, mate.value.value_or(0));
            case MateKind::coaxial:
                if (!cylA || !cylB) return {};
                return MateEquations::coaxial(cylA->point, cylA->axis, bodyA, cylB->point, cylB->axis, bodyB);
            case MateKind::angle:
                // Angle, parallel and perpendicular use directions alone, so a plane's normal and
                // a cylinder's axis are interchangeable here.
                return MateEquations::angle(a->direction(), bodyA, b->direction(), bodyB, mate.value.value_or(0));
            case MateKind::parallel:
                return MateEquations::parallel(a->direction(), bodyA, b->direction(), bodyB);
            case MateKind::perpendicular:
                return MateEquations::perpendicular(a->direction(), bodyA, b->direction(), bodyB);
            case MateKind::tangent:
                if (cylA && cylB)
                    return MateEquations::tangentCylCyl(cylA->point, cylA->axis, cylA->radius, bodyA, cylB->point,
                                                        cylB->radius, bodyB);
                if (cylA) return MateEquations::tangent(cylA->point, cylA->radius, bodyA, b->point(), b->direction(), bodyB);
                // The tangent residual expects the cylinder first, so the sides change places,
                // each together with its own body.
                if (cylB) return MateEquations::tangent(cylB->point, cylB->radius, bodyB, a->point(), a->direction(), bodyA);
                return {};
            case MateKind::lock:
                break;
        }
        return {};
    }
};

}  // namespace

// Collects the entries that may move, pre-aligns them, turns them into parameters, solves all
// residuals at once and reads the poses back. The assembly is not modified; the new placements are
// in the result.
AssemblyMateBridge::MateSolveResult AssemblyMateBridge::solve(const DOdi::Assembly& assembly,
                                                              const std::optional<UUID>& fixedEntryId,
                                                              const std::optional<UUID>&,
                                                              const std::map<UUID, EntryTransform>& preDragTransforms,
                                                              std::optional<std::int64_t> maxIterations,
                                                              std::optional<double> convergenceTolerance) {
    Solve s{assembly, {}, {}, {}};
    for (const AssemblyMate& mate : assembly.mates) {
        for (const auto* reference : {&mate.referenceA, mate.referenceB ? &*mate.referenceB : nullptr}) {
            if (reference == nullptr) continue;
            const UUID& entry = topLevelEntry(*reference);
            // The fixed entry never becomes movable, so it gets no parameters and its faces enter
            // the equations as constants.
            if (fixedEntryId && entry == *fixedEntryId) continue;
            if (!s.isMovable(entry)) s.movable.push_back(entry);
        }
    }
    for (const DOdi::AssemblyEntry& entry : assembly.entries) s.current.try_emplace(entry.id(), entry.transform);

    for (const AssemblyMate& mate : assembly.mates) {
        // These kinds are turned in a first pass over all mates, before any tangent shift, because
        // a turn also moves the entry's faces and would spoil a distance set earlier. Within a
        // pass each mate sees the moves of the mates before it.
        const bool turns = mate.kind == MateKind::coincident || mate.kind == MateKind::coaxial ||
                           mate.kind == MateKind::angle || mate.kind == MateKind::parallel ||
                           mate.kind == MateKind::perpendicular;
        if (mate.referenceB && turns) s.alignDirections(mate);
    }
    for (const AssemblyMate& mate : assembly.mates)
        if (mate.referenceB && mate.kind == MateKind::tangent) s.alignDistance(mate);

    ConstraintSystem system;
    for (const UUID& id : s.movable) {
        const auto placed = s.current.find(id);
        // An id named by a mate but absent from the assembly's entries gets no body, and the later
        // loops pass over it.
        if (placed == s.current.end()) continue;
        const Vec4d& q = placed->second.rotation;
        // Translations start at zero and rotations at the pre-aligned value, with the scalar part
        // ahead of x, y, z as BodyParams declares its fields. Swapping the order would mix up the
        // quaternion's components.
        BodyParams body{system.params.add(0), system.params.add(0), system.params.add(0), system.params.add(q.w),
                        system.params.add(q.x), system.params.add(q.y), system.params.add(q.z), placed->second.position};
        s.bodies.emplace(id, body);
    }
    std::uint32_t nextConstraint = 1;
    const auto append = [&](std::vector<ConstraintExpression> residuals) {
        system.constraints.push_back(std::make_shared<PrecomputedConstraint>(ConstraintID{nextConstraint++}, std::move(residuals)));
    };
    // The rotation formulas hold for unit quaternions only, and the four components are free
    // parameters, so each body needs this residual to stop the solver from stretching them.
    for (const UUID& id : s.movable)
        if (const BodyParams* body = s.bodyOf(id)) append({MateEquations::unitQuaternion(*body)});
    for (const AssemblyMate& mate : assembly.mates) {
        auto residuals = s.residuals(mate, preDragTransforms);
        if (!residuals.empty()) append(std::move(residuals));
    }

    // The solved values are read back from system.params below. They are copied into the result
    // even when the solve fails, so a caller has to look at converged before using the transforms.
    const SolveResult outcome = ConstraintSolver().solve(system, maxIterations, convergenceTolerance);
    MateSolveResult result;
    result.converged = outcome.isSolved();
    for (const UUID& id : s.movable) {
        const BodyParams* body = s.bodyOf(id);
        if (body == nullptr) continue;
        const auto value = [&](ParamID p) { return system.params.get(p); };
        const EntryTransform& placed = s.current.at(id);
        // The entry's frame origin is the point p = 0, which the pose formula puts at pivot + t;
        // placed.position is still that pivot. The unit-length residual is met only within
        // tolerance, hence the final normalising.
        result.transforms[id] = {placed.position + Vec3d{value(body->tx), value(body->ty), value(body->tz)},
                                 normalized({value(body->qx), value(body->qy), value(body->qz), value(body->qw)})};
    }
    // Reported with its stored transform so that the result covers the fixed entry too, provided
    // it exists in the assembly.
    if (fixedEntryId) {
        if (const DOdi::AssemblyEntry* fixed = assembly.entry(*fixedEntryId)) result.transforms[*fixedEntryId] = fixed->transform;
    }
    // The mates are solved as one system, so they share its single outcome and none has a status
    // of its own.
    for (const AssemblyMate& mate : assembly.mates) result.mateStatus[mate.id()] = result.converged;
    return result;
}

}  // namespace zintrel
