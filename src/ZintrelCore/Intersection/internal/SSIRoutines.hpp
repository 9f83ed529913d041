// Kernel-internal steps of surface-surface intersection shared between the routines and the
// dispatcher: the shared circles of coaxial surfaces of revolution, cutting curves at surface seams.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"

namespace zintrel::ssi {

// The coaxial-circle step: not applicable (the axes differ, or a full revolution turns about
// another axis), applicable without a curve (the caller falls back), or a final result.
struct CoaxialNotApplicable {};
struct CoaxialWithoutCurve {};
using CoaxialOutcome = std::variant<CoaxialNotApplicable, CoaxialWithoutCurve, SSIResult>;

CoaxialOutcome coaxialCylinderSphere(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace first,
                                     const AnalyticSurfaceKind::Sphere& sphere, SSIFace second, double tol);
CoaxialOutcome coaxialCylinderCone(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace first,
                                   const AnalyticSurfaceKind::Cone& cone, SSIFace second, double tol);
CoaxialOutcome coaxialConeSphere(const AnalyticSurfaceKind::Cone& cone, SSIFace first,
                                 const AnalyticSurfaceKind::Sphere& sphere, SSIFace second, double tol);
// A cylinder about a torus's axis meets its tube in two circles, or touches it all round its inner
// or outer equator (a tangent circle).
CoaxialOutcome coaxialCylinderTorus(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace first,
                                    const AnalyticSurfaceKind::Torus& torus, SSIFace second, double tol);
CoaxialOutcome coaxialConeCone(const AnalyticSurfaceKind::Cone& coneA, SSIFace first,
                               const AnalyticSurfaceKind::Cone& coneB, SSIFace second, double tol);

// The curves of one circle lying on both surfaces, each half (or the whole circle on two partial
// surfaces) cut at the seams it crosses, pcurves by the hinted rule; nothing when none was built.
std::optional<std::vector<SSIIntersectionCurve>> ssiCircleOnSurfaces(Vec3d center, double radius, Vec3d normal,
                                                                     SSIFace first, SSIFace second, double tol);

// The curve cut wherever a face that is closed in a parameter direction would make its pcurve jump
// by the period (at its seam); the pieces keep the curve's parameters.
std::vector<NURBSCurve> piecesAcrossSeams(const NURBSCurve& curve, SSIFace first, SSIFace second, double tol);
std::vector<NURBSCurve> piecesAcrossSeams(const NURBSCurve& curve, const std::vector<SSIFace>& faces, double tol);

// Each piece of the curve across the seams with its pcurves by the hinted rule; nothing when a piece
// cannot be fitted.
std::optional<std::vector<SSIIntersectionCurve>> fittedPieces(const NURBSCurve& curve, SSIFace first,
                                                              SSIFace second, double tol);

// The pcurve of a straight piece of a plane's or a cylinder's line on a disk-shaped planar face (a
// line turned about an axis across it: u turns, v runs out from the pole), sharing the piece's
// parameters: a straight iso-line for a piece running out of the pole, otherwise fitted by the
// hinted rule with the seam unwrapped. The piece must not cross the seam or pass through the pole. Throws
// PCurveError (or what the fit throws) when no pcurve reproduces the piece.
NURBSCurve2D invertDiskPcurve(const NURBSCurve& piece, SSIFace face, double tol);

}  // namespace zintrel::ssi
