// Reads a part from the bytes (an extruded polygon with round holes, or a profile of lines revolved
// about z by some angle; sizes on a quarter-unit grid), evaluates it and tessellates it with
// settings from the bytes. A part that does not evaluate is refused with its typed error; one that
// does must tessellate into a valid mesh whose faces meet exactly (welded by equal coordinates, every
// edge of a triangle with area used once each way), and picking and the face map must answer without
// throwing.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Support/MeshChecks.hpp"
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"
#include "ZintrelCore/Tessellation/HitTesting.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulator.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    // A value in [lo, lo + 63/4] on a quarter-unit grid.
    double grid(double lo) { return lo + static_cast<double>(next() % 64) / 4; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The profile as a polygon with its holes: a simple boundary (no two edges crossing), holes wholly
// inside it and apart from each other, and some area. Other profiles make solids that pass through
// themselves, whose faces cannot meet.
bool isSimpleRegion(const std::vector<Vec2d>& corners, const std::vector<DOdi::Profile>& holes) {
    std::vector<Vec2d> boundary = corners;
    // A profile that visits a corner twice runs over itself.
    for (std::size_t i = 0; i < corners.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (corners[i] == corners[j]) return false;
    // Nor may it turn straight back along itself.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec2d a = corners[i], b = corners[(i + 1) % corners.size()],
                    c = corners[(i + 2) % corners.size()];
        const Vec2d u = b - a, w = c - b;
        if (u.x * w.y - u.y * w.x == 0 && dot(u, w) < 0) return false;
    }
    // Nor touch itself: no corner may lie on an edge it does not end.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        for (std::size_t e = 0; e < corners.size(); ++e) {
            const std::size_t f = (e + 1) % corners.size();
            if (i == e || i == f) continue;
            const Vec2d a = corners[e], b = corners[f], p = corners[i];
            const double t = std::max(std::min(dot(p - a, b - a) / lengthSquared(b - a), 1.0), 0.0);
            if (length(p - (a + t * (b - a))) < 1e-6) return false;
        }
    }
    // A profile of no area (its corners in one line) makes no solid to tessellate.
    if (std::abs(ConstrainedDelaunay::signedPolygonArea(boundary)) < 0.01) return false;
    if (ConstrainedDelaunay::signedPolygonArea(boundary) < 0) std::reverse(boundary.begin(), boundary.end());
    if (!PolygonTriangulator::validate(boundary, {}, 1e-9).isValid()) return false;
    for (std::size_t h = 0; h < holes.size(); ++h) {
        const DOdi::ProfileSegment& circle = holes[h].segments[0];
        for (int k = 0; k < 32; ++k) {
            const double angle = 2 * std::numbers::pi * k / 32;
            const Vec2d p =
                circle.center() + circle.radius() * 1.01 * Vec2d(std::cos(angle), std::sin(angle));
            if (!HitTesting::pointInPolygon(p, boundary)) return false;
        }
        for (std::size_t other = 0; other < h; ++other) {
            const DOdi::ProfileSegment& second = holes[other].segments[0];
            if (length(circle.center() - second.center()) <= (circle.radius() + second.radius()) * 1.01)
                return false;
        }
    }
    // No boundary edge may pass through a hole either.
    for (const DOdi::Profile& hole : holes) {
        const DOdi::ProfileSegment& circle = hole.segments[0];
        for (std::size_t i = 0; i < boundary.size(); ++i) {
            const Vec2d a = boundary[i], b = boundary[(i + 1) % boundary.size()];
            const double t =
                std::max(std::min(dot(circle.center() - a, b - a) / lengthSquared(b - a), 1.0), 0.0);
            if (length(circle.center() - (a + t * (b - a))) <= circle.radius() * 1.01) return false;
        }
    }
    return true;
}

std::optional<DOdi::PartV1_0> partOf(ByteReader& bytes) {
    const bool revolved = bytes.next() % 2 == 1;
    std::vector<Vec2d> corners(3 + bytes.next() % 4);
    for (Vec2d& corner : corners) corner = {bytes.grid(revolved ? 0 : -8), bytes.grid(-8)};
    DOdi::Profile boundary{{}, std::nullopt};
    for (std::size_t i = 0; i < corners.size(); ++i)
        boundary.segments.push_back(
            DOdi::ProfileSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    std::vector<DOdi::Profile> holes;
    if (!revolved) {
        for (int h = bytes.next() % 3; h > 0; --h) {
            const Vec2d centre{bytes.grid(-8), bytes.grid(-8)};
            holes.push_back(DOdi::Profile::circle(centre, bytes.grid(0.25) / 4));
        }
    }
    if (!isSimpleRegion(corners, holes)) return std::nullopt;
    std::vector<DOdi::ProfileSegment> segments = boundary.segments;
    for (const DOdi::Profile& hole : holes)
        segments.insert(segments.end(), hole.segments.begin(), hole.segments.end());
    const UUID sketchId = UUID::random();
    DOdi::PartV1_0 part(UUID::random(), "Fuzzed", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(
        sketchId, "Sketch", revolved ? DOdi::SketchPlane::xz : DOdi::SketchPlane::xy, segments, {}, {}, {}));
    const UUID featureId = UUID::random();
    if (revolved) {
        const Angle angle =
            bytes.next() % 2 == 0 ? Angle::fullRotation() : Angle::deg(15.0 * (1 + bytes.next() % 23));
        part.features.emplace_back(DOdi::Revolve(featureId, "Revolve", sketchId, Axis{{0, 0, 0}, {0, 0, 1}},
                                                 angle, DOdi::BooleanOperation::none));
    } else {
        part.features.emplace_back(DOdi::Extrude(featureId, "Extrude", sketchId, bytes.grid(0.25),
                                                 Angle::zero(), DOdi::BooleanOperation::none));
    }
    part.cache.setProfile(featureId, {boundary}, holes);
    return part;
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zintrel;
    ByteReader bytes(data, size);
    const std::optional<DOdi::PartV1_0> fuzzed = partOf(bytes);
    if (!fuzzed) return 0;
    const DOdi::PartV1_0& part = *fuzzed;
    const double errors[] = {0.1, 0.05, 0.02};
    // The control bytes are read in order, one statement each: the order in which a call's
    // arguments are evaluated is the compiler's choice, and a seed must mean the same to every build.
    const double maxError = errors[bytes.next() % 3];
    const std::int64_t maxDepth = bytes.next() % 4;
    const bool debugUVSpace = bytes.next() % 8 == 0;
    const std::int64_t deviationTasks = 1 + bytes.next() % 6;
    const Triangulation::Options options(maxError, maxDepth, 1e-6, 0, debugUVSpace, 1.0, 4, deviationTasks);
    const Vec3d origin{bytes.grid(-8), bytes.grid(-8), 40};
    const Vec3d direction{bytes.grid(-4) / 8, bytes.grid(-4) / 8, -1};
    const HitTesting::Ray ray(origin, direction);
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(part);
    } catch (const ZintrelError&) {
        return 0;
    }
    const Mesh mesh = Triangulation::triangulate(*evaluated.store, options);
    if (!mesh.validate() && !mesh.vertices.empty()) std::abort();
    if (!options.debugUVSpace() && !meshcheck::manifoldProblems(mesh, 0).empty()) std::abort();
    (void)STLExporter::binaryBytes(mesh);
    const BRepSnapshot snapshot = evaluated.store->snapshot();
    (void)HitTesting::hitTest(snapshot, ray);
    (void)HitTesting::buildFaceMap(snapshot, part);
    return 0;
}
