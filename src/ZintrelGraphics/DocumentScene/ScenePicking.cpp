/*
 * Answers what lies under a pointer and builds the mesh that marks a face. screenToWorldRay
 * inverts the camera's two matrices to turn a pointer position into a world ray.
 * rayMeshIntersection then runs such a ray through rayTriangleIntersection for the triangles of a
 * mesh and keeps the smallest parameter. Separately, buildFaceOverlayMesh tessellates one face
 * again and lifts it along its normals. Matrices are handled in single precision, intersections in
 * double.
 */
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Tessellation/DisplayPassOptions.hpp"
#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"

namespace zintrel {

namespace {

Vec3d widen(Vec3f v) { return {v.x, v.y, v.z}; }

bool isFinite(Vec3d v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// p taken through the matrix and divided by its w.
Vec3f project(const Mat4f& m, Vec4f p) {
    // The divide undoes the perspective when m is an inverse projection. A w of zero gives
    // non-finite coordinates, which are passed on unchecked.
    const Vec4f q = m * p;
    return {q.x / q.w, q.y / q.w, q.z / q.w};
}

// The overlay's triangulation: the settings of the view's standard pass, so that the face's edges
// are sampled where the shown mesh samples them and the overlay's rim lies on the drawn rim (coarser
// settings leave slivers of the face untinted along every curved edge). One vertex batch: a lone
// face is too small to be worth handing to the worker pool, whose threads may be busy refreshing.
const Triangulation::Options& overlayOptions() {
    // Built once, on the first call, and shared by later overlays; the initialisation of a local
    // static is thread-safe. Options is filled through its constructor, so the values to keep are
    // copied one by one from the standard pass.
    static const Triangulation::Options options = [] {
        const Triangulation::Options shown = displayPassOptions(TriangulationQuality::standard, false);
        return Triangulation::Options(shown.maxError(), shown.maxDepth(), shown.minEdgeLength(), shown.maxAspectRatio(),
                                      false, shown.debugUVSize(), shown.debugUVFacesPerRow(), 1);
    }();
    return options;
}

}  // namespace

Mat4f invertMatrix(const Mat4f& matrix) {
    // Entries row by row, a[row * 4 + column].
    float a[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[r * 4 + c] = matrix(r, c);
    }
    // The adjugate, in the same row-by-row layout as a: each entry is the signed 3x3 minor of the
    // transposed position. For example inv[1], row 0 column 1, leaves out row 1 and column 0 of
    // the matrix.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along the matrix's first row, which pairs with the first column of the adjugate:
    // entries 0, 4, 8 and 12. It reuses the cofactors above, and there is no test for zero.
    const float determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    const float scale = 1.0F / determinant;
    return Mat4f::fromRows({inv[0] * scale, inv[1] * scale, inv[2] * scale, inv[3] * scale},
                           {inv[4] * scale, inv[5] * scale, inv[6] * scale, inv[7] * scale},
                           {inv[8] * scale, inv[9] * scale, inv[10] * scale, inv[11] * scale},
                           {inv[12] * scale, inv[13] * scale, inv[14] * scale, inv[15] * scale});
}

HitTesting::Ray screenToWorldRay(const OrbitCamera& camera, float viewWidth, float viewHeight, float x, float y) {
    // Maps pixels to -1..1: in an 800 x 600 view, (200, 150) becomes (-0.5, -0.5). The y axis is
    // not negated here because the camera's projection already flips it for Vulkan. Both view
    // sizes must be non-zero.
    const float ndcX = 2.0F * x / viewWidth - 1.0F;
    const float ndcY = 2.0F * y / viewHeight - 1.0F;
    const Mat4f inverseProjection = invertMatrix(camera.getProjectionMatrix());
    const Mat4f inverseView = invertMatrix(camera.getViewMatrix());
    // Depths 0 and 1 are Vulkan's near and far planes. The points go to eye space first and are
    // divided by w there, so the inverse view receives ordinary points with w = 1.
    const Vec3f nearEye = project(inverseProjection, {ndcX, ndcY, 0, 1});
    const Vec3f farEye = project(inverseProjection, {ndcX, ndcY, 1, 1});
    const Vec3d nearWorld = widen(project(inverseView, {nearEye.x, nearEye.y, nearEye.z, 1}));
    const Vec3d farWorld = widen(project(inverseView, {farEye.x, farEye.y, farEye.z, 1}));
    return HitTesting::Ray(nearWorld, farWorld - nearWorld);
}

std::optional<double> rayTriangleIntersection(const HitTesting::Ray& ray, Vec3d v0, Vec3d v1, Vec3d v2) {
    constexpr double epsilon = 1e-10;
    const Vec3d e1 = v1 - v0, e2 = v2 - v0;
    const Vec3d h = cross(ray.direction, e2);
    // The determinant of the system for u, v and t. Its sign tells which side the ray comes from,
    // and taking the absolute value below lets both sides count.
    const double a = dot(e1, h);
    // Written as a negated comparison so that a NaN determinant is refused along with a near-zero
    // one.
    if (!(std::abs(a) > epsilon)) return std::nullopt;
    const double f = 1.0 / a;
    const Vec3d s = ray.origin - v0;
    // u and v are the hit's weights along e1 and e2. For the triangle (0,0,0), (1,0,0), (0,1,0)
    // and a ray from (0.25, 0.25, 1) along (0, 0, -1), the determinant is 1, u and v are 0.25 and
    // t is 1. Hits exactly on an edge or corner count.
    const double u = f * dot(s, h);
    if (u < 0.0 || u > 1.0) return std::nullopt;
    const Vec3d q = cross(s, e1);
    const double v = f * dot(ray.direction, q);
    if (v < 0.0 || u + v > 1.0) return std::nullopt;
    const double t = f * dot(e2, q);
    if (t > epsilon) return t;
    return std::nullopt;
}

// Tests the triangles one after another, so the cost grows with the mesh. The vertices are used as
// stored: the ray must be given in the mesh's own space, and the result is a parameter along that
// ray.
std::optional<double> rayMeshIntersection(const HitTesting::Ray& ray, const Mesh& mesh) {
    double best = std::numeric_limits<double>::infinity();
    const std::vector<uint32_t>& indices = mesh.indices;
    const std::vector<Vec3f>& vertices = mesh.vertices;
    // Comparing i + 2 with the size, rather than i with the size minus 2, keeps the unsigned
    // arithmetic from wrapping on an empty index list.
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        const std::optional<double> t = rayTriangleIntersection(ray, widen(vertices[a]), widen(vertices[b]), widen(vertices[c]));
        if (t && *t > 0 && *t < best) best = *t;
    }
    // Infinity still standing means no triangle was hit, which includes an empty mesh.
    if (!std::isfinite(best)) return std::nullopt;
    return best;
}

std::optional<Mesh> buildFaceOverlayMesh(const Face& face, const BRepDataProvider& snapshot, double normalOffset) {
    const Triangulation::Options& options = overlayOptions();
    std::optional<Triangulation::FaceTriangulationResult> triangulated;
    try {
        // The boundary is sampled first because the triangulation takes the edge and seam samples
        // as input. Both calls must use the same options to stay consistent with the drawn
        // outline.
        const Triangulation::FaceDiscretization samples = Triangulation::discretizeFace(snapshot, face.id, options);
        triangulated = Triangulation::triangulateFaceToResult(face.id, 0, snapshot, options, samples.edges,
                                                              samples.seams, CancellationToken());
    } catch (const DocumentError&) {
        return std::nullopt;
    } catch (const PolygonTriangulation::Error&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
    if (triangulated->indices.empty()) return std::nullopt;
    Triangulation::TriangulationContext lifted;
    // Every vertex is added once and in order, because the triangle indices are taken over
    // unchanged below; skipping one would shift the rest. A single non-finite vertex or normal
    // therefore gives up the whole overlay.
    for (std::size_t i = 0; i < triangulated->vertices.size(); ++i) {
        const Vec3d n = triangulated->normals[i];
        const Vec3d p = triangulated->vertices[i] + n * normalOffset;
        if (!isFinite(p) || !isFinite(n)) return std::nullopt;
        lifted.addVertex(p, n);
    }
    lifted.indices = std::move(triangulated->indices);
    return lifted.toMesh();
}

}  // namespace zintrel
