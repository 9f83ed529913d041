// The seven primitive parts and the assembly of generated sketch-and-feature pairs.
#include "ZintrelCore/Document/Primitives.hpp"

#include "ZintrelCore/Document/internal/FeaturePairs.hpp"

namespace zintrel::DOdi {

namespace detail {

// The part starts with no features and an empty cache; appendPair fills both in step. Each call
// draws a new random id, so two parts of the same name still differ.
PartV1_0 emptyGeneratedPart(std::string name) {
    return {UUID::random(), std::move(name), {}, DocCache{}, UnitSystem::mmgs, PartProperties{}};
}

// With no source segment indices, the profile is passed over by regenerateStaleProfiles, so a
// stale mark leaves these segments as they were cached.
Profile directProfile(std::vector<ProfileSegment> segments) { return {std::move(segments), std::nullopt}; }

namespace {
// Stores the sketch ahead of the feature that refers to it by id, then caches the profile under
// the feature's id, not the sketch's, and returns that feature id.
UUID appendPair(PartV1_0& part, std::string sketchName, const SketchPlane& plane,
                std::vector<ProfileSegment> segments, const auto& makeFeature) {
    // The segments are copied here, not moved, because the cached profile below still needs them.
    Sketch sketch(UUID::random(), std::move(sketchName), plane, segments, {}, {}, {});
    // Read before the sketch is moved into the part; the feature is built from this id.
    const UUID sketchId = sketch.id();
    part.features.emplace_back(std::move(sketch));
    Feature feature = makeFeature(sketchId);
    const UUID featureId = feature.id();
    part.features.push_back(std::move(feature));
    part.cache.setProfile(featureId, {directProfile(std::move(segments))}, {});
    return featureId;
}
}  // namespace

UUID appendExtrudePair(PartV1_0& part, std::string sketchName, std::string featureName, const SketchPlane& plane,
                       std::vector<ProfileSegment> segments, double height, Angle draftAngle,
                       BooleanOperation operation) {
    // The lambda captures by reference and moves the name out, which holds because appendPair
    // calls it exactly once, before returning.
    return appendPair(part, std::move(sketchName), plane, std::move(segments), [&](const UUID& sketchId) {
        return Feature(Extrude(UUID::random(), std::move(featureName), sketchId, height, draftAngle, operation));
    });
}

UUID appendRevolvePair(PartV1_0& part, std::string sketchName, std::string featureName, const SketchPlane& plane,
                       std::vector<ProfileSegment> segments, const Axis& axis, Angle angle,
                       BooleanOperation operation) {
    return appendPair(part, std::move(sketchName), plane, std::move(segments), [&](const UUID& sketchId) {
        return Feature(Revolve(UUID::random(), std::move(featureName), sketchId, axis, angle, operation));
    });
}

std::vector<ProfileSegment> rectangleSegments(double width, double height) {
    return Profile::rectangle({0, 0}, width, height).segments;
}

std::vector<ProfileSegment> circleSegments(Vec2d center, double radius) {
    return {ProfileSegment::circle(center, radius)};
}

// For radius 5 the arc runs from (0, 5) through (-5, 0) to (0, -5), and the line closes the loop
// up the axis of revolution.
std::vector<ProfileSegment> halfDiscSegments(double radius) {
    return {ProfileSegment::arc({0, radius}, {0, -radius}, radius, ArcDirection::counterclockwise),
            ProfileSegment::line({0, -radius}, {0, radius})};
}

}  // namespace detail

namespace {

constexpr Axis globalZ{{0, 0, 0}, {0, 0, 1}};

PartV1_0 extrudedPrimitive(const std::string& name, std::vector<ProfileSegment> segments, double height) {
    PartV1_0 part = detail::emptyGeneratedPart(name);
    // The part is still empty, so there is no earlier solid to combine with: hence the operation
    // none.
    detail::appendExtrudePair(part, name + " Sketch", name + " Extrude", SketchPlane::xy, std::move(segments), height,
                              Angle::zero(), BooleanOperation::none);
    return part;
}

// The first sketch coordinate is the distance from the axis, so a profile edge at x = 0 lies on
// the axis itself.
PartV1_0 revolvedPrimitive(const std::string& name, std::vector<ProfileSegment> segments) {
    PartV1_0 part = detail::emptyGeneratedPart(name);
    detail::appendRevolvePair(part, name + " Sketch", name + " Revolve", SketchPlane::xz, std::move(segments), globalZ,
                              Angle::fullRotation(), BooleanOperation::none);
    return part;
}

}  // namespace

// The part comes out named "Box", as do its sketch and extrude, since the name is set in box.
PartV1_0 Primitives::cube(double size) { return box(size, size, size); }

PartV1_0 Primitives::box(double width, double depth, double height) {
    return extrudedPrimitive("Box", detail::rectangleSegments(width, depth), height);
}

PartV1_0 Primitives::cylinder(double radius, double height) {
    return extrudedPrimitive("Cylinder", detail::circleSegments({0, 0}, radius), height);
}

PartV1_0 Primitives::pyramid(double baseSize, double height) {
    // t is the triangle's altitude and c the centroid's distance from the base. A base of 6 gives
    // t ≈ 5.196 and c ≈ 1.732, so the corners are (0, 3.464), (-3, -1.732) and (3, -1.732).
    const double t = baseSize * 1.7320508075688772 * 0.5;
    const double c = t / 3;
    const Vec2d apex{0, t - c};
    const Vec2d left{-baseSize * 0.5, -c};
    const Vec2d right{baseSize * 0.5, -c};
    return extrudedPrimitive("Pyramid",
                             {ProfileSegment::line(apex, left), ProfileSegment::line(left, right),
                              ProfileSegment::line(right, apex)},
                             height);
}

PartV1_0 Primitives::sphere(double radius) { return revolvedPrimitive("Sphere", detail::halfDiscSegments(radius)); }

PartV1_0 Primitives::torus(double majorRadius, double minorRadius) {
    // Radii 10 and 3 put the circle between x = 7 and x = 13; it stays clear of the axis only
    // while majorRadius exceeds minorRadius.
    return revolvedPrimitive("Torus", detail::circleSegments({majorRadius, 0}, minorRadius));
}

PartV1_0 Primitives::cone(double baseRadius, double height) {
    const double r = baseRadius;
    const double h = height;
    // This triangle runs clockwise, unlike the pyramid's: (0, 4), (3, 0), (0, 0) for radius 3 and
    // height 4. toNURBSCurves reverses such a boundary when it builds the loops.
    return revolvedPrimitive("Cone", {ProfileSegment::line({0, h}, {r, 0}), ProfileSegment::line({r, 0}, {0, 0}),
                                      ProfileSegment::line({0, 0}, {0, h})});
}

}  // namespace zintrel::DOdi
