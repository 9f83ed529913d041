// The kernel's tolerance decisions, one function each: every place that asks one of these questions
// asks it here, so that two modules never answer it differently (a curve maker and a hint that
// disagree on a plane's frame, a builder and a check that disagree on a whole turn). Each function
// says what it decides, in which unit, and why its value is what it is; docs/tolerances.md lists
// them with the tolerances operations are given.
#pragma once

#include <optional>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Geometry/CompositeNURBSSurface.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {

// ---- The plane frame of arcs ----------------------------------------------------------------------
//
// The in-plane reference directions of every circle and arc whose plane has this normal: angles are
// measured from xAxis towards yAxis, and xAxis × yAxis = the unit normal. The curve makers (arcs,
// circles and ellipses on a plane), the arc a point traces about an axis, and every reader and
// writer of an arc hint's angles take their frame from here, so that an arc's curve and its hint
// agree on where its angles start for every normal.
//
// A normal whose unit z lies within planeFrameAxisTolerance of +1 or −1 (a plane tilted less than
// about 4.5e-5 rad off XY) takes +X made exactly perpendicular to the normal as xAxis: +X itself
// for ±Z, so that angles start where the XY frame starts them, yAxis = n × xAxis (+Y for +Z, −Y for
// −Z). Any other normal takes xAxis = (+Z) × n normalised, the horizontal direction of its plane.
// Both axes lie exactly in the plane, so a circle drawn on a slightly tilted plane lies in it. The
// normal may have any length; a zero or NaN normal gives no frame (zero or NaN axes).
struct ArcFrame {
    Vec3d xAxis;
    Vec3d yAxis;
};
ArcFrame arcFrame(Vec3d normal);

// How close the unit normal's z must come to ±1 for the XY reference (unitless, 1 − cos of the
// tilt: 1e-9 is a tilt of 4.47e-5 rad).
inline constexpr double planeFrameAxisTolerance = 1e-9;

// ---- The model's size --------------------------------------------------------------------------------
//
// Everyday parts, from everydaySmallestSize to everydayLargestSize model units across (0.1 mm to
// 1 m), keep the tolerances the kernel states for them exactly; beyond that window a length
// tolerance follows the model's size, so that a part scaled by s is modelled as the part itself is,
// scaled by s: the same features are one feature, the same gaps are gaps.
inline constexpr double everydaySmallestSize = 0.1;
inline constexpr double everydayLargestSize = 1000;

// The factor by which a length tolerance of a model of this size (model units across) differs from
// an everyday part's: 1 within the window, size / 1000 above it, size / 0.1 below it. A size that
// is not a positive number gives 1.
double modelScale(double size);

// The modelling tolerance of a model of this size: two features closer than it are one (the end
// points the booleans snap together, the gaps their results close), and a feature narrower than it
// cannot be modelled and is refused. everydayModellingTolerance × modelScale(size): 1e-4 for
// everyday parts.
inline constexpr double everydayModellingTolerance = 1e-4;
double modellingTolerance(double size);

// The scale of the model an operation works on, for the decisions made inside it that compare a
// length with the modelling tolerance (the booleans' snaps, merges and boundary distances), and for
// the floor of the intersections' fits (the store's tolerance times that scale). The
// operation sets it for its duration on its own thread (a boolean from its operands' size); outside
// one it is 1, the scale of everyday parts, so a stage called alone decides as it always did. Only a
// model smaller than everyday parts lowers the floors (modellingFloor): several of those bounds are
// compared in parameter units as well (the split graph's (u, v) merge distance on faces whose
// parameters run over 0 … 1), where a floor raised with a large model would merge whole faces'
// parameters. A larger model raises only the bound of refusals (featureFloor) and the fits' floor,
// which merge nothing and are measured in space.
class ModelScaleScope {
public:
    explicit ModelScaleScope(double modelSize);
    ~ModelScaleScope();
    ModelScaleScope(const ModelScaleScope&) = delete;
    ModelScaleScope& operator=(const ModelScaleScope&) = delete;

private:
    double previous_;
};

// The scale of the model worked on (modelScale of its size, as its ModelScaleScope set it); 1
// outside an operation that sets one.
double modelScaleInUse();

// The modelling tolerance of the model worked on (everydayModellingTolerance × its scale), or the
// length given where that is larger: max(length, 1e-4) for everyday parts.
double modellingFloor(double length);

// The modelling tolerance of the model worked on at every size, larger models' too, or the length
// given where that is larger: the bound below which a feature is refused by name. A refusal merges
// nothing, so it follows a large model where the floors above cannot (a hole 5e-4 across through a
// plate 2e5 long was cut short by a later stage, the floor being 1e-4).
double featureFloor(double length);

// ---- Whole turns ---------------------------------------------------------------------------------------
//
// A turn by an angle about an axis, of something reaching `reach` from the axis (model units), is
// judged by the gap it leaves, not by the angle: the angle missing to a whole turn (or beyond it)
// times the reach is how far apart the two ends lie at the largest radius. A gap narrower than the
// snap distance given (the modelling tolerance of the model) makes the turn whole, and the caller
// then turns by exactly ±2π (wholeTurn), so that the ends meet exactly; a turn that far or further
// beyond a whole one sweeps through itself. Angles that are not finite are partial (their makers
// refuse them).
enum class TurnJudgement { partial, whole, pastWhole };
TurnJudgement judgeTurn(double radians, double reach, double snap);

// The gap between the two ends of a partial turn at this radius: the chord of the angle missing to
// a whole turn (model units).
double turnGap(double radians, double radius);

// Exactly a whole turn in the angle's sense: ±2π.
double wholeTurn(double radians);

// Whether a turn read back from its record (an arc's sweep, a revolution's angle) is whole: judgeTurn
// at the largest radius it reaches, against the modelling tolerance of a part as wide as the turn
// (modellingTolerance(2·reach)). The angle this lets be missing never grows with the radius. A
// maker that judged a turn whole recorded exactly ±2π, whole here at any reach; one that judged it
// partial left at least its snap between the ends at the profile's nearest end off the axis, so the
// face of any curve reaching that far is partial here too. A record older than that judgement holds
// the angle as given, short of 2π by less than the store tolerance: whole here at every size, as is
// any shortfall below 2e-7 rad. Read against a fixed shortfall (2π − 1e-6), a ball of radius 400
// turned by 2π − 5e-7, partial with a gap of 2e-4, was taken for a whole one.
bool isWholeTurn(double radians, double reach);

// ---- An arc's radius against half its chord ---------------------------------------------------------
//
// An arc through two points whose radius falls short of half their distance by no more than this
// allowance is the half circle through them (its centre the chord's middle); a radius shorter still
// is too small for the chord. arcRadiusShortfall of the half chord, never less than
// arcRadiusShortfall itself (model units): a half circle whose ends are written to ten decimals
// lies up to about 1e-10 longer across than its diameter, and a part made s times larger carries
// that hair s times longer (a slot's end 5 wide at a slant, 3e-11 at scale 1, is 3e-9 at scale 100),
// where a fixed 1e-9 refused the half circle as a radius too small for its chord.
inline constexpr double arcRadiusShortfall = 1e-9;
double arcRadiusAllowance(double halfChord);

// ---- A profile point on the axis it turns about ------------------------------------------------
//
// A point of a revolution's profile this near its axis lies on it (model units): the face generation
// moves curve ends this near onto the axis, and the revolve's checks (the sides of the axis a profile
// reaches, the radius of its nearest end off the axis) count points this near as on it, so that what
// is snapped onto the axis is what is checked as on it. A profile drawn against the axis lands there
// only up to the sketch solver's noise, which is not the coincidence of two points of the geometry
// (samePoint): without the move the side surface would keep a sliver of a circle that no
// neighbouring face shares. axisSnapFactor store tolerances, never below smallestAxisSnap, so that a
// tolerance of 0 still snaps what rounding leaves near the axis.
inline constexpr double axisSnapFactor = 1000;
inline constexpr double smallestAxisSnap = 1e-10;
double axisSnapDistance(double tolerance);

// ---- Parallel and perpendicular directions --------------------------------------------------------
//
// Two directions are parallel when the sine of the angle between them is below parallelSine, and
// perpendicular when its cosine is: an angle, whatever the model's size. The intersections compared
// the sine with 100 store tolerances (a length), 1e-7 at the store tolerance of part evaluation,
// and the plane and cylinder's circle took 1 − cos below that instead (planes up to 4.5e-4 rad off
// square cut the cylinder in a circle). Directions of any length; a zero or NaN one is neither.
inline constexpr double parallelSine = 1e-7;
bool areParallel(Vec3d a, Vec3d b);
bool arePerpendicular(Vec3d a, Vec3d b);

// ---- A point on a surface --------------------------------------------------------------------------
//
// A point this near a surface lies on it, in the booleans: a sample of a sub-face on a face of the
// other solid, a flat face's surface in the plane of another (the two faces one plane, each cut by
// the other's boundary), two coincident flat faces one face, two loop curves one curve. Ten store
// tolerances (model units), not one: a part written to ten decimals, as every part placed away from
// the origin is written (its custom planes, its turns' axes), lies a few 1e-9 off where exact
// arithmetic puts it over an everyday part (2.8e-9 at most between the bolt holes' caps and the
// disks of the zoo's flanges turned 161°), so the store tolerance of part evaluation alone (1e-9)
// cannot tell a face lying in a plane from one beside it.
inline constexpr double coincidenceFactor = 10;
double coincidenceDistance(double tolerance);

// ---- Two points the same -----------------------------------------------------------------------------
//
// The coincidence distance at a point: widened by the rounding of the point's coordinates, which
// the point carries from its evaluation (parts placed millions of units from the origin round by
// more than the coincidence distance; a point at the coincidence distance from a plane came out a
// unit in the last place beyond it at one sample and within it at the next).
double coincidenceDistanceAt(Vec3d point, double tolerance);

// Two points of the geometry are one point when they lie within the coincidence distance at the
// larger of them (`coincidenceDistanceAt`, model units): the row of a surface collapsed to a pole, a line
// passing through a pole or across a seam, a point on an axis, an intersection curve ending where
// another does or shrunk to a point, copies of one cut, a sample of a sub-face on its own surface
// or on the surface of a face of the other solid (the booleans' classification of sub-faces, which
// widened the distance by the rounding while this took the larger of the two).
// Each of these compared with 10 t and one rule now asks it, as `<` in some places and `<=` in
// others before; it is `<=`, so that a tolerance of 0 still finds a point the same as itself. Points
// farther apart than this are two, even where a later stage snaps them together (the snap and
// merge distances of the booleans, `modellingFloor`): a curve between two such points is a feature
// that stage refuses by name (`collapsesToAPoint`), not one that vanishes on the way.
bool samePoint(Vec3d a, Vec3d b, double tolerance);

// ---- A curve's end on its vertex --------------------------------------------------------------------
//
// Whether an end of a loop's curve, or the point of the surface at an end of its (u, v) curve, lies
// on the vertex the loop has there: within the loop tolerance (model units), the distance within
// which a build joins the ends of a loop's curves and merges them into vertices, widened by the
// rounding of the larger point's coordinates (`<=`, so that a tolerance of 0 still finds an end
// exactly on it). Every check that a loop's fitted curves and pcurves end on their vertices asks
// this, with the loop tolerance of the build that joined them: what the build joined is what the
// checks find closed. The face split checked its loops' curves against their vertices at 1000 store
// tolerances, a hundredth of the loop tolerance everyday parts are built with, and only from the
// loop's last curve to its first. A point that is not a number lies on no vertex.
bool endsOnVertex(Vec3d end, Vec3d vertex, double loopTolerance);

// ---- An edge of a patch collapsed to a point --------------------------------------------------------
//
// The point an edge of the surface's parameter rectangle collapses to (a pole: the apex of a cone,
// the end of a ball's profile on its axis, the centre of a disk turned about it), or nothing where
// that edge is a curve of some length: its points at 0, ¼, ½, ¾ and 1 of the range along it are
// each the same point as its first (`samePoint`). The intersections' disks, the fits held closer
// near a pole and the sub-face classifier's test of a ray through a pole asked this at ten store
// tolerances, at 1e-9 of the surface's size and at 1e-7 of a row of control points: a row a few
// 1e-8 across was a pole to one and a circle to the others. (`SurfaceEdge`: CompositeNURBSSurface.hpp.)
std::optional<Vec3d> collapsedEdge(const NURBSSurface& surface, SurfaceEdge edge, double tolerance);

// ---- A surface closed across its seam -------------------------------------------------------------
//
// Whether the surface's edges u = uMin and u = uMax (v = vMin and v = vMax) coincide, so that a face
// on it goes on across that seam: its eleven paired samples lie within seamClosureTolerance of each
// other. A whole turn closes to rounding and a partial one is open by at least the modelling
// tolerance (a narrower gap is refused), so the value only has to lie well between the two: 1e-7
// for everyday parts, following the surface's size beyond them.
inline constexpr double everydaySeamClosure = 1e-7;
double seamClosureTolerance(const NURBSSurface& surface);
bool isClosedAcrossU(const NURBSSurface& surface);
bool isClosedAcrossV(const NURBSSurface& surface);

// ---- A curve that collapses to a point ------------------------------------------------------------
//
// A curve whose every point lies within the merge distance of its start (its ends and its control
// points: the curve lies in their box) is one point to whoever merges points that far apart: its
// ends become one vertex, and the feature it bounds goes with it. A boolean's intersection piece this
// short, its ends snapped together, lost a step a micrometre high (its wall dropped, the floor's edge
// slanting up to the top's), so the booleans refuse it as a feature smaller than the modelling
// tolerance, and so they do a loop curve of their result that short against the loop tolerance (the
// build would merge its ends into one vertex: a slot 1e-8 wide). A whole circle wider than that distance is not one point, however close its ends. A
// curve whose points are not numbers does not collapse.
bool collapsesToAPoint(const NURBSCurve& curve, double mergeDistance);

// ---- Two parameters of a curve at one place; a parameter at an end of its range ------------------
//
// Whether the parameters a and b of the curve (b often an end of its range) are one place on it:
// judged by the distance in space the gap between them leaves (model units), never by the gap itself.
// A curve's parameter runs at its own speed (a circle's a quarter turn a unit, a traced curve's along
// its length, a line's over its whole length), so a gap in parameter units is a different length on
// every curve and at every size of the part: the same stretch was the whole curve on one and a sliver
// short of it on another. The stretch between them has no length when its ends and its middle lie
// within coincidenceDistance(tolerance) of each other (the middle, so that a curve that leaves and
// comes back is not judged by its ends alone), and the two lie within half the range of each other,
// so that a closed curve's two ends, at one point, stay its two ends.
bool noLengthBetween(const NURBSCurve& curve, double a, double b, double tolerance);

// The same for two parameters of a curve of the surface's parameter plane (a face's loop pcurve,
// whose curve in space runs at other parameters or is not at hand): judged by the points of the
// surface at the pcurve's points, as the curve on the surface lies in space.
bool noLengthBetween(const NURBSSurface& surface, const NURBSCurve2D& pcurve, double a, double b, double tolerance);

// Whether the stretch [lower, upper] of the curve runs from one end of its range to the other, each
// end at the range's end by noLengthBetween.
bool spansWholeRange(const NURBSCurve& curve, double lower, double upper, double tolerance);

// ---- A point of a surface on an edge of its parameter rectangle -----------------------------------
//
// Whether the point (u, v) of the surface lies on the edge of its parameter rectangle (u = uMin for
// SurfaceEdge::uMin, v = vMax for SurfaceEdge::vMax, ...): judged, as noLengthBetween judges a
// curve's parameters, by the stretch of the surface's iso-line from the point to the edge (v held
// for the u edges, u held for the v edges): the point, the edge's point and the point midway lie
// within coincidenceDistance(tolerance) of each other, and the gap is within half the range, so
// that a point on one copy of a seam stays on that copy. A surface's parameters run at their own
// speeds too (an angle one way, a fraction of a profile or a height the other), so a gap of 1e-9 of
// the range was 6e-5 of space round a cylinder of radius 1e4 and 6e-12 round one of radius 1e-3.
// Where the edge collapses to a pole every point of it is on each edge across it.
bool onSurfaceEdge(const NURBSSurface& surface, Vec2d uv, SurfaceEdge edge, double tolerance);

// Whether a curve's end at the point (u, v) of the surface ends on the edge of its parameter
// rectangle: the same stretch of the iso-line, its point and its middle each on the edge's point
// within the loop tolerance (endsOnVertex), the distance within which a build joins the ends of a
// loop's curves. The booleans' check that every cut ends on the face's boundary asked it in the
// parameter plane, a length compared with a parameter gap: on a face 0.01 across, a cut a hair of
// 4.2e-7 in from its edge was 4.2e-5 from it there and taken for an end inside the face.
bool endsOnSurfaceEdge(const NURBSSurface& surface, Vec2d uv, SurfaceEdge edge, double loopTolerance);

// Whether the point lies on a seam of the surface: on an edge of its parameter rectangle across
// which the surface is closed (isClosedAcrossU / V), by onSurfaceEdge.
bool onSeamOf(const NURBSSurface& surface, Vec2d uv, double tolerance);

// ---- A parameter near an end of its range, in the parameter plane ---------------------------------
//
// Which end of the range x lies within `within` of (both in parameter units; the lower end where
// both are), or none. Not where a point lies, which onSurfaceEdge and noLengthBetween judge in
// space, but a question of the parameter plane itself, asked by the stages that work there and whose
// answers are checked in space afterwards: a surface's evaluation takes the boundary row for a
// parameter within its edge distance, the tracer carries a seed across a seam, the split graph finds
// the rim a step runs along within its (u, v) merge distance (and requires the step's ends one point
// in space). Inclusive, so that a distance of 0 still finds an end.
enum class RangeEnd { none, lower, upper };
RangeEnd rangeEndWithin(double x, ClosedRange range, double within);

// The distance (parameter units) within which a surface's evaluation takes a parameter for an end of
// its range and evaluates the boundary row or column of its net alone, so that its corners are
// exactly control points (NURBSSurface::point): on the end, and beside it where the row's point is
// the same point (samePoint, at the surface's tolerance) as the net's sum, so that above everyday
// sizes no point near an edge is moved onto it by more than that. The tessellation asks with it
// whether a parameter lies on a boundary row or on a copy of a seam, the rows it samples lying on
// the ends.
inline constexpr double evaluationEdgeDistance = 1e-10;

// How far inside its parameter range (parameter units) a curve's or a surface's derivatives are
// taken, so that they never sit exactly on an end knot or an edge and never extrapolate.
inline constexpr double derivativePullDistance = 1e-10;

// ---- The record of a curve made exactly -----------------------------------------------------------
//
// The tolerance a curve or (u, v) curve records where it is made exactly and its maker has no fit's
// or source's tolerance to give it: a line between two points, a surface's boundary row, a pcurve
// projected onto a plane or drawn straight, the (u, v) lines and spans the intersections make, the
// split graph's rims and bridges (model units for a curve in space, parameter units for a (u, v)
// curve). The record's field says how closely the curve was made; no stage of the intersections or
// the booleans holds a curve to it (a pcurve is checked against its curve in space, at the fitting
// tolerance), and the tessellation reads it as the noise of the curve's points. One value, so that
// curves made the same way record the same, whichever stage made them.
inline constexpr double exactCurveRecordTolerance = 1e-9;

// ---- A knot span from a repeated knot ------------------------------------------------------------
//
// The B-spline recurrences divide by differences of knots: the basis functions' (Cox-de Boor, in
// the interpolation's collocation) and a knot insertion's blend of two control points. A difference
// this small (parameter units) is taken for a repeated knot, whose term is zero, rather than divided
// by. One name, so that the interpolation and the splitting of curves call the same knots repeated.
inline constexpr double repeatedKnotSpan = 1e-14;

// ---- Converged --------------------------------------------------------------------------------------
//
// An iteration that refines a point (Newton onto an intersection of two surfaces, an inversion onto
// one) feeds a fit or a check that holds its result to some length. It stops when its residual is
// below the length it was given, or below a tenth of what it feeds where that is tighter: a fit held
// to 2e-10 (a traced curve a fiftieth of a unit long) cannot settle on points only 1e-9 exact, and
// halved its spans on to twenty thousand samples (seventy seconds for two crossing cylinders at a
// thousandth of their size). Never below rounding: a residual of points this far from the origin
// cannot fall under roundingAt of their distance.
inline constexpr double convergedShareOfHeld = 0.1;
double convergenceTolerance(double given, double held);

// The rounding of a difference of two points this far from the origin (4 units in the last place).
double roundingAt(double magnitude);

// ---- A singular Newton system -----------------------------------------------------------------------
//
// A Newton step is not taken where its linear system is singular: where the system's determinant,
// divided by the same power of the lengths of its columns, is no larger than singularSystemShare. A
// ratio, and one per direction, so the system of a surface scaled by any factor, or stretched along
// one parameter, decides as the surface itself does; at the size of a unit patch it is the bound of
// 1e-14 the kernel always used. That absolute bound (a length to the fourth for the normal
// equations) took every step on a part a ten-thousandth that size for singular; a ratio to the
// columns' mean size took every step on a wire (radius 1e-4, 6e4 long) for singular. Values that
// are not numbers are singular.
inline constexpr double singularSystemShare = 1e-14;

// The normal equations [a b; b c]·δ = g of a surface's partial derivatives Su, Sv (a = Su·Su,
// b = Su·Sv, c = Sv·Sv, its first fundamental form): singular when ac − b² ≤ singularSystemShare ·
// ac, that is where Su and Sv are parallel (the sine between them below 1e-7, parallelSine) or one
// of them vanishes (a pole's row, an apex). A partial short against the other is no pole by itself:
// round a wire the partial is 1e-8 of the one along it everywhere, and the steps solve it as well
// as on a drum.
bool isSingularForm(double a, double b, double c);
bool isSingularForm(Vec3d su, Vec3d sv);

// The system [Su Sv w]·δ = r of a step along a third direction as well (a ray meeting the surface):
// singular when |det[Su Sv w]| ≤ singularSystemShare · ((a + c) / 2) · |w|.
bool isSingularWith(Vec3d su, Vec3d sv, Vec3d w);

}  // namespace zintrel
