// Picking faces of evaluated parts with rays, sketch planes of picked faces, rays carried into an
// entry's frame, the winding test, and the map from faces to the features that made them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"

namespace zintrel::HitTesting {
namespace {

using tessellationtest::extrudedPart;
using tessellationtest::platePart;
using tessellationtest::revolvedPart;
using Kind = DOdi::FaceSelector::Kind;

// The box [0, 10]³.
DOdi::PartV1_0 unitBox() {
    return extrudedPart(DOdi::SketchPlane::xy, DOdi::Profile::rectangle({5, 5}, 10, 10), {}, 10);
}

// The rectangle x 4 … 9, z 0 … 3 on the XZ plane turned 200° about z (an axis of that direction,
// stored at the given length).
DOdi::PartV1_0 turnedRectangle(double axisLength) {
    return revolvedPart(DOdi::SketchPlane::xz, DOdi::Profile::rectangle({6.5, 1.5}, 5, 3),
                        Axis{{0, 0, 0}, {0, 0, axisLength}}, Angle::deg(200));
}

struct Evaluated {
    DOdi::PartV1_0 part;
    BRepSnapshot snapshot;
    std::unordered_map<UUID, FeatureFace> faces;

    explicit Evaluated(DOdi::PartV1_0 p)
        : part(std::move(p)),
          snapshot(DOdi::evaluate(part).store->snapshot()),
          faces(buildFaceMap(snapshot, part)) {}

    std::optional<DOdi::FaceSelector> selectorOf(const UUID& face) const {
        const auto found = faces.find(face);
        if (found == faces.end()) return std::nullopt;
        return found->second.faceSelector;
    }
};

TEST(HitTestingRay, NormalisesAndMovesIntoAnEntryFrame) {
    EXPECT_EQ(Ray({1, 2, 3}, {0, 0, 2}).direction, (Vec3d{0, 0, 1}));
    EXPECT_EQ(Ray({1, 2, 3}, {0, 0, 0}).direction, (Vec3d{0, 0, 0}));
    EXPECT_EQ(Ray({1, 2, 3}, {0, 0, -4}).point(2), (Vec3d{1, 2, 1}));

    const Ray ray({1, 2, 3}, {0, 1, 0});
    EXPECT_EQ(ray.inverseTransformed(DOdi::EntryTransform::identity), ray);
    // An entry turned 90° about +z and moved to (10, 0, 0): world +y is the entry's +x.
    const double s = std::sqrt(0.5);
    const Ray local = ray.inverseTransformed({{10, 0, 0}, {0, 0, s, s}});
    EXPECT_NEAR(length(local.direction - Vec3d{1, 0, 0}), 0, 1e-15);
    EXPECT_NEAR(length(local.origin - Vec3d{2, 9, 3}), 0, 1e-14);
}

TEST(HitTestingWinding, NonZeroRuleWithHoles) {
    const std::vector<Vec2d> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    const std::vector<Vec2d> clockwise(square.rbegin(), square.rend());
    for (const Vec2d p : {Vec2d{1, 1}, Vec2d{5, 1}, Vec2d{2, 3.9}, Vec2d{-1, 2}}) {
        EXPECT_EQ(pointInPolygon(p, square), pointInPolygon(p, clockwise));
    }
    EXPECT_TRUE(pointInPolygon({1, 1}, square));
    EXPECT_FALSE(pointInPolygon({5, 1}, square));
    EXPECT_FALSE(pointInPolygon({1, 0}, std::vector<Vec2d>{{0, 0}, {2, 0}}));
    const std::vector<std::vector<Vec2d>> holes{{{1, 1}, {3, 1}, {3, 3}, {1, 3}}, {{0, 0}, {9, 9}}};
    EXPECT_FALSE(pointInPolygonWithHoles({2, 2}, square, holes));
    EXPECT_TRUE(pointInPolygonWithHoles({0.5, 3.5}, square, holes));
}

// The table of rays a user clicks: the face met first with its distance, or none.
TEST(HitTest, NearestFaceAlongTheRay) {
    const Evaluated box(unitBox());
    const Evaluated plate(platePart());
    const Evaluated cylinder(DOdi::Primitives::cylinder(5, 10));
    const double root2 = std::sqrt(2.0);
    struct Case {
        const char* name;
        const Evaluated& part;
        Ray ray;
        std::optional<DOdi::FaceSelector> face;
        double distance;
    };
    const Case cases[] = {
        {"BoxFromAbove", box, Ray({1, 1, 100}, {0, 0, -1}), DOdi::FaceSelector::extrudeTop(), 90},
        // Starting on the top face, the ray leaves it behind and meets the bottom.
        {"BoxFromItsTop", box, Ray({1, 1, 10}, {0, 0, -1}), DOdi::FaceSelector::extrudeBottom(), 10},
        {"BoxMissed", box, Ray({11, 1, 100}, {0, 0, -1}), std::nullopt, 0},
        // Through the first hole's opening in the top face onto its wall.
        {"PlateHoleWall", plate, Ray({6, 6, 12}, {1, 0, -1}), DOdi::FaceSelector::extrudeSide(4),
         2.5 * root2},
        {"PlateThroughHole", plate, Ray({6, 6, 100}, {0, 0, -1}), std::nullopt, 0},
        {"PlateBeside", plate, Ray({20, 10, 100}, {0, 0, -1}), DOdi::FaceSelector::extrudeTop(), 90},
        // The side's loop runs two of its coedges backwards along their circles: its polygon in
        // parameter space must still be one loop for the wall to be hit from every side.
        {"CylinderFromMinusY", cylinder, Ray({0, -100, 5}, {0, 1, 0}), DOdi::FaceSelector::extrudeSide(0),
         95},
        {"CylinderFromMinusX", cylinder, Ray({-100, 0, 2}, {1, 0, 0}), DOdi::FaceSelector::extrudeSide(0),
         95},
        {"CylinderFromPlusX", cylinder, Ray({100, 0.5, 9}, {-1, 0, 0}), DOdi::FaceSelector::extrudeSide(0),
         100 - std::sqrt(24.75)},
        {"CylinderCap", cylinder, Ray({1, 2, 50}, {0, 0, -1}), DOdi::FaceSelector::extrudeTop(), 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<HitResult> hit = hitTest(c.part.snapshot, c.ray);
        ASSERT_EQ(hit.has_value(), c.face.has_value());
        if (!hit) continue;
        EXPECT_EQ(c.part.selectorOf(hit->faceId), c.face);
        EXPECT_NEAR(hit->distance, c.distance, 1e-9);
    }
}

// Rays aimed along the inward normal at points of every kind of curved face, among them the places
// where a closed surface's parametrisation starts and ends (a torus's outer and inner equator where
// its circular profile starts, a sphere's seam meridian up to its poles, a cylinder's seam line) and
// points a hair beside a cone's apex: each meets the aimed face at the aimed distance, not the face
// behind it or the far side of the same face.
TEST(HitTest, AimedPointsOfEveryCurvedFaceKindAreHit) {
    struct Target {
        Vec3d point;
        Vec3d normal;  // unit, outward
        double distance;
    };
    struct Solid {
        const char* name;
        DOdi::PartV1_0 part;
        std::vector<Target> targets;
    };
    const double pi = std::numbers::pi;
    const auto degrees = [pi](double d) { return d * pi / 180; };
    Solid sphere{"Sphere", DOdi::Primitives::sphere(5), {}};
    for (const double longitude : {0.0, 90.0, 180.0, 270.0, 123.4})
        for (const double latitude : {-89.99, -89.9, -60.0, 0.0, 30.0, 89.9, 89.99}) {
            const double lo = degrees(longitude), la = degrees(latitude);
            const Vec3d n{std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
            sphere.targets.push_back({5.0 * n, n, 10});
        }
    Solid torus{"Torus", DOdi::Primitives::torus(10, 3), {}};
    for (double around = 0; around < 360; around += 10)
        for (const double tube : {0.0, 180.0, 90.0, 270.0, 45.0}) {
            const double a = degrees(around), t = degrees(tube);
            const Vec3d n{std::cos(a) * std::cos(t), std::sin(a) * std::cos(t), std::sin(t)};
            const Vec3d p{(10 + 3 * std::cos(t)) * std::cos(a), (10 + 3 * std::cos(t)) * std::sin(a), 3 * std::sin(t)};
            torus.targets.push_back({p, n, tube == 180 ? 1.0 : 10.0});  // from inside the ring's hole
        }
    Solid cone{"Cone", DOdi::Primitives::cone(5, 8), {}};
    const double slant = std::sqrt(89.0);
    for (const double below : {1e-3, 1e-2, 0.5})
        for (double around = 0; around < 360; around += 30) {
            const double a = degrees(around);
            const Vec3d n{8 * std::cos(a) / slant, 8 * std::sin(a) / slant, 5 / slant};
            cone.targets.push_back({{5 * below / 8 * std::cos(a), 5 * below / 8 * std::sin(a), 8 - below}, n, 10});
        }
    Solid cylinder{"Cylinder", DOdi::Primitives::cylinder(5, 10), {}};
    for (const double around : {0.0, 90.0, 180.0, 270.0, 359.999, 0.001})
        for (const double height : {0.01, 5.0, 9.99}) {
            const double a = degrees(around);
            const Vec3d n{std::cos(a), std::sin(a), 0};
            cylinder.targets.push_back({{5 * n.x, 5 * n.y, height}, n, 10});
        }
    for (const Solid& solid : {sphere, torus, cone, cylinder}) {
        const Evaluated evaluated(solid.part);
        // The curved face: the one without a sketch plane.
        std::optional<UUID> curved;
        for (const auto& [id, face] : evaluated.snapshot.faces())
            if (!sketchPlaneForFace(id, evaluated.snapshot)) curved = id.uuid();
        ASSERT_TRUE(curved.has_value());
        std::size_t missed = 0;
        for (const Target& target : solid.targets) {
            const Ray ray(target.point + target.normal * target.distance, -target.normal);
            const std::optional<HitResult> hit = hitTest(evaluated.snapshot, ray);
            const bool aimed = hit && hit->faceId == *curved && std::abs(hit->distance - target.distance) < 1e-6;
            if (!aimed) ++missed;
            EXPECT_TRUE(aimed) << solid.name << " at (" << target.point.x << ", " << target.point.y << ", "
                               << target.point.z << "): " << (hit ? std::to_string(hit->distance) : "no hit");
        }
        EXPECT_EQ(missed, 0u) << solid.name;
    }
}

// Rays straight down a hair either side of a round rim: on the face they meet it, in the hole they
// pass through. The loops were polygons of 32 chords a coedge, which cut a curved rim short by their
// stray from it: a ray 0.1 inside the top face of a cylinder of radius 50 went through the face in
// 28 of 48 directions, and one 0.01 inside a plate's hole of radius 2.5 met the plate in 20.
TEST(HitTest, RaysBesideARoundRimMeetTheFaceOrPassThroughTheHole) {
    struct Rim {
        const char* name;
        DOdi::PartV1_0 part;
        Vec2d centre;
        double radius;
        double top;
        bool hole;  // the rim bounds a hole in the top face, not the face itself
    };
    const Rim rims[] = {
        {"cylinder of radius 50", DOdi::Primitives::cylinder(50, 10), {0, 0}, 50, 10, false},
        {"cylinder of radius 5", DOdi::Primitives::cylinder(5, 10), {0, 0}, 5, 10, false},
        {"plate's hole", platePart(), {6, 6}, 2.5, 10, true},
    };
    const double pi = std::numbers::pi;
    for (const Rim& rim : rims) {
        const Evaluated evaluated(rim.part);
        std::size_t wrong = 0;
        for (const double offset : {0.1, 0.01, 1e-3, 1e-4}) {
            for (double degrees = 0; degrees < 360; degrees += 7.5) {
                const Vec2d direction{std::cos(degrees * pi / 180), std::sin(degrees * pi / 180)};
                for (const bool onFace : {true, false}) {
                    const double r = rim.radius + ((onFace == rim.hole) ? offset : -offset);
                    const Vec2d at = rim.centre + r * direction;
                    const std::optional<HitResult> hit = hitTest(evaluated.snapshot, Ray({at.x, at.y, rim.top + 2}, {0, 0, -1}));
                    const bool right = onFace ? hit && std::abs(hit->distance - 2) < 1e-9 : !hit;
                    if (!right) ++wrong;
                    EXPECT_TRUE(right) << rim.name << ": " << offset << (onFace ? " on the face" : " off it") << " at "
                                       << degrees << "°: " << (hit ? std::to_string(hit->distance) : "no hit");
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << rim.name;
    }
}

// A face whose records cannot be read is passed over, never thrown about: without the top face's
// pcurves the ray from above meets the bottom; without any surfaces it meets nothing.
TEST(HitTest, UnreadableFacesAreNeverHit) {
    const Evaluated box(unitBox());
    const Ray fromAbove({1, 1, 100}, {0, 0, -1});
    const UUID top = hitTest(box.snapshot, fromAbove)->faceId;
    BRepMaps maps = box.snapshot.maps();
    for (const auto& [id, face] : maps.faces) {
        if (id.uuid() != top) continue;
        const Loop& loop = *maps.loops.find(face.outerLoop);
        maps.pcurves.erase(maps.coedges.find(loop.coedges[1])->pcurve);
    }
    const std::optional<HitResult> past = hitTest(BRepSnapshot(maps), fromAbove);
    ASSERT_TRUE(past.has_value());
    EXPECT_EQ(box.selectorOf(past->faceId), DOdi::FaceSelector::extrudeBottom());
    EXPECT_NEAR(past->distance, 100, 1e-9);

    maps = box.snapshot.maps();
    for (const auto& [id, surface] : box.snapshot.surfaces()) maps.surfaces.erase(id);
    EXPECT_EQ(hitTest(BRepSnapshot(maps), fromAbove), std::nullopt);
    EXPECT_TRUE(buildFaceMap(BRepSnapshot(maps), box.part).empty());
}

TEST(SketchPlaneForFace, PlanarFacesOnly) {
    const Evaluated box(unitBox());
    const UUID top = hitTest(box.snapshot, Ray({1, 1, 100}, {0, 0, -1}))->faceId;
    const UUID bottom = hitTest(box.snapshot, Ray({1, 1, -100}, {0, 0, 1}))->faceId;
    const std::optional<DOdi::SketchPlane> topPlane = sketchPlaneForFace(top, box.snapshot);
    ASSERT_TRUE(topPlane.has_value());
    EXPECT_NEAR(topPlane->origin.z, 10, 1e-12);
    EXPECT_NEAR(length(topPlane->normal - Vec3d{0, 0, 1}), 0, 1e-12);
    EXPECT_NEAR(length(topPlane->xAxis), 1, 1e-12);
    EXPECT_NEAR(dot(topPlane->xAxis, topPlane->normal), 0, 1e-12);
    // The bottom face is backward: its plane faces down, out of the box.
    EXPECT_NEAR(length(sketchPlaneForFace(bottom, box.snapshot)->normal - Vec3d{0, 0, -1}), 0, 1e-12);

    const Evaluated cylinder(DOdi::Primitives::cylinder(5, 10));
    const UUID side = hitTest(cylinder.snapshot, Ray({100, 0, 5}, {-1, 0, 0}))->faceId;
    EXPECT_EQ(sketchPlaneForFace(side, cylinder.snapshot), std::nullopt);
    EXPECT_EQ(sketchPlaneForFace(UUID::random(), cylinder.snapshot), std::nullopt);
}

// How many faces each selector names.
std::map<std::pair<Kind, int64_t>, int> selectorCounts(const Evaluated& part) {
    std::map<std::pair<Kind, int64_t>, int> counts;
    for (const auto& [face, entry] : part.faces)
        ++counts[{entry.faceSelector.kind(), entry.faceSelector.index()}];
    return counts;
}

TEST(BuildFaceMap, ExtrudesMapCapsAndEverySide) {
    const Evaluated box(unitBox());
    EXPECT_EQ(box.faces.size(), 6u);
    EXPECT_EQ(selectorCounts(box), (std::map<std::pair<Kind, int64_t>, int>{{{Kind::extrudeTop, 0}, 1},
                                                                            {{Kind::extrudeBottom, 0}, 1},
                                                                            {{Kind::extrudeSide, 0}, 1},
                                                                            {{Kind::extrudeSide, 1}, 1},
                                                                            {{Kind::extrudeSide, 2}, 1},
                                                                            {{Kind::extrudeSide, 3}, 1}}));
    const UUID extrudeId = box.part.features[1].id();
    for (const auto& [face, entry] : box.faces) EXPECT_EQ(entry.featureId, extrudeId);

    // The plate's sides: the boundary's four, then one wall per hole.
    const Evaluated plate(platePart());
    std::map<std::pair<Kind, int64_t>, int> expected{{{Kind::extrudeTop, 0}, 1},
                                                     {{Kind::extrudeBottom, 0}, 1}};
    for (int64_t side = 0; side < 8; ++side) expected[{Kind::extrudeSide, side}] = 1;
    EXPECT_EQ(selectorCounts(plate), expected);
}

// The plate and the turned rectangle with every length scaled by s: a part a hundredth or a
// thousandth of the size (a shim modelled in metres, a watch's plate) has the same faces made by the
// same features. Each cap, side and wall keeps its own selector: the top at the plate's height, the
// wall of hole k the side after the boundary's four whose circle is hole k's, never two faces the
// same selector because their features lie closer together than some fixed distance.
TEST(BuildFaceMap, EveryFaceKeepsItsSelectorAtEveryScale) {
    const std::vector<Vec2d> holeCentres{{6, 6}, {34, 6}, {34, 14}, {6, 14}};
    for (const double s : {10.0, 1.0, 0.1, 1e-2, 1e-3, 1e-4}) {
        SCOPED_TRACE("scaled by " + std::to_string(s));
        std::vector<DOdi::Profile> holes;
        for (const Vec2d c : holeCentres) holes.push_back(DOdi::Profile::circle(c * s, 2.5 * s));
        const Evaluated plate(
            extrudedPart(DOdi::SketchPlane::xy, DOdi::Profile::rectangle(Vec2d{20, 10} * s, 40 * s, 20 * s), holes, 10 * s));
        std::map<std::pair<Kind, int64_t>, int> expected{{{Kind::extrudeTop, 0}, 1}, {{Kind::extrudeBottom, 0}, 1}};
        for (int64_t side = 0; side < 8; ++side) expected[{Kind::extrudeSide, side}] = 1;
        EXPECT_EQ(selectorCounts(plate), expected);
        for (const auto& [faceID, face] : plate.snapshot.faces()) {
            const auto selector = plate.selectorOf(faceID.uuid());
            if (!selector) continue;
            const NURBSSurface& geometry = plate.snapshot.surfaces().find(face.surface)->geometry;
            const Vec3d middle = geometry.point(0.5, 0.5);
            if (selector->kind() == Kind::extrudeTop) {
                EXPECT_NEAR(middle.z, 10 * s, 1e-9 * s);
            }
            if (selector->kind() == Kind::extrudeBottom) {
                EXPECT_NEAR(middle.z, 0, 1e-9 * s);
            }
            if (selector->kind() == Kind::extrudeSide && selector->index() >= 4) {
                const Vec2d centre = holeCentres[static_cast<std::size_t>(selector->index() - 4)] * s;
                EXPECT_NEAR(std::hypot(middle.x - centre.x, middle.y - centre.y), 2.5 * s, 1e-9 * s) << selector->index();
            }
        }

        // The rectangle x 4 … 9, z 0 … 3 turned 200° about z: its rings (planes off the axis) stay out.
        const Evaluated turned(revolvedPart(DOdi::SketchPlane::xz, DOdi::Profile::rectangle(Vec2d{6.5, 1.5} * s, 5 * s, 3 * s),
                                            Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(200)));
        EXPECT_EQ(selectorCounts(turned),
                  (std::map<std::pair<Kind, int64_t>, int>{{{Kind::revolveTop, 0}, 1},
                                                           {{Kind::revolveBottom, 0}, 1},
                                                           {{Kind::revolveOuter, 0}, 1},
                                                           {{Kind::revolveInner, 0}, 1}}));
    }
}

// The end caps lie in planes through the axis, the cylinders turn about it; the rings (revolved
// lines perpendicular to the axis) are planes off the axis and stay out. The end caps are told apart
// by their orientation; the walls, both forward, by whether they look away from the axis or towards
// it. An axis stored at length 2 names the same axis.
TEST(BuildFaceMap, RevolvesMapEndCapsAndCylindersByOrientation) {
    for (const double axisLength : {1.0, 2.0}) {
        SCOPED_TRACE(axisLength);
        const Evaluated turned(turnedRectangle(axisLength));
        ASSERT_EQ(turned.snapshot.faces().size(), 6u);
        EXPECT_EQ(selectorCounts(turned),
                  (std::map<std::pair<Kind, int64_t>, int>{{{Kind::revolveTop, 0}, 1},
                                                           {{Kind::revolveBottom, 0}, 1},
                                                           {{Kind::revolveOuter, 0}, 1},
                                                           {{Kind::revolveInner, 0}, 1}}));
        for (const auto& [faceID, face] : turned.snapshot.faces()) {
            const auto selector = turned.selectorOf(faceID.uuid());
            if (!selector) continue;
            const Kind kind = selector->kind();
            if (kind == Kind::revolveTop || kind == Kind::revolveBottom) {
                EXPECT_EQ(face.isForward, kind == Kind::revolveTop);
            }
            // The outer cylinder is the one of radius 9.
            if (kind == Kind::revolveOuter || kind == Kind::revolveInner) {
                const NURBSSurface& s = turned.snapshot.surfaces().find(face.surface)->geometry;
                const Vec3d p = s.point(0.5, 0.5);
                EXPECT_NEAR(std::hypot(p.x, p.y), kind == Kind::revolveOuter ? 9 : 4, 1e-9);
            }
        }
    }
    // A revolve whose stored axis has no length names no axis: none of the solid's faces lie on it
    // or turn about it.
    EXPECT_TRUE(buildFaceMap(Evaluated(turnedRectangle(1.0)).snapshot, turnedRectangle(0.0)).empty());
    // Spheres and tori have no entry.
    EXPECT_TRUE(Evaluated(DOdi::Primitives::sphere(5)).faces.empty());
    EXPECT_TRUE(Evaluated(DOdi::Primitives::torus(10, 3)).faces.empty());
}

}  // namespace
}  // namespace zintrel::HitTesting
