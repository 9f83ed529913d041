// The vocabulary of the assembly mate solve: seven parameters posing one rigid body, points and
// directions carried by such a body as expressions, the residuals of each mate kind, a constraint
// that hands ready residuals to the solver, and quaternion helpers. Residuals use only constant,
// parameter, add, subtract and multiply nodes. Quaternions are (x, y, z, w), scalar last, and
// nothing here normalises them; the solve adds a unit-length residual per body.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"

namespace zintrel {

// A body's pose: a point p of its own frame sits at pivot + R(q)·p + t, a direction v turns into
// R(q)·v, with q = (qx, qy, qz, qw) and t = (tx, ty, tz). The pivot is the body's position when the
// parameters were made, so t starts at zero.
struct BodyParams {
    ParamID tx, ty, tz;
    ParamID qw, qx, qy, qz;
    Vec3d pivot;

    // tx, ty, tz, qw, qx, qy, qz: the scalar part first here, unlike the stored quaternions.
    std::array<ParamID, 7> allParams() const { return {tx, ty, tz, qw, qx, qy, qz}; }
};

// Residuals built beforehand; it names no entity, so it works on an empty entity store.
class PrecomputedConstraint final : public IdentifiedConstraint {
public:
    PrecomputedConstraint(ConstraintID id, std::vector<ConstraintExpression> residuals)
        : IdentifiedConstraint(id), equations(std::move(residuals)) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore&) const override { return equations; }
    std::vector<EntityID> referencedEntities() const override { return {}; }

    const std::vector<ConstraintExpression> equations;
};

// The residual builders. Each side's geometry is in its body's own frame when the side has a body
// (then carried by the body's parameters), otherwise already in the assembly frame (constants).
// Directions are taken as unit vectors.
struct MateEquations {
    using Expression = ConstraintExpression;
    using Vector = std::array<ConstraintExpression, 3>;
    using Body = std::optional<BodyParams>;

    // v + 2w(u × v) + 2u × (u × v), u = (qx, qy, qz), grouped as (vx + (2·qw)·c.x) + 2·(qy·c.z − qz·c.y)
    // with c = u × v.
    static Vector transformDirection(Vec3d v, const BodyParams& body);
    // (pivot + R·p) + t, coordinate by coordinate.
    static Vector transformPoint(Vec3d p, const BodyParams& body);

    // (pA − pB)·nA − offset, then nA + nB (normals opposite), or nA − nB when flipped (equal).
    static std::vector<Expression> coincident(Vec3d pointA, Vec3d normalA, const Body& bodyA, Vec3d pointB,
                                              Vec3d normalB, const Body& bodyB, bool flipped, double offset);
    // aA × aB, then (pA − pB) × aA: the axes parallel either way and through each other's points.
    static std::vector<Expression> coaxial(Vec3d pointA, Vec3d axisA, const Body& bodyA, Vec3d pointB, Vec3d axisB,
                                           const Body& bodyB);
    // nA·nB − cos(target).
    static std::vector<Expression> angle(Vec3d normalA, const Body& bodyA, Vec3d normalB, const Body& bodyB,
                                         double targetAngle);
    // nA × nB.
    static std::vector<Expression> parallel(Vec3d normalA, const Body& bodyA, Vec3d normalB, const Body& bodyB);
    // nA·nB.
    static std::vector<Expression> perpendicular(Vec3d normalA, const Body& bodyA, Vec3d normalB, const Body& bodyB);
    // s·s − r², s = (c − p)·n the signed distance of the cylinder's axis point from the plane; its
    // axis direction plays no part.
    static std::vector<Expression> tangent(Vec3d cylinderPoint, double cylinderRadius, const Body& cylinderBody,
                                           Vec3d planePoint, Vec3d planeNormal, const Body& planeBody);
    // (d·d − (d·aA)²) − (rA + rB)², d = pA − pB: B's axis point at the summed radii from A's axis.
    static std::vector<Expression> tangentCylCyl(Vec3d pointA, Vec3d axisA, double radiusA, const Body& bodyA,
                                                 Vec3d pointB, double radiusB, const Body& bodyB);
    // t − Δ, then q − q0 in the order w, x, y, z.
    static std::vector<Expression> lock(const BodyParams& body, Vec3d initialPosition, Vec4d initialQuaternion);
    // ((qw² + qx²) + qy²) + qz² − 1.
    static Expression unitQuaternion(const BodyParams& body);
};

// The Hamilton product a·b (a on the left): b's rotation first, then a's.
Vec4d quaternionMultiply(const Vec4d& a, const Vec4d& b);
// The shortest turn taking direction a onto b: the identity when nearly equal, a half turn about an
// axis perpendicular to a when nearly opposite.
Vec4d quaternionFromTo(Vec3d a, Vec3d b);
// Rotation vector (axis times angle) to quaternion, and back (angle in [0, π]).
Vec4d rodriguesToQuaternion(Vec3d r);
Vec3d quaternionToRodrigues(Vec4d q);

}  // namespace zintrel
