// What the NURBS surface test window shows, without Qt: the three demonstration surfaces of the
// kernel (a 4 × 4 plane, a hemisphere of radius 1.5 and a ruled tube between squares of side 4 at
// z = 0 and side 3 at z = 3) with their sample counts, and everything the preview computes from a
// surface before it reaches the renderer: the sampled mesh with its winding rule and normals, the
// bounds and the fit that centres the surface on the origin with its largest extent 2 units long,
// the wireframe of the sample grid as thin boxes, the signature that decides when to rebuild, and
// the orbit camera that pointer drags turn and pinches bring nearer (SurfaceOrbit).
//
// Grids: `evenlySpacedPoints(uCount, vCount)` of the surface, flattened row by row, so sample
// (i, j) (i along u) is vertex k = i · vCount + j. Sample counts below 2 count as 2.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel {

enum class SurfaceType : std::uint8_t { plane, hemisphere, ruled };

// In picker order.
inline constexpr std::array<SurfaceType, 3> allSurfaceTypes{SurfaceType::plane, SurfaceType::hemisphere,
                                                            SurfaceType::ruled};
// "Plane", "Hemisphere", "Ruled".
std::string_view rawValueOf(SurfaceType type);
// Exactly one of the three raw values, else none.
std::optional<SurfaceType> surfaceTypeFromRawValue(std::string_view text);

struct SampleCounts {
    std::int64_t u;
    std::int64_t v;
    bool operator==(const SampleCounts&) const = default;
};

// The kernel's makers of the three surfaces; a test swaps one for a maker that throws.
struct DemonstrationSurfaceMakers {
    std::function<NURBSSurface()> plane = [] { return NURBSSurface::plane(4, 4); };
    std::function<NURBSSurface()> hemisphere = [] { return NURBSSurface::hemisphere(1.5); };
    // Between the two squares of the ruled tube, degree 1, tolerance 1e-9.
    std::function<NURBSSurface()> ruled = makeRuledTube;

    static NURBSSurface makeRuledTube();
};

class NURBSSurfaceController {
public:
    static constexpr SurfaceType initialSurfaceType = SurfaceType::hemisphere;

    // The surface of the choice; none when its maker throws (the error is dropped).
    static std::optional<NURBSSurface> currentSurface(SurfaceType type,
                                                      const DemonstrationSurfaceMakers& makers = {});
    // u: 20 for the plane, 30 otherwise; v: 30 for the hemisphere, 20 otherwise.
    static SampleCounts sampleCounts(SurfaceType type);
    // Raw value, "-", u count, "-", v count: "Hemisphere-30-30". A new identity is a new preview
    // with a fresh camera.
    static std::string previewIdentity(SurfaceType type);
    // "Failed to create " + the raw value in lower case + " surface".
    static std::string failureText(SurfaceType type);
};

// ---- The preview's geometry -----------------------------------------------------------------------

// The sample grid, flattened; counts below 2 count as 2. Throws MeshError indexRangeExceeded when
// the grid has more than 4,294,967,296 samples (32-bit indices could not reach them all).
std::vector<Vec3d> surfaceSampleGrid(const NURBSSurface& surface, std::int64_t uCount, std::int64_t vCount);

struct SurfaceBounds {
    Vec3d center;  // (min + max) / 2 per coordinate
    Vec3d size;    // max − min per coordinate
};
SurfaceBounds calculateSurfaceBounds(std::span<const Vec3d> grid);

// Where the mesh entity sits: scale s = 2 / max(size) and position −center · s, in floats. A
// surface without extent (or with a non-finite one) keeps scale 1.
struct SurfaceFit {
    float scale = 1;
    Vec3f position{0, 0, 0};
};
SurfaceFit fitOf(const SurfaceBounds& bounds);

// Linear in v with two control rows: degree 1 in v and exactly two rows in the net (the plane and
// the ruled tube, not the hemisphere). Such surfaces take the other winding, so that the plane's
// faces point to +z, towards the initial camera.
bool isLinearInV(const NURBSSurface& surface);

// The sampled mesh: the grid in floats; two triangles per cell (row i < uCount − 1, column
// j < vCount − 1; a = i · vCount + j, b = a + 1, c = a + vCount, d = c + 1): (a, c, b) and
// (b, c, d) when linear in v, else (a, b, c) and (b, d, c); vertex normals summed from the cells'
// face normals (F1 to a, F1 + F2 to b and c, F2 to d) and normalised, (0, 0, 1) where the sum is
// shorter than 1e-4 or a face has no area. `grid` is surfaceSampleGrid of the same counts.
Mesh surfaceMesh(const NURBSSurface& surface, std::span<const Vec3d> grid, std::int64_t uCount,
                 std::int64_t vCount);

// The grid's lines as vertex pairs: first along every row (i, j) → (i, j + 1), then along every
// column (i − 1, j) → (i, j); uCount · (vCount − 1) + vCount · (uCount − 1) of them.
std::vector<std::array<std::uint32_t, 2>> wireframeSegments(std::int64_t uCount, std::int64_t vCount);

// The wireframe as one mesh: each segment of the fitted grid ((p − center) · scale) longer than
// 0.001 becomes a box 0.002 wide and deep along it; shorter ones are left out.
Mesh wireframeMesh(std::span<const Vec3d> grid, const SurfaceBounds& bounds, const SurfaceFit& fit,
                   std::int64_t uCount, std::int64_t vCount);

// Control rows × 1000 + points in the first row + uCount × 100 + vCount: the preview rebuilds when
// it or a count changes.
std::int64_t surfaceSignature(const NURBSSurface& surface, std::int64_t uCount, std::int64_t vCount);

// ---- The orbit camera -----------------------------------------------------------------------------

// The camera sits at cameraDistance × (cameraRotation applied to (0, 0, 1)) and looks at the
// origin with y up. A drag with the primary button turns it: each step of (dx, dy) points makes the
// rotation qY · rotation · qX, with qY dx · 0.01 radians about y and qX dy · 0.01 radians about x.
// A pinch step from magnification m0 to m scales the distance by 1 − (m − m0) · 0.5 and keeps it
// within 1 to 20. Main thread only.
class SurfaceOrbit {
public:
    static constexpr float initialDistance = 5;
    static constexpr float minimumDistance = 1;
    static constexpr float maximumDistance = 20;
    static constexpr double radiansPerPoint = 0.01;
    static constexpr double zoomFactor = 0.5;
    // The platform's default camera: 60° vertical field of view.
    static constexpr float fieldOfViewRadians = renderPi / 3;

    // The pan gesture: began remembers the pointer; changed turns the camera by the movement since
    // the remembered position (nothing without one) and remembers the new one; ended forgets it.
    void panBegan(double x, double y);
    void panChanged(double x, double y);
    void panEnded() { lastPanLocation_.reset(); }

    // The pinch gesture, by the recogniser's current magnification.
    void magnificationBegan(double magnification) { lastMagnification_ = magnification; }
    void magnificationChanged(double magnification);
    void magnificationEnded() { lastMagnification_ = 1; }

    Vec3f cameraPosition() const;
    // Looking at the origin with y up; straight above or below it, where y up is undefined, the
    // rotation's own up is used.
    Mat4f viewMatrix() const;
    // Near 0.01, far 1000, y negated for Vulkan.
    static Mat4f projectionMatrix(float aspectRatio);

    float cameraDistance() const { return cameraDistance_; }
    const Quatf& cameraRotation() const { return cameraRotation_; }
    bool isPanning() const { return lastPanLocation_.has_value(); }
    double lastMagnification() const { return lastMagnification_; }

private:
    float cameraDistance_ = initialDistance;
    Quatf cameraRotation_;
    std::optional<std::array<double, 2>> lastPanLocation_;
    double lastMagnification_ = 1;
};

}  // namespace zintrel
