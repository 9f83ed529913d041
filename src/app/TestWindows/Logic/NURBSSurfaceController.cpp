/*
 * Turns a choice of demonstration surface into plain data for a renderer and holds the camera that
 * orbits it. A surface is sampled into one flat grid; the bounds, and from them the fit, come from
 * that grid, and the mesh and the wireframe are built on it with the same sample counts, since
 * both address a sample as i · vCount + j. The mesh stays in the surface's own units and needs the
 * fit as a transform, whereas the wireframe's vertices already include it. SurfaceOrbit keeps
 * state between calls: each gesture step is measured from the last remembered pointer or
 * magnification.
 */
#include "app/TestWindows/Logic/NURBSSurfaceController.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zintrel {

namespace {

constexpr double ruledCurveTolerance = 1e-9;
// Every vertex of a grid must be reachable by a 32-bit index.
constexpr std::int64_t maximumSampleCount = std::int64_t{1} << 32;
// Vertex normals summed shorter than this are left pointing to +z.
constexpr float shortestNormalSum = 1e-4F;
// The wireframe's boxes: this wide and deep; segments up to the shortest length are left out.
constexpr float wireframeThickness = 0.002F;
// Also the least axis length in wireframeMesh at which a box is turned; below it the segment
// counts as parallel to y.
constexpr float shortestWireframeSegment = 0.001F;
constexpr Vec3f upward{0, 0, 1};

// surfaceSampleGrid, surfaceMesh and wireframeSegments all clamp through this, so they agree on
// the grid's shape, and the divisions by vCount never meet zero.
std::int64_t atLeastTwo(std::int64_t count) {
    return std::max<std::int64_t>(count, 2);
}

Vec3f toFloat(Vec3d v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Unit normal by the right-hand rule, so the order of the points decides the side it faces. The
// zero test avoids dividing by zero when the points coincide or lie on one line.
Vec3f faceNormal(Vec3f p0, Vec3f p1, Vec3f p2) {
    const Vec3f n = cross(p1 - p0, p2 - p0);
    const float len = length(n);
    if (len == 0) return upward;
    return n / len;
}

// A box `thickness` wide and deep and `height` high about the origin, its height along its own y
// axis, turned by `rotation` and moved to `center`, appended as 8 corners and 12 triangles.
void appendBox(Mesh& mesh, Vec3f center, float height, const Quatf& rotation) {
    // Taken before the corners are added, so that the face table's 0 to 7 can be shifted to this
    // box's place in the shared mesh.
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    const float hx = wireframeThickness / 2, hy = height / 2, hz = wireframeThickness / 2;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner number choose the sign of x, y and z: corner 5 (binary
        // 101) is (+hx, −hy, +hz). The face table relies on this numbering.
        const Vec3f local{(corner & 1) ? hx : -hx, (corner & 2) ? hy : -hy, (corner & 4) ? hz : -hz};
        mesh.vertices.push_back(center + act(rotation, local));
        mesh.normals.push_back(act(rotation, normalize(local)));
    }
    // Two triangles per face, wound outwards.
    static constexpr std::uint32_t faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                                   {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                                   {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& face : faces) {
        for (const std::uint32_t corner : face) mesh.indices.push_back(base + corner);
    }
}

}  // namespace

std::string_view rawValueOf(SurfaceType type) {
    switch (type) {
        case SurfaceType::plane:
            return "Plane";
        case SurfaceType::hemisphere:
            return "Hemisphere";
        case SurfaceType::ruled:
            return "Ruled";
    }
    return "Plane";
}

std::optional<SurfaceType> surfaceTypeFromRawValue(std::string_view text) {
    for (const SurfaceType type : allSurfaceTypes) {
        if (rawValueOf(type) == text) return type;
    }
    return std::nullopt;
}

NURBSSurface DemonstrationSurfaceMakers::makeRuledTube() {
    // Degree 1 with 5 control points needs 5 + 1 + 1 = 7 knots. The first point is repeated as the
    // last to close each square, and both curves share weights and knots, so equal parameters fall
    // on matching corners: 0.25 is (−2, 2, 0) below and (−1.5, 1.5, 3) above.
    const std::vector<double> weights(5, 1.0);
    const std::vector<double> knots{0, 0, 0.25, 0.5, 0.75, 1, 1};
    const NURBSCurve bottom(1, {{2, 2, 0}, {-2, 2, 0}, {-2, -2, 0}, {2, -2, 0}, {2, 2, 0}}, weights, knots,
                            ruledCurveTolerance);
    const NURBSCurve top(1, {{1.5, 1.5, 3}, {-1.5, 1.5, 3}, {-1.5, -1.5, 3}, {1.5, -1.5, 3}, {1.5, 1.5, 3}},
                         weights, knots, ruledCurveTolerance);
    return NURBSSurface::ruled(bottom, top);
}

std::optional<NURBSSurface> NURBSSurfaceController::currentSurface(SurfaceType type,
                                                                   const DemonstrationSurfaceMakers& makers) {
    // An empty maker also ends here, because calling an empty std::function throws
    // std::bad_function_call. Anything thrown that does not derive from std::exception passes
    // through to the caller.
    try {
        switch (type) {
            case SurfaceType::plane:
                return makers.plane();
            case SurfaceType::hemisphere:
                return makers.hemisphere();
            case SurfaceType::ruled:
                return makers.ruled();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

SampleCounts NURBSSurfaceController::sampleCounts(SurfaceType type) {
    return {type == SurfaceType::plane ? 20 : 30, type == SurfaceType::hemisphere ? 30 : 20};
}

std::string NURBSSurfaceController::previewIdentity(SurfaceType type) {
    const SampleCounts counts = sampleCounts(type);
    return std::string(rawValueOf(type)) + "-" + std::to_string(counts.u) + "-" + std::to_string(counts.v);
}

std::string NURBSSurfaceController::failureText(SurfaceType type) {
    std::string name(rawValueOf(type));
    // Shifts only A to Z, so the result does not depend on the locale.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
    return "Failed to create " + name + " surface";
}

std::vector<Vec3d> surfaceSampleGrid(const NURBSSurface& surface, std::int64_t uCount, std::int64_t vCount) {
    uCount = atLeastTwo(uCount);
    vCount = atLeastTwo(vCount);
    // Dividing the limit avoids overflow in uCount · vCount, and the test comes before any memory
    // is reserved. With vCount 65,536, a uCount of 65,536 passes and 65,537 throws.
    if (uCount > maximumSampleCount / vCount) throw MeshError(MeshError::IndexRangeExceeded{});
    std::vector<Vec3d> grid;
    grid.reserve(static_cast<std::size_t>(uCount * vCount));
    for (const std::vector<Vec3d>& row : surface.evenlySpacedPoints(uCount, vCount)) {
        grid.insert(grid.end(), row.begin(), row.end());
    }
    return grid;
}

SurfaceBounds calculateSurfaceBounds(std::span<const Vec3d> grid) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The infinities give way to the first sample. The running value stands first in min and max,
    // so a NaN coordinate compares false and is passed over. An empty grid yields a NaN centre and
    // a size of −infinity, which fitOf turns into scale 1 at position 0.
    Vec3d low{infinity, infinity, infinity}, high{-infinity, -infinity, -infinity};
    for (const Vec3d& p : grid) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    return {(low + high) / 2.0, high - low};
}

SurfaceFit fitOf(const SurfaceBounds& bounds) {
    const double extent = std::max({bounds.size.x, bounds.size.y, bounds.size.z});
    SurfaceFit fit;
    // For size (4, 4, 3) and centre (0, 0, 1.5) the scale is 2 / 4 = 0.5 and the position (0, 0,
    // −0.75). The centre is multiplied by the scale because the position applies to vertices that
    // are already scaled.
    if (extent > 0 && std::isfinite(extent)) fit.scale = static_cast<float>(2.0 / extent);
    const Vec3f center = toFloat(bounds.center);
    if (std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z))
        fit.position = -center * fit.scale;
    return fit;
}

bool isLinearInV(const NURBSSurface& surface) {
    return surface.degreeV() == 1 && surface.controlPoints().size() == 2;
}

Mesh surfaceMesh(const NURBSSurface& surface, std::span<const Vec3d> grid, std::int64_t uCount,
                 std::int64_t vCount) {
    uCount = atLeastTwo(uCount);
    vCount = atLeastTwo(vCount);
    // Quotient and remainder together prove grid.size() = uCount · vCount without a product that
    // could overflow. The indices below depend on it.
    if (static_cast<std::int64_t>(grid.size()) / vCount != uCount ||
        grid.size() % static_cast<std::size_t>(vCount) != 0) {
        throw std::invalid_argument("surfaceMesh: the grid does not hold uCount × vCount samples");
    }
    Mesh mesh;
    mesh.vertices.reserve(grid.size());
    for (const Vec3d& p : grid) mesh.vertices.push_back(toFloat(p));
    const bool linearInV = isLinearInV(surface);
    const auto columns = static_cast<std::uint32_t>(vCount);
    std::vector<Vec3f> sums(grid.size(), Vec3f{0, 0, 0});
    mesh.indices.reserve(static_cast<std::size_t>((uCount - 1) * (vCount - 1) * 6));
    for (std::uint32_t i = 0; i + 1 < static_cast<std::uint32_t>(uCount); ++i) {
        for (std::uint32_t j = 0; j + 1 < columns; ++j) {
            // With vCount 20, cell (1, 2) has a = 22, b = 23, c = 42 and d = 43; the linear
            // winding gives (22, 42, 23) and (23, 42, 43).
            const std::uint32_t a = i * columns + j, b = a + 1, c = a + columns, d = c + 1;
            const std::array<std::uint32_t, 6> triangles =
                linearInV ? std::array<std::uint32_t, 6>{a, c, b, b, c, d}
                          : std::array<std::uint32_t, 6>{a, b, c, b, d, c};
            mesh.indices.insert(mesh.indices.end(), triangles.begin(), triangles.end());
            const auto& v = mesh.vertices;
            const Vec3f f1 = faceNormal(v[triangles[0]], v[triangles[1]], v[triangles[2]]);
            const Vec3f f2 = faceNormal(v[triangles[3]], v[triangles[4]], v[triangles[5]]);
            // In both windings b and c are the ends of the shared diagonal, so they take both face
            // normals. These have unit length, so a large face weighs no more than a small one.
            // The sums are normalised only after every cell has added its share.
            sums[a] += f1;
            sums[b] += f1 + f2;
            sums[c] += f1 + f2;
            sums[d] += f2;
        }
    }
    mesh.normals.reserve(sums.size());
    for (const Vec3f& sum : sums) {
        const float len = length(sum);
        // Opposed faces can cancel to almost nothing, and dividing by that would give a
        // meaningless direction. A NaN length fails the comparison too and ends up as +z.
        mesh.normals.push_back(len > shortestNormalSum ? sum / len : upward);
    }
    return mesh;
}

std::vector<std::array<std::uint32_t, 2>> wireframeSegments(std::int64_t uCount, std::int64_t vCount) {
    const auto rows = static_cast<std::uint32_t>(atLeastTwo(uCount));
    const auto columns = static_cast<std::uint32_t>(atLeastTwo(vCount));
    std::vector<std::array<std::uint32_t, 2>> segments;
    // For 2 rows and 3 columns this is 2 · 2 + 3 · 1 = 7 segments: (0, 1), (1, 2), (3, 4), (4, 5),
    // then (0, 3), (1, 4), (2, 5).
    segments.reserve(std::size_t{rows} * (columns - 1) + std::size_t{columns} * (rows - 1));
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t j = 0; j + 1 < columns; ++j)
            segments.push_back({i * columns + j, i * columns + j + 1});
    }
    for (std::uint32_t j = 0; j < columns; ++j) {
        for (std::uint32_t i = 1; i < rows; ++i) segments.push_back({(i - 1) * columns + j, i * columns + j});
    }
    return segments;
}

Mesh wireframeMesh(std::span<const Vec3d> grid, const SurfaceBounds& bounds, const SurfaceFit& fit,
                   std::int64_t uCount, std::int64_t vCount) {
    const Vec3f center = toFloat(bounds.center);
    std::vector<Vec3f> fitted;
    fitted.reserve(grid.size());
    // Fitting before the boxes are made keeps their thickness the same whatever the surface's
    // size.
    for (const Vec3d& p : grid) fitted.push_back((toFloat(p) - center) * fit.scale);
    Mesh mesh;
    for (const auto& [from, to] : wireframeSegments(uCount, vCount)) {
        // The segments follow from the counts alone, so a grid with fewer samples than they
        // promise loses lines instead of being read past its end.
        if (from >= fitted.size() || to >= fitted.size()) continue;
        const Vec3f a = fitted[from], b = fitted[to];
        const float len = length(b - a);
        // Written as a negation so that a NaN length is left out as well.
        if (!(len > shortestWireframeSegment)) continue;
        const Vec3f direction = (b - a) / len;
        // The turn that takes the box's own y axis onto the segment: acos(dy) about (dz, 0, −dx).
        Quatf rotation;
        // This is y × direction, whose length is the sine of the angle between them. For direction
        // (1, 0, 0) the axis is (0, 0, −1) and the angle acos(0) = 90°. Near ±y the axis is too
        // short to normalise, and the default rotation serves both ways because the box is
        // symmetric.
        const Vec3f axis{direction.z, 0, -direction.x};
        if (length(axis) > shortestWireframeSegment) {
            // Rounding can push the component slightly past 1, where acos returns NaN.
            const float dy = std::max(std::min(direction.y, 1.0F), -1.0F);
            rotation = quaternionAxisAngle(normalize(axis), std::acos(dy));
        }
        appendBox(mesh, (a + b) / 2.0F, len, rotation);
    }
    return mesh;
}

std::int64_t surfaceSignature(const NURBSSurface& surface, std::int64_t uCount, std::int64_t vCount) {
    const auto& net = surface.controlPoints();
    const auto rows = static_cast<std::int64_t>(net.size());
    const auto firstRow = net.empty() ? std::int64_t{0} : static_cast<std::int64_t>(net.front().size());
    // Only the net's sizes and the counts enter. A 2 × 2 net sampled 20 × 20 gives 2000 + 2 + 2000
    // + 20 = 4022.
    return rows * 1000 + firstRow + uCount * 100 + vCount;
}

void SurfaceOrbit::panBegan(double x, double y) {
    lastPanLocation_ = {x, y};
}

void SurfaceOrbit::panChanged(double x, double y) {
    if (!lastPanLocation_) return;
    const double dx = x - (*lastPanLocation_)[0], dy = y - (*lastPanLocation_)[1];
    const Quatf qY = quaternionAxisAngle({0, 1, 0}, static_cast<float>(dx * radiansPerPoint));
    const Quatf qX = quaternionAxisAngle({1, 0, 0}, static_cast<float>(dy * radiansPerPoint));
    // Multiplying on the left turns about the world's y axis, on the right about the camera's own
    // x axis; swapping the sides changes how a drag feels once the camera is tilted. A drag of 50
    // points is 0.5 radians.
    cameraRotation_ = qY * cameraRotation_ * qX;
    lastPanLocation_ = {x, y};
}

void SurfaceOrbit::magnificationChanged(double magnification) {
    // From distance 5, a step from magnification 1 to 1.5 gives 5 · (1 − 0.5 · 0.5) = 3.75. The
    // clamped distance is what is stored, so pinching on at a limit builds up no excess to undo.
    const auto scaled = static_cast<float>(static_cast<double>(cameraDistance_) *
                                           (1 - (magnification - lastMagnification_) * zoomFactor));
    cameraDistance_ = std::max(std::min(scaled, maximumDistance), minimumDistance);
    lastMagnification_ = magnification;
}

Vec3f SurfaceOrbit::cameraPosition() const {
    return act(cameraRotation_, {0, 0, 1}) * cameraDistance_;
}

Mat4f SurfaceOrbit::viewMatrix() const {
    const Vec3f eye = cameraPosition();
    Vec3f up{0, 1, 0};
    // The cross product grows with the eye's distance, so the threshold is scaled by it and
    // depends on the angle alone. The rotated y axis is at right angles to the eye direction, so
    // it always works as a replacement.
    if (length(cross(up, eye)) <= 1e-6F * length(eye)) up = act(cameraRotation_, {0, 1, 0});
    return matrix_look_at_right_hand(eye, {0, 0, 0}, up);
}

Mat4f SurfaceOrbit::projectionMatrix(float aspectRatio) {
    Mat4f projection = matrix_perspective_right_hand(fieldOfViewRadians, aspectRatio, 0.01F, 1000);
    projection.columns[1].y = -projection.columns[1].y;
    return projection;
}

}  // namespace zintrel
