// Assembly mates solved: each mate reference resolved from the document model alone (sketch planes,
// feature parameters and cached profiles, never an evaluated B-rep) into the plane or cylinder it
// stands for, placed into the assembly's frame, and the movable top-level entries posed by the
// general solver until the mates' residuals vanish. Pure functions of their arguments; the only
// side effect is the console line written for a reference that does not resolve.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "ZintrelCore/Document/Assembly.hpp"
#include "ZintrelCore/Document/Mates.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"

namespace zintrel {

// The surface a mate reference stands for. Directions are as the document stores them (an extrude
// cap's normal is the sketch normal, a revolve cylinder's axis the revolve axis), not normalised.
class ResolvedGeometry {
public:
    struct Plane {
        Vec3d point;
        Vec3d normal;
        bool operator==(const Plane&) const = default;
    };
    struct Cylinder {
        Vec3d point;  // on the axis
        Vec3d axis;
        double radius;
        bool operator==(const Cylinder&) const = default;
    };
    using Case = std::variant<Plane, Cylinder>;

    ResolvedGeometry(Plane plane) : value_(plane) {}
    ResolvedGeometry(Cylinder cylinder) : value_(cylinder) {}

    const Case& value() const { return value_; }
    const Plane* plane() const { return std::get_if<Plane>(&value_); }
    const Cylinder* cylinder() const { return std::get_if<Cylinder>(&value_); }
    Vec3d point() const;
    // A plane's normal or a cylinder's axis.
    Vec3d direction() const;

    // Placed by the transform: points rotated and moved, directions rotated. The exact identity
    // returns the value unchanged, bit for bit.
    ResolvedGeometry transformed(const DOdi::EntryTransform& transform) const;

    bool operator==(const ResolvedGeometry&) const = default;

private:
    Case value_;
};

// Whether a picked surface may serve a mate of the kind: coincident a plane; coaxial a cylinder or
// cone; angle, parallel and perpendicular a plane or cylinder; tangent a cylinder, or a plane unless
// the other slot already holds a plane; lock anything.
bool isValidSurfaceForMate(const AnalyticSurfaceKind& surfaceKind, DOdi::MateKind mateKind,
                           const std::optional<AnalyticSurfaceKind>& otherSlotSurfaceKind);

struct AssemblyMateBridge {
    struct MateSolveResult {
        // The new placement of every movable entry, and the fixed entry's stored placement.
        std::map<UUID, DOdi::EntryTransform> transforms;
        // Every mate of the assembly's list, by id: whether the solve converged.
        std::map<UUID, bool> mateStatus;
        bool converged = false;
    };

    // The face in the frame of the part that owns it, or nothing; every failure writes one
    // "[ResolveGeom] FAIL: " console line. Extrude side indices count the first boundary's hints and
    // then every hole's, each loop oriented as evaluation orients it, so every side plane's normal
    // points out of the material.
    static std::optional<ResolvedGeometry> resolveGeometry(const DOdi::GeometricReference& reference,
                                                           const DOdi::Assembly& assembly);

    // New placements for the top-level entries named by the assembly's own mates, the fixed entry
    // excepted: each movable entry is turned and shifted towards its mates' relations first, then
    // given seven parameters, and every mate's residuals are solved together. Mates whose references
    // do not resolve or whose surfaces do not fit their kind are passed over. Entries and mates are
    // taken in the order they first appear in the mate list, so results are the same on every run.
    // preDragTransforms are read by lock mates only; draggedEntryId is accepted and not used.
    static MateSolveResult solve(const DOdi::Assembly& assembly, const std::optional<UUID>& fixedEntryId,
                                 const std::optional<UUID>& draggedEntryId,
                                 const std::map<UUID, DOdi::EntryTransform>& preDragTransforms,
                                 std::optional<std::int64_t> maxIterations = std::nullopt,
                                 std::optional<double> convergenceTolerance = std::nullopt);
};

}  // namespace zintrel
