// Assembly mates as the assembly editor uses them: references resolved into planes and cylinders
// from the document model, the residuals of each mate kind, and the wheel-axle assembly solved so
// that every mate holds on the placed surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "ZintrelCore/Document/DocumentTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Solver/AssemblyMateBridge.hpp"
#include "ZintrelCore/Solver/MateEquations.hpp"
#include "ZintrelCore/Solver/internal/MateGeometry.hpp"

namespace zintrel {
namespace {

using DOdi::AssemblyMate;
using DOdi::EntryTransform;
using DOdi::FaceSelector;
using DOdi::GeometricReference;
using DOdi::MateKind;
using doctest::fixedId;
using Seg = DOdi::ProfileSegment;
constexpr double pi = std::numbers::pi;

// Compares each coordinate by absolute difference, and without stopping at the first mismatch, so
// a wrong vector reports all its bad components. The default of 1e-9 suits solved placements;
// checks of pure arithmetic pass a tighter tolerance.
void expectNear(Vec3d actual, Vec3d expected, double tolerance = 1e-9) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// ---- Resolving references ----

// A part whose extrude (id 2, height 4) cuts the 10 × 6 rectangle drawn counterclockwise with a
// circular hole of radius 1 at (3, 3) and a triangle hole drawn counterclockwise.
DOdi::PartV1_0 plateWithHoles() {
    // The sketch gets no segments of its own. The side faces come from the profile cached under
    // the extrude's id below, which is why the degenerate case further down can change a side by
    // editing the cache alone.
    const DOdi::Sketch sketch(fixedId(1), "Plate", DOdi::SketchPlane::xy, {}, {}, {}, {});
    DOdi::Profile triangle;
    triangle.segments = {Seg::line({6, 2}, {8, 2}), Seg::line({8, 2}, {7, 4}), Seg::line({7, 4}, {6, 2})};
    DOdi::Profile rectangle;
    rectangle.segments = {Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {10, 6}), Seg::line({10, 6}, {0, 6}),
                          Seg::line({0, 6}, {0, 0})};
    DOdi::DocCache cache;
    // The order here fixes the side indices the tests use: the rectangle's four segments are 0 to
    // 3, the circle's single segment is 4, and the triangle's three are 5 to 7.
    cache.setProfile(fixedId(2), {rectangle}, {DOdi::Profile::circle({3, 3}, 1), triangle});
    return {fixedId(3), "Plate", {sketch, DOdi::Extrude(fixedId(2), "Plate", fixedId(1), 4, Angle::zero(), DOdi::BooleanOperation::none)},
            std::move(cache), DOdi::UnitSystem::mmgs, {}};
}

DOdi::Assembly assemblyOf(std::vector<DOdi::AssemblyEntry> entries, std::vector<AssemblyMate> mates = {}) {
    return DOdi::Assembly(fixedId(90), "Assembly", std::move(entries), {}, std::move(mates));
}

// Entries sit at the identity unless told otherwise. Resolved geometry is in the part's own frame,
// so tests of resolving alone need no placement.
DOdi::AssemblyEntry inlineEntry(int id, DOdi::PartV1_0 part, EntryTransform at = EntryTransform::identity) {
    return {fixedId(id), DOdi::InlinePart{std::move(part)}, at};
}

TEST(MateGeometry, ExtrudeSidesCountTheBoundaryThenTheOrientedHoles) {
    const auto assembly = assemblyOf({inlineEntry(10, plateWithHoles())});
    const auto resolve = [&](FaceSelector selector) {
        return AssemblyMateBridge::resolveGeometry({fixedId(10), fixedId(2), selector}, assembly);
    };
    // The rectangle's sides: planes through the edge midpoints, normals out of the plate.
    const Vec3d midpoints[] = {{5, 0, 0}, {10, 3, 0}, {5, 6, 0}, {0, 3, 0}};
    // With the outline counterclockwise, the material lies to the left of each edge, so the
    // outward normal is the edge direction turned clockwise: (dx, dy) becomes (dy, -dx). Side 0
    // runs along (1, 0) and gets (0, -1).
    const Vec3d normals[] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto side = resolve(FaceSelector::extrudeSide(i));
        // An assertion that ends the test, as the lines after it dereference both the optional and
        // the plane.
        ASSERT_TRUE(side && side->plane());
        expectNear(side->plane()->point, midpoints[i]);
        expectNear(side->plane()->normal, normals[i]);
    }
    // A full circle counts as one side. Its cylinder carries the hole's centre on the sketch
    // plane, the extrusion direction as its axis, and the circle's radius.
    EXPECT_EQ(*resolve(FaceSelector::extrudeSide(4)),
              ResolvedGeometry(ResolvedGeometry::Cylinder{{3, 3, 0}, {0, 0, 1}, 1}));
    // The triangle hole, drawn counterclockwise, runs clockwise as a hole: its side normals point
    // out of the material, into the hole, from each side's midpoint towards the triangle's inside.
    const Vec3d centroid{7, 8.0 / 3, 0};
    for (int i = 5; i < 8; ++i) {
        SCOPED_TRACE(i);
        const auto side = resolve(FaceSelector::extrudeSide(i));
        ASSERT_TRUE(side && side->plane());
        // Checks the sign instead of exact normals, so it doesn't depend on the order the reversed
        // sides are numbered in. For the edge from (6, 2) to (8, 2) the midpoint is (7, 2) and the
        // centroid lies (0, 2/3) away: a normal of (0, 1) gives 2/3, the opposite one -2/3.
        EXPECT_GT(dot(centroid - side->plane()->point, side->plane()->normal), 0);
        EXPECT_NEAR(length(side->plane()->normal), 1, 1e-12);
    }
    // The cap planes take their height from the extrude, not from the profile: the top lies at the
    // extrude's height of 4 and faces up, the bottom lies on the sketch plane and faces down. Both
    // normals point out of the material.
    EXPECT_EQ(*resolve(FaceSelector::extrudeTop()), ResolvedGeometry(ResolvedGeometry::Plane{{0, 0, 4}, {0, 0, 1}}));
    EXPECT_EQ(*resolve(FaceSelector::extrudeBottom()), ResolvedGeometry(ResolvedGeometry::Plane{{0, 0, 0}, {0, 0, -1}}));

    // A zero-length side gives a plane with the zero normal.
    DOdi::PartV1_0 degenerate = plateWithHoles();
    // Only the first boundary segment collapses to a point, so index 0 still names a side and the
    // numbering of the others is untouched. The side has no direction to derive a normal from.
    degenerate.cache.featureProfiles[fixedId(2)].boundaryProfiles[0].segments[0] = Seg::line({0, 0}, {0, 0});
    const auto zero = AssemblyMateBridge::resolveGeometry({fixedId(10), fixedId(2), FaceSelector::extrudeSide(0)},
                                                          assemblyOf({inlineEntry(10, degenerate)}));
    ASSERT_TRUE(zero && zero->plane());
    // Exact equality with the zero vector also rules out NaN components, which a plain division by
    // the zero length would produce and which compare unequal to everything.
    EXPECT_EQ(zero->plane()->normal, Vec3d{});
}

// A revolve (id 2) about the z axis of a profile whose segments' chord midpoints lie at the given
// distances from the axis, on the xz plane.
DOdi::PartV1_0 revolvedProfile(std::vector<Seg> segments) {
    // The same segments go into the sketch and into the cached profile, so the two agree. With the
    // axis along z through the origin, a segment point's first coordinate is its distance from the
    // axis.
    const DOdi::Sketch sketch(fixedId(1), "R", DOdi::SketchPlane::xz, segments, {}, {}, {});
    DOdi::DocCache cache;
    cache.setProfile(fixedId(2), {DOdi::Profile{segments, std::nullopt}}, {});
    return {fixedId(3), "R",
            {sketch, DOdi::Revolve(fixedId(2), "R", fixedId(1), Axis{{0, 0, 0}, {0, 0, 1}}, Angle::rad(2 * pi),
                                   DOdi::BooleanOperation::none)},
            std::move(cache), DOdi::UnitSystem::mmgs, {}};
}

TEST(MateGeometry, RevolveCylindersFromTheProfilesChordMidpoints) {
    const auto resolve = [](const DOdi::PartV1_0& part, FaceSelector selector) {
        return AssemblyMateBridge::resolveGeometry({fixedId(10), fixedId(2), selector}, assemblyOf({inlineEntry(10, part)}));
    };
    // A ring section: inner side at 4, outer at 6, top and bottom chords at 5 from the axis.
    const auto ring = revolvedProfile({Seg::line({4, 0}, {6, 0}), Seg::line({6, 0}, {6, 2}), Seg::line({6, 2}, {4, 2}),
                                       Seg::line({4, 2}, {4, 0})});
    // The chord midpoints are (5, 0), (6, 1), (5, 2) and (4, 1), at distances 5, 6, 5 and 4 from
    // the axis. The largest distance gives the outer radius, the smallest the inner one.
    EXPECT_EQ(*resolve(ring, FaceSelector::revolveOuter()), ResolvedGeometry(ResolvedGeometry::Cylinder{{}, {0, 0, 1}, 6}));
    EXPECT_EQ(*resolve(ring, FaceSelector::revolveInner()), ResolvedGeometry(ResolvedGeometry::Cylinder{{}, {0, 0, 1}, 4}));
    EXPECT_EQ(*resolve(ring, FaceSelector::revolveTop()), ResolvedGeometry(ResolvedGeometry::Plane{{}, {0, 0, 1}}));
    EXPECT_EQ(*resolve(ring, FaceSelector::revolveBottom()), ResolvedGeometry(ResolvedGeometry::Plane{{}, {0, 0, -1}}));

    // The only segment off the axis has its midpoint at 5; a profile wholly on the axis has no
    // outer cylinder.
    const auto halfDisc = revolvedProfile({Seg::line({0, -5}, {10, 5}), Seg::line({10, 5}, {0, 5}), Seg::line({0, 5}, {0, -5})});
    // The chord midpoints are (5, 0), (5, 5) and (0, 0), at distances 5, 5 and 0. The chord lying
    // on the axis has to be left out, or the inner radius would come out as 0.
    EXPECT_NEAR(resolve(halfDisc, FaceSelector::revolveInner())->cylinder()->radius, 5, 1e-12);
    LogCapture capture;
    EXPECT_FALSE(resolve(revolvedProfile({Seg::line({0, 0}, {0, 5}), Seg::line({0, 5}, {0, 0})}),
                         FaceSelector::revolveOuter()));
    // A selector of the wrong family fails inside the revolve's own resolver, so its line names
    // resolveRevolveFace although the selector belongs to an extrude.
    EXPECT_FALSE(resolve(ring, FaceSelector::extrudeTop()));
    EXPECT_EQ(capture.consoleLines(),
              (std::vector<std::string>{"[ResolveGeom] FAIL: resolveRevolveFace returned nil for selector=revolveOuter",
                                        "[ResolveGeom] FAIL: resolveRevolveFace returned nil for selector=extrudeTop"}));
}

// Each row pairs a reference that breaks at one stage of resolving (path, entry, part, feature or
// face) with the exact line expected for it. Changing the wording of a log line means changing it
// here too.
TEST(MateGeometry, EveryFailureWritesItsLine) {
    // The plate inside the sub-assembly has the same entry id, 10, as the one at the top level.
    // Only the component path tells the two apart.
    DOdi::Assembly inner = assemblyOf({inlineEntry(10, plateWithHoles())});
    DOdi::Assembly assembly = assemblyOf({inlineEntry(10, plateWithHoles()),
                                          {fixedId(11), DOdi::ExternalPart{{"a.zpart", fixedId(77), std::nullopt}}, {}},
                                          {fixedId(12), DOdi::InlineAssembly{DOdi::AssemblyBox(inner)}, {}}});
    // The lines show just the first eight characters of an id. Small fixed ids all begin with
    // 00000000, so several expected lines can't distinguish which id failed.
    const std::string plate = fixedId(10).uuidString().substr(0, 8);
    struct Case {
        GeometricReference reference;
        std::string line;
    };
    // The plate has eight sides, indices 0 to 7, so 8 is the first index past the end and -1 the
    // first before the start. Both have to fail like any other unresolved face instead of reading
    // outside the profile.
    const Case cases[] = {
        {{fixedId(10), fixedId(2), FaceSelector::extrudeSide(8)},
         "[ResolveGeom] FAIL: resolveExtrudeFace returned nil for selector=extrudeSide(index: 8) extrude=" +
             fixedId(2).uuidString().substr(0, 8)},
        {{fixedId(10), fixedId(2), FaceSelector::extrudeSide(-1)},
         "[ResolveGeom] FAIL: resolveExtrudeFace returned nil for selector=extrudeSide(index: -1) extrude=00000000"},
        {{fixedId(10), fixedId(2), FaceSelector::revolveOuter()},
         "[ResolveGeom] FAIL: resolveExtrudeFace returned nil for selector=revolveOuter extrude=00000000"},
        {{fixedId(10), fixedId(1), FaceSelector::extrudeTop()},
         "[ResolveGeom] FAIL: reference points to a sketch feature (not extrude/revolve)"},
        {{fixedId(10), fixedId(55), FaceSelector::extrudeTop()},
         "[ResolveGeom] FAIL: feature 00000000 not found in 2 features for entry " + plate},
        {{fixedId(44), fixedId(2), FaceSelector::extrudeTop()}, "[ResolveGeom] FAIL: entry 00000000 not found in 3 entries"},
        {{fixedId(11), fixedId(2), FaceSelector::extrudeTop()}, "[ResolveGeom] FAIL: no part for entry 00000000"},
        {{fixedId(12), fixedId(2), FaceSelector::extrudeTop()}, "[ResolveGeom] FAIL: no part for entry 00000000"},
        {{fixedId(10), fixedId(2), FaceSelector::extrudeTop(), {fixedId(12), fixedId(13)}},
         "[ResolveGeom] FAIL: componentPath resolution failed for entry 00000000 path=[\"00000000\", \"00000000\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case keeps lines of earlier cases out, so comparing with a
        // one-element vector also proves that a failure is reported once and not again by an outer
        // stage.
        LogCapture capture;
        EXPECT_FALSE(AssemblyMateBridge::resolveGeometry(c.reference, assembly));
        EXPECT_EQ(capture.consoleLines(), std::vector<std::string>{c.line});
    }
    // Through the inline sub-assembly, the plate resolves in its own part's frame.
    LogCapture quiet;
    // The path {12} leads into the inline assembly, where entry 10 is then looked up. The failing
    // case above goes one step further, to 13, which that assembly doesn't contain.
    EXPECT_TRUE(AssemblyMateBridge::resolveGeometry({fixedId(10), fixedId(2), FaceSelector::extrudeTop(), {fixedId(12)}},
                                                    assembly));
    EXPECT_TRUE(quiet.consoleLines().empty());
}

TEST(MateGeometry, PlacingAndPicking) {
    const ResolvedGeometry skewed = ResolvedGeometry::Plane{{1, 2, 3}, {0, 0, 2}};
    // The normal has length 2 on purpose: under the identity the geometry must come back exactly
    // as it was, not normalized.
    EXPECT_EQ(skewed.transformed(EntryTransform::identity), skewed);
    // A quarter turn about z and a shift: the point turns and moves, the normal only turns.
    const double h = std::sqrt(0.5);
    const ResolvedGeometry cylinder = ResolvedGeometry::Cylinder{{1, 0, 0}, {1, 0, 0}, 2};
    // Quaternions are stored as x, y, z, w, and hold the half angle: sin 45° = cos 45° = √½ makes
    // a 90° turn about z. The point (1, 0, 0) turns to (0, 1, 0) and is then shifted to (0, 1, 5).
    const ResolvedGeometry placed = cylinder.transformed({{0, 0, 5}, {0, 0, h, h}});
    expectNear(placed.point(), {0, 1, 5}, 1e-15);
    expectNear(placed.direction(), {0, 1, 0}, 1e-15);
    EXPECT_EQ(placed.cylinder()->radius, 2);

    const AnalyticSurfaceKind plane = AnalyticSurfaceKind::Plane{{}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const AnalyticSurfaceKind cyl = AnalyticSurfaceKind::Cylinder{{}, {0, 0, 1}, 1};
    const AnalyticSurfaceKind cone = AnalyticSurfaceKind::Cone{{}, {0, 0, 1}, Angle::rad(0.3)};
    const AnalyticSurfaceKind sphere = AnalyticSurfaceKind::Sphere{{}, 1};
    // The last argument is the surface on the mate's other side, or nullopt while there is none.
    // Validity can therefore depend on the pair and not only on the surface itself.
    EXPECT_TRUE(isValidSurfaceForMate(plane, MateKind::coincident, std::nullopt));
    EXPECT_FALSE(isValidSurfaceForMate(cyl, MateKind::coincident, std::nullopt));
    EXPECT_TRUE(isValidSurfaceForMate(cone, MateKind::coaxial, std::nullopt));
    EXPECT_FALSE(isValidSurfaceForMate(cone, MateKind::parallel, std::nullopt));
    EXPECT_TRUE(isValidSurfaceForMate(cyl, MateKind::perpendicular, std::nullopt));
    // A plane alone is accepted for a tangent mate, since a cylinder can still be its partner.
    // Once the other surface is known to be a plane too, the pair is refused.
    EXPECT_TRUE(isValidSurfaceForMate(plane, MateKind::tangent, std::nullopt));
    EXPECT_TRUE(isValidSurfaceForMate(plane, MateKind::tangent, cyl));
    EXPECT_FALSE(isValidSurfaceForMate(plane, MateKind::tangent, plane));
    EXPECT_FALSE(isValidSurfaceForMate(cone, MateKind::tangent, std::nullopt));
    // A lock needs no direction from the surface, so a sphere will do. An angle does need one, and
    // a sphere has neither a normal nor an axis.
    EXPECT_TRUE(isValidSurfaceForMate(sphere, MateKind::lock, std::nullopt));
    EXPECT_FALSE(isValidSurfaceForMate(sphere, MateKind::angle, std::nullopt));
}

// ---- Residuals ----

double value(const ConstraintExpression& e, const std::map<ParamID, double>& params = {}) { return e.evaluate(params); }

TEST(MateEquations, ResidualsOfEachKind) {
    // Evaluates with an empty parameter map. That works because these calls pass no body
    // parameters, which leaves the residuals made of constants.
    const auto values = [](const std::vector<ConstraintExpression>& residuals) {
        std::vector<double> v;
        for (const auto& r : residuals) v.push_back(value(r));
        return v;
    };
    const std::nullopt_t none = std::nullopt;
    const Vec3d up{0, 0, 1};
    // The first residual is the distance along the normal less the offset, the other three are the
    // sum of the normals, or their difference when flipped. Two normals facing up sum to (0, 0,
    // 2), hence the 2, and their difference vanishes in the next check.
    EXPECT_EQ(values(MateEquations::coincident({}, up, none, {}, up, none, false, 0)), (std::vector<double>{0, 0, 0, 2}));
    EXPECT_EQ(values(MateEquations::coincident({}, up, none, {}, up, none, true, 0)), (std::vector<double>{0, 0, 0, 0}));
    // B's point 5 below A's plane meets the offset 5.
    EXPECT_EQ(values(MateEquations::coincident({1, 1, 2}, up, none, {0, 0, -3}, -up, none, false, 5))[0], 0);
    // The residual compares the dot product of the directions with the cosine of the wanted angle:
    // for parallel directions and angle 0 that is 1 - 1.
    EXPECT_EQ(values(MateEquations::angle(up, none, up, none, 0)), std::vector<double>{0});
    const Vec3d x{1, 0, 0};
    // The perpendicular residual is the bare dot product, so the two differ by the cosine term
    // alone. In floating point cos(pi / 2) is about 6e-17, not zero, and the tolerance of 1e-30 is
    // tight enough to see that term.
    EXPECT_NEAR(values(MateEquations::angle(up, none, x, none, pi / 2))[0] -
                    values(MateEquations::perpendicular(up, none, x, none))[0],
                -std::cos(pi / 2), 1e-30);
    // A cylinder of radius 2 touching the plane z = 0 from either side.
    EXPECT_EQ(values(MateEquations::tangent({5, 5, 2}, 2, none, {}, up, none))[0], 0);
    // Here the signed distance to the plane is -2. Subtracting the radius from it directly would
    // give -4, so the residual must not depend on the side the cylinder lies on.
    EXPECT_EQ(values(MateEquations::tangent({5, 5, -2}, 2, none, {}, up, none))[0], 0);
    // The 7 along the axis doesn't count. The distance between the axes is 3, the sum of the radii
    // 1 and 2, so the cylinders touch from outside.
    EXPECT_EQ(values(MateEquations::tangentCylCyl({}, up, 1, none, {3, 0, 7}, 2, none))[0], 0);
    // Six residuals: three for the cross product of the axes and three for the cross product of
    // the offset with the axis. Opposed axes and a shift of 4 along the axis leave all of them
    // zero, so a coaxial mate fixes neither the sense nor the position along it.
    EXPECT_EQ(values(MateEquations::coaxial({}, up, none, {0, 0, 4}, -up, none)), (std::vector<double>(6, 0)));
    // Parallelism is measured by the cross product of the directions; (0, 0, 1) × (1, 0, 0) = (0,
    // 1, 0), the largest violation unit vectors can show.
    EXPECT_EQ(values(MateEquations::parallel(up, none, x, none)), (std::vector<double>{0, 1, 0}));
}

// The solver rotates through symbolic expressions, while placing stored entries uses plain
// arithmetic. If the two disagreed on quaternion order or sense of rotation, a solve could
// converge and its mates still not hold on the placed surfaces, so random poses compare them.
TEST(MateEquations, CarriedDirectionsTurnAsTheStoredTransformsDo) {
    ParamStore params;
    // The first three parameters are a translation added to the base position (3, 4, 5), giving
    // (3.5, 3, 7). The four quaternion ids are placeholders that each trial replaces before
    // anything is evaluated.
    const BodyParams body{params.add(0.5), params.add(-1), params.add(2), ParamID{}, ParamID{}, ParamID{}, ParamID{}, {3, 4, 5}};
    std::mt19937 rng{0};
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 100; ++trial) {
        // Four independent normal values scaled to unit length are spread evenly over all
        // rotations, so no axis or angle is favoured.
        Vec4d q{normal(rng), normal(rng), normal(rng), normal(rng)};
        q = q / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        BodyParams posed = body;
        // The copy keeps the ids of the three translation parameters valid, and the quaternion
        // values added to it vanish with the trial instead of piling up in the shared store.
        ParamStore p = params;
        posed.qw = p.add(q.w);
        posed.qx = p.add(q.x);
        posed.qy = p.add(q.y);
        posed.qz = p.add(q.z);
        const Vec3d v{normal(rng), normal(rng), normal(rng)};
        const auto turned = MateEquations::transformDirection(v, posed);
        const auto carried = MateEquations::transformPoint(v, posed);
        const Vec3d expected = mategeometry::applyQuaternion(q, v);
        // Composing the placement with a child at v that has no turn of its own yields the turned
        // v plus (3.5, 3, 7), which is where the symbolic point must land.
        const EntryTransform placement{{3 + 0.5, 4 - 1, 5 + 2}, q};
        const Vec3d expectedPoint = placement.composed({v, {0, 0, 0, 1}}).position;
        expectNear({value(turned[0], p.values), value(turned[1], p.values), value(turned[2], p.values)}, expected, 1e-12);
        expectNear({value(carried[0], p.values), value(carried[1], p.values), value(carried[2], p.values)}, expectedPoint,
                   1e-12);
        EXPECT_NEAR(value(MateEquations::unitQuaternion(posed), p.values), 0, 1e-15);
    }
}

TEST(MateEquations, QuaternionHelpers) {
    const double h = std::sqrt(0.5);
    EXPECT_EQ(quaternionFromTo({1, 0, 0}, {1, 0, 0}), (Vec4d{0, 0, 0, 1}));
    // Onto its exact opposite along x: a half turn about x × y, as x × x vanishes.
    EXPECT_EQ(quaternionFromTo({1, 0, 0}, {-1, 0, 0}), (Vec4d{0, 0, 1, 0}));
    const Vec4d quarter = quaternionFromTo({1, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(quarter.z, h, 1e-15);
    EXPECT_NEAR(quarter.w, h, 1e-15);
    // Checked by its effect: the quaternion must carry one direction onto the other. The inputs
    // are normalized because the result is compared with the target vector itself.
    const Vec3d from = normalize(Vec3d{1, 2, 3}), to = normalize(Vec3d{-3, 1, 0.5});
    expectNear(mategeometry::applyQuaternion(quaternionFromTo(from, to), from), to, 1e-12);
    // A quaternion and its negative are the same rotation. With w = -1 the angle read naively is 2
    // × acos(-1) = 2π; the expected result is no turn at all.
    EXPECT_EQ(quaternionToRodrigues({0, 0, 0, -1}), Vec3d{});
    expectNear(quaternionToRodrigues({0, 0, std::sin(pi / 4), std::cos(pi / 4)}), {0, 0, pi / 2}, 1e-15);
    const Vec3d r{0.3, -0.2, 1.1};
    // The vector's length, about 1.16, is the turn in radians. It stays below π, where the way
    // back through the quaternion is unique; a longer vector could return as the shorter
    // equivalent turn.
    expectNear(quaternionToRodrigues(rodriguesToQuaternion(r)), r, 1e-14);
    EXPECT_EQ(rodriguesToQuaternion({}), (Vec4d{0, 0, 0, 1}));
    // Neither quaternion has unit length, so the exact comparison also fails if just one of the
    // two products normalizes its result. The left operand is the outer rotation, as in composing
    // a parent with its child.
    const Vec4d a{0.1, 0.2, 0.3, 0.9}, b{-0.4, 0.1, 0.2, 0.8};
    EXPECT_EQ(quaternionMultiply(a, b), (EntryTransform{{}, a}.composed({{}, b}).rotation));
}

// ---- The wheel-axle assembly ----

struct WheelAxle {
    DOdi::Assembly assembly;
    UUID axle, wheel;            // entry ids
    UUID axleFeature, wheelFeature;
};

WheelAxle wheelAxle() {
    auto document = DOdi::wheelAxleAssemblyDocument();
    auto assembly = std::get<DOdi::Assembly>(document.content);
    // The extrude is the second feature of each part, after its sketch. std::get throws if an
    // entry is not an inline part, so a change to the sample document shows up at once.
    const auto featureOf = [&](int i) { return std::get<DOdi::InlinePart>(assembly.entries[i].kind).part.features[1].id(); };
    // The assembly is copied into the result, not moved: the initializers run left to right, and
    // the later ones still read the entries of the local variable.
    return {assembly, assembly.entries[0].id(), assembly.entries[1].id(), featureOf(0), featureOf(1)};
}

AssemblyMate mate(int id, MateKind kind, GeometricReference a, GeometricReference b, std::optional<double> value = {},
                  bool flipped = false) {
    return {fixedId(id), kind, std::move(a), std::move(b), value, flipped};
}

// Every mate's relation on the surfaces placed by the solved transforms.
void expectMatesHold(const DOdi::Assembly& assembly, const AssemblyMateBridge::MateSolveResult& result) {
    // Starts from the stored placements and overwrites them with the solved ones, so an entry the
    // solver left out of its result is checked where it already stands.
    std::map<UUID, EntryTransform> placed;
    for (const auto& entry : assembly.entries) placed[entry.id()] = entry.transform;
    for (const auto& [id, transform] : result.transforms) placed[id] = transform;
    for (const AssemblyMate& m : assembly.mates) {
        // Both references must be present, resolve and name top-level entries: the optionals are
        // dereferenced unchecked, and a component path's placements are not composed. Mates
        // without a second reference, such as locks, can't be passed here.
        const auto a =
            AssemblyMateBridge::resolveGeometry(m.referenceA, assembly)->transformed(placed.at(m.referenceA.entryId));
        const auto b = AssemblyMateBridge::resolveGeometry(*m.referenceB, assembly)->transformed(placed.at(m.referenceB->entryId));
        const Vec3d na = a.direction(), nb = b.direction();
        switch (m.kind) {
            case MateKind::coincident:
                // The offset counts from B up to A along A's normal. In the flipped case below the
                // axle's top lies at 20 and the offset is 5, so the wheel's top must lie at 15;
                // the expected position of 12 leaves 3 for the wheel's thickness.
                EXPECT_NEAR(dot(a.point() - b.point(), na), m.value.value_or(0), 1e-9);
                expectNear(m.flipped ? na - nb : na + nb, {});
                break;
            case MateKind::coaxial:
                expectNear(cross(na, nb), {});
                expectNear(cross(a.point() - b.point(), na), {});
                break;
            case MateKind::parallel:
                expectNear(cross(na, nb), {});
                break;
            default:
                // Makes a mate kind without a check fail visibly instead of passing unexamined.
                FAIL() << "no check for this kind";
        }
    }
}

TEST(MateSolve, TheWheelSitsOnTheAxle) {
    const WheelAxle w = wheelAxle();
    const GeometricReference axleSide{w.axle, w.axleFeature, FaceSelector::extrudeSide(0)};
    const GeometricReference wheelSide{w.wheel, w.wheelFeature, FaceSelector::extrudeSide(0)};
    const GeometricReference axleTop{w.axle, w.axleFeature, FaceSelector::extrudeTop()};
    const GeometricReference wheelBottom{w.wheel, w.wheelFeature, FaceSelector::extrudeBottom()};
    const GeometricReference wheelTop{w.wheel, w.wheelFeature, FaceSelector::extrudeTop()};
    // Quaternions need the half angle: π/12 is 15°, for a start turned by 30°, and π/9 is 20°, for
    // one turned by 40°.
    const double s30 = std::sin(pi / 12), c30 = std::cos(pi / 12);
    const double s40 = std::sin(pi / 9), c40 = std::cos(pi / 9);
    struct Case {
        const char* name;
        std::vector<AssemblyMate> mates;
        Vec4d startRotation;
        // Left empty where the mates don't determine the value or it isn't compared. Parallel
        // tops, for instance, say nothing about the position, and a coaxial seat leaves the spin
        // about the axis free.
        std::optional<Vec3d> position;
        std::optional<Vec4d> rotation;
    };
    const Case cases[] = {
        {"coaxial and seated", {mate(1, MateKind::coaxial, axleSide, wheelSide), mate(2, MateKind::coincident, axleTop, wheelBottom)},
         {0, 0, 0, 1}, Vec3d{0, 0, 20}, Vec4d{0, 0, 0, 1}},
        {"seated from a turned start", {mate(1, MateKind::coaxial, axleSide, wheelSide), mate(2, MateKind::coincident, axleTop, wheelBottom)},
         {s30, 0, 0, c30}, Vec3d{0, 0, 20}, std::nullopt},
        // Only the first reference's entry can move: it is pre-aligned with the references exchanged.
        {"seated from a turned start, the wheel named first",
         {mate(1, MateKind::coaxial, wheelSide, axleSide), mate(2, MateKind::coincident, wheelBottom, axleTop)},
         {s30, 0, 0, c30}, Vec3d{0, 0, 20}, std::nullopt},
        {"flipped with an offset", {mate(1, MateKind::coaxial, axleSide, wheelSide),
                                    mate(2, MateKind::coincident, axleTop, wheelTop, 5.0, true)},
         {0, 0, 0, 1}, Vec3d{0, 0, 12}, std::nullopt},
        {"parallel tops", {mate(3, MateKind::parallel, axleTop, wheelTop)}, {s40, 0, 0, c40}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so the start rotation and mates of one case don't reach
        // the next.
        DOdi::Assembly assembly = w.assembly;
        assembly.entries[1].transform.rotation = c.startRotation;
        assembly.mates = c.mates;
        const auto result = AssemblyMateBridge::solve(assembly, w.axle, std::nullopt, {});
        EXPECT_TRUE(result.converged);
        // The fixed axle is part of the result as well, not only the wheel that moves. The size is
        // asserted because the lookups below throw on a missing entry.
        ASSERT_EQ(result.transforms.size(), 2u);
        EXPECT_EQ(result.transforms.at(w.axle), EntryTransform::identity);
        for (const auto& m : c.mates) EXPECT_TRUE(result.mateStatus.at(m.id()));
        const EntryTransform& wheel = result.transforms.at(w.wheel);
        if (c.position) expectNear(wheel.position, *c.position);
        if (c.rotation) {
            EXPECT_NEAR(wheel.rotation.x, c.rotation->x, 1e-9);
            EXPECT_NEAR(wheel.rotation.y, c.rotation->y, 1e-9);
            EXPECT_NEAR(wheel.rotation.z, c.rotation->z, 1e-9);
            EXPECT_NEAR(wheel.rotation.w, c.rotation->w, 1e-9);
        }
        expectMatesHold(assembly, result);
        // The dragged entry is accepted and not used.
        const auto dragged = AssemblyMateBridge::solve(assembly, w.axle, w.wheel, {});
        EXPECT_EQ(dragged.transforms, result.transforms);
    }

    // The same two faces asked to touch and to stand 5 apart: no solution.
    DOdi::Assembly contradictory = w.assembly;
    contradictory.mates = {mate(1, MateKind::coincident, axleTop, wheelBottom),
                           mate(2, MateKind::coincident, axleTop, wheelBottom, 5.0)};
    const auto result = AssemblyMateBridge::solve(contradictory, w.axle, std::nullopt, {});
    EXPECT_FALSE(result.converged);
    // Both mates are reported as failed, so the solver may not satisfy one of them at the cost of
    // the other and call that one met.
    EXPECT_EQ(result.mateStatus, (std::map<UUID, bool>{{fixedId(1), false}, {fixedId(2), false}}));
}

TEST(MateSolve, FixedEntriesLocksAndAssembliesWithoutMates) {
    const WheelAxle w = wheelAxle();
    // No mates: nothing moves, the fixed entry keeps its stored placement.
    auto result = AssemblyMateBridge::solve(w.assembly, w.wheel, std::nullopt, {});
    EXPECT_TRUE(result.converged);
    EXPECT_TRUE(result.mateStatus.empty());
    // Without mates the result names just the fixed entry, and with no fixed entry it is empty, so
    // callers must read a missing entry as one that has not moved.
    EXPECT_EQ(result.transforms, (std::map<UUID, EntryTransform>{{w.wheel, w.assembly.entries[1].transform}}));
    EXPECT_TRUE(AssemblyMateBridge::solve(w.assembly, std::nullopt, std::nullopt, {}).transforms.empty());

    // Without a fixed entry both mated entries move, the first one too. The wheel starts on the
    // axle's axis: off it, the under-determined steps share the distance out between the bodies'
    // translations and turns alike, and turning both bodies about the lever arm keeps the solve
    // from settling.
    DOdi::Assembly assembly = w.assembly;
    assembly.entries[1].transform.position = {0, 0, 0};
    assembly.mates = {mate(1, MateKind::coincident, {w.axle, w.axleFeature, FaceSelector::extrudeTop()},
                           {w.wheel, w.wheelFeature, FaceSelector::extrudeBottom()})};
    result = AssemblyMateBridge::solve(assembly, std::nullopt, std::nullopt, {});
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.transforms.size(), 2u);
    expectMatesHold(assembly, result);

    // A lock on the moving wheel holds it at its placement before the drag, whatever the
    // pre-alignment did; a lock on the fixed axle contributes nothing.
    assembly.entries[1].transform = {{15, 3, 1}, {0, 0, 0, 1}};
    // The wheel now stands at (15, 3, 1), apart from its placement before the drag at (15, 0, 0),
    // so the final check can tell which of the two the lock restores.
    assembly.mates.push_back({fixedId(4), MateKind::lock, {w.wheel, w.wheelFeature, FaceSelector::extrudeTop()},
                              std::nullopt, std::nullopt, false});
    assembly.mates.push_back({fixedId(5), MateKind::lock, {w.axle, w.axleFeature, FaceSelector::extrudeTop()},
                              std::nullopt, std::nullopt, false});
    const EntryTransform beforeDrag{{15, 0, 0}, {0, 0, 0, 1}};
    // Removes the coincident mate left from the previous solve, so that only the two locks remain.
    // It would ask for the wheel's bottom at height 20, against the height 0 that the lock holds.
    assembly.mates.erase(assembly.mates.begin());
    result = AssemblyMateBridge::solve(assembly, w.axle, w.wheel, {{w.wheel, beforeDrag}});
    EXPECT_TRUE(result.converged);
    expectNear(result.transforms.at(w.wheel).position, beforeDrag.position);
}

TEST(MateSolve, MatesThatDoNotResolveAreSkippedWithTheirLines) {
    const WheelAxle w = wheelAxle();
    DOdi::Assembly assembly = w.assembly;
    const GeometricReference axleTop{w.axle, w.axleFeature, FaceSelector::extrudeTop()};
    const GeometricReference wheelBottom{w.wheel, w.wheelFeature, FaceSelector::extrudeBottom()};
    // The first three mates each fail differently: an unknown entry, an unknown feature and a side
    // index the axle lacks. The fourth is good and must still be solved.
    assembly.mates = {mate(1, MateKind::coincident, axleTop, {fixedId(99), w.wheelFeature, FaceSelector::extrudeBottom()}),
                      mate(2, MateKind::coincident, axleTop, {w.wheel, fixedId(98), FaceSelector::extrudeBottom()}),
                      mate(3, MateKind::coaxial, {w.axle, w.axleFeature, FaceSelector::extrudeSide(3)},
                           {w.wheel, w.wheelFeature, FaceSelector::extrudeSide(0)}),
                      mate(4, MateKind::coincident, axleTop, wheelBottom)};
    LogCapture capture;
    const auto result = AssemblyMateBridge::solve(assembly, w.axle, std::nullopt, {});
    EXPECT_TRUE(result.converged);
    // Skipped mates keep an entry in the status map, so each mate of the assembly can be looked up
    // there.
    EXPECT_EQ(result.mateStatus.size(), 4u);
    EXPECT_NEAR(result.transforms.at(w.wheel).position.z, 20, 1e-9);
    // Each unresolved reference is reported where a stage tries it: the turn, then the residuals.
    const std::string wheel8 = w.wheel.uuidString().substr(0, 8);
    const std::string axleExtrude8 = w.axleFeature.uuidString().substr(0, 8);
    const std::vector<std::string> once{
        "[ResolveGeom] FAIL: entry 00000000 not found in 2 entries",
        "[ResolveGeom] FAIL: feature 00000000 not found in 2 features for entry " + wheel8,
        "[ResolveGeom] FAIL: resolveExtrudeFace returned nil for selector=extrudeSide(index: 3) extrude=" + axleExtrude8};
    std::vector<std::string> expected = once;
    // The three lines are expected twice, in mate order both times, six in all. Resolving
    // references in one more stage, or caching them between stages, would change this count.
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(capture.consoleLines(), expected);
}

TEST(MateSolve, AnEntryInsideASubAssemblyIsPlacedThroughItsPath) {
    // The wheel sits inside a sub-assembly placed at (0, 10, 0), itself 2 along x within it; the
    // sub-assembly entry is the one that moves.
    const WheelAxle w = wheelAxle();
    DOdi::AssemblyEntry wheelEntry = w.assembly.entries[1];
    wheelEntry.transform = {{2, 0, 0}, {0, 0, 0, 1}};
    DOdi::Assembly sub(fixedId(70), "Sub", {wheelEntry}, {}, {});
    DOdi::Assembly assembly(fixedId(71), "Top",
                            {w.assembly.entries[0], {fixedId(72), DOdi::InlineAssembly{DOdi::AssemblyBox(sub)}, {{0, 10, 0}, {0, 0, 0, 1}}}},
                            {}, {});
    // The reference still names the wheel's own entry; the path holds the sub-assembly entry that
    // contains it.
    const GeometricReference wheelSide{w.wheel, w.wheelFeature, FaceSelector::extrudeSide(0), {fixedId(72)}};
    const GeometricReference wheelBottom{w.wheel, w.wheelFeature, FaceSelector::extrudeBottom(), {fixedId(72)}};
    assembly.mates = {mate(1, MateKind::coaxial, {w.axle, w.axleFeature, FaceSelector::extrudeSide(0)}, wheelSide),
                      mate(2, MateKind::coincident, {w.axle, w.axleFeature, FaceSelector::extrudeTop()}, wheelBottom)};
    const auto result = AssemblyMateBridge::solve(assembly, w.axle, std::nullopt, {});
    EXPECT_TRUE(result.converged);
    // The sub-assembly's placement puts the wheel (2 along its x) on the axle's top.
    const EntryTransform& placed = result.transforms.at(fixedId(72));
    // Compares the wheel's place in the world, not the sub-assembly's own: the spin about the axle
    // is free, so the latter isn't unique. Without any turn the sub-assembly would stand at (-2,
    // 0, 20), and the wheel, 2 further along x, at (0, 0, 20).
    const EntryTransform wheelInWorld = placed.composed(wheelEntry.transform);
    expectNear(wheelInWorld.position, {0, 0, 20});
}

}  // namespace
}  // namespace zintrel
