// Checks of tessellated solids as a reader of the exported file would make them (the mesh checks of
// Support/MeshChecks.hpp, the deviation from the exact surfaces of Support/MeshDeviation.hpp, and
// admesh's report on the STL file). Also the parts of the tests: the primitives and plates with
// holes, extruded or revolved from sketches on the XY and XZ planes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Support/MeshChecks.hpp"
#include "ZintrelCore/Support/MeshDeviation.hpp"
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::tessellationtest {

using meshcheck::enclosedVolume;
using meshcheck::manifoldProblems;
using meshcheck::weldedIds;
using meshcheck::widened;
using meshcheck::AnalyticSurface;
using meshcheck::cone;
using meshcheck::cylinder;
using meshcheck::meshDeviation;
using meshcheck::plane;
using meshcheck::sphere;
using meshcheck::torus;

inline double diagonal(const Mesh& mesh) {
    Vec3d lo(1e300), hi(-1e300);
    for (const Vec3f& v : mesh.vertices) {
        lo = {std::min(lo.x, double(v.x)), std::min(lo.y, double(v.y)), std::min(lo.z, double(v.z))};
        hi = {std::max(hi.x, double(v.x)), std::max(hi.y, double(v.y)), std::max(hi.z, double(v.z))};
    }
    return length(hi - lo);
}

// The plane a face's surface lies in, read from points of its NURBS surface (a drafted extrusion of
// a straight edge is flat, though its hint names no plane); nullopt when it bends away from the
// plane through its middle by more than rounding.
inline std::optional<AnalyticSurface> flatSurface(const NURBSSurface& surface) {
    const ClosedRange u = surface.parameterRangeU(), v = surface.parameterRangeV();
    const NURBSSurface::PointAndNormal middle = surface.pointAndNormal((u.lower + u.upper) / 2, (v.lower + v.upper) / 2);
    const AnalyticSurface flat = plane(middle.point, middle.normal);
    double size = 1;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) {
            const Vec3d p = surface.pointAndNormal(u.lower + (u.upper - u.lower) * i / 8,
                                                   v.lower + (v.upper - v.lower) * j / 8)
                                .point;
            size = std::max({size, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
            if (flat.distance(p) > 1e-9 * size) return std::nullopt;
        }
    return flat;
}

// The exact surfaces a solid's faces lie on: the plane, cylinder, cone, sphere or torus its analytic
// hint amounts to, or the plane of a flat face whose hint names none. A face with neither (a hole's
// wall of a revolve: its profile's hints are not kept) is left out, so a test names its surface.
inline std::vector<AnalyticSurface> exactSurfaces(const BRepSnapshot& snapshot) {
    std::vector<AnalyticSurface> surfaces;
    for (const auto& entry : snapshot.faces()) {
        const Surface* record = snapshot.surfaces().find(entry.value.surface);
        if (record == nullptr) continue;
        const AnalyticSurfaceKind kind = classifySurface(record->geometryHint);
        if (const auto* p = std::get_if<AnalyticSurfaceKind::Plane>(&kind.value())) {
            surfaces.push_back(plane(p->origin, p->normal));
        } else if (const auto* c = std::get_if<AnalyticSurfaceKind::Cylinder>(&kind.value())) {
            surfaces.push_back(cylinder(c->axisOrigin, c->axisDirection, c->radius));
        } else if (const auto* k = std::get_if<AnalyticSurfaceKind::Cone>(&kind.value())) {
            surfaces.push_back(cone(k->apex, k->axisDirection, k->halfAngle.radians()));
        } else if (const auto* s = std::get_if<AnalyticSurfaceKind::Sphere>(&kind.value())) {
            surfaces.push_back(sphere(s->center, s->radius));
        } else if (const auto* t = std::get_if<AnalyticSurfaceKind::Torus>(&kind.value())) {
            surfaces.push_back(torus(t->center, t->axisDirection, t->majorRadius, t->minorRadius));
        } else if (const std::optional<AnalyticSurface> flat = flatSurface(record->geometry)) {
            surfaces.push_back(*flat);
        }
    }
    return surfaces;
}

// The pieces of a solid: its faces grouped by the vertices their edges share (a full turn's faces
// meet along circles their loops leave out, at the vertices of their seams; a cut through a body
// can leave pieces apart). A mesh of the solid holds as many connected parts.
inline std::size_t solidPieces(const BRepSnapshot& snapshot) {
    std::unordered_map<std::string, std::size_t> faceIndex;
    for (const auto& entry : snapshot.faces()) faceIndex.emplace(entry.key().description(), faceIndex.size());
    std::vector<std::size_t> parent(faceIndex.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::unordered_map<std::string, std::size_t> faceAtVertex;
    for (const auto& coedge : snapshot.coedges()) {
        const Loop* loop = snapshot.loops().find(coedge.value.loop);
        const Edge* edge = snapshot.edges().find(coedge.value.edge);
        if (loop == nullptr || edge == nullptr) continue;
        const auto face = faceIndex.find(loop->face.description());
        if (face == faceIndex.end()) continue;
        for (const VertexID& vertex : {edge->startVertex, edge->endVertex}) {
            const auto [other, isNew] = faceAtVertex.try_emplace(vertex.description(), face->second);
            if (!isNew) parent[root(face->second)] = root(other->second);
        }
    }
    std::size_t pieces = 0;
    for (std::size_t i = 0; i < parent.size(); ++i)
        if (root(i) == i) ++pieces;
    return pieces;
}

// Runs admesh on the file with its default checks and returns its report.
inline std::string admeshReport(const std::filesystem::path& stl) {
    const std::string command = "admesh '" + stl.string() + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string report;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) report += buffer.data();
    return report;
}

// The first number after the label in admesh's report (the "Original" column where there are two);
// -1 when the label is missing.
inline double admeshValue(const std::string& report, const std::string& label) {
    const auto at = report.find(label);
    if (at == std::string::npos) return -1;
    const auto colon = report.find(':', at);
    return std::strtod(report.c_str() + colon + 1, nullptr);
}

// A temporary folder removed with its contents.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zintrel-tessellation-XXXXXX").string();
        // mkdtemp answers null when it cannot make the folder (a full disk, say): fail the test
        // by its cause rather than make a path of a null pointer.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The store's solid meshed at the default quality closes and exports to an STL file in which admesh
// finds every facet connected, nothing to mend or turn over, and the solid's pieces. Where the solid
// touches itself along a line (a hole tangent to a side, two holes tangent to each other) four
// faces meet there, so the mesh's edges along it are used twice either way (and no edge more, nor
// one way more than the other), and admesh, which pairs each facet edge with one other, pairs the
// four facets at the line as their order in the file has it. Which facets it then calls backwards
// and turns over, and whether a corner cut off along such a line counts as a part of its own, follow
// the faces' random identifiers (none, or 12 to 48 backwards edges; one part or two), so those
// counts are not checked there; every other count is zero whatever the order.
inline void expectMeshExportsClean(const BRepDocument& store, const std::string& name, int parts, bool touching) {
    const TempFolder folder;
    const Mesh mesh = Triangulation::triangulate(store, Triangulation::Options::defaultOptions());
    for (const std::string& problem : manifoldProblems(mesh, 0, touching ? 2 : 1)) ADD_FAILURE() << problem;
    const auto stl = folder / (name + ".stl");
    STLExporter::exportBinary(mesh, stl);
    const std::string report = admeshReport(stl);
    ASSERT_NE(report.find("Results produced by ADMesh"), std::string::npos) << "admesh did not run:\n" << report;
    for (const char* label : {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed",
                              "Facets added", "Backwards edges", "Facets reversed"}) {
        if (touching && (std::string(label) == "Backwards edges" || std::string(label) == "Facets reversed")) continue;
        EXPECT_EQ(admeshValue(report, label), 0) << label << "\n" << report;
    }
    if (!touching) {
        EXPECT_EQ(admeshValue(report, "Number of parts"), parts) << report;
    }
}

// Triangles whose own outward normal (the mesh winds them clockwise seen from outside) points
// against the normals of their corners: folded over. Slivers whose normal single-precision corners
// no longer fix are not counted.
inline std::size_t foldedTriangles(const Mesh& mesh) {
    std::size_t folded = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3d a = widened(mesh.vertices[mesh.indices[t]]), b = widened(mesh.vertices[mesh.indices[t + 1]]),
                    c = widened(mesh.vertices[mesh.indices[t + 2]]);
        const Vec3d outward = cross(c - a, b - a);
        const double longest = std::max({length(b - a), length(c - b), length(a - c)});
        double size = 0;
        for (const Vec3d& q : {a, b, c}) size = std::max({size, std::abs(q.x), std::abs(q.y), std::abs(q.z)});
        if (!(length(outward) > 1e-5 * size * longest)) continue;
        Vec3d n{0, 0, 0};
        for (int k = 0; k < 3; ++k) n = n + widened(mesh.normals[mesh.indices[t + k]]);
        if (dot(outward, n) <= 0) ++folded;
    }
    return folded;
}

// The genus of a closed mesh of one piece, welded by exact coordinates: (2 − V + E − F) / 2 over its
// triangles of three distinct points.
inline double meshGenus(const Mesh& mesh) {
    const std::vector<int64_t> id = weldedIds(mesh, 0);
    std::set<int64_t> vertices;
    std::set<std::pair<int64_t, int64_t>> edges;
    std::size_t faces = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::array<int64_t, 3> c{id[mesh.indices[t]], id[mesh.indices[t + 1]], id[mesh.indices[t + 2]]};
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) continue;
        ++faces;
        for (int k = 0; k < 3; ++k) {
            vertices.insert(c[static_cast<std::size_t>(k)]);
            edges.insert({std::min(c[static_cast<std::size_t>(k)], c[static_cast<std::size_t>((k + 1) % 3)]),
                          std::max(c[static_cast<std::size_t>(k)], c[static_cast<std::size_t>((k + 1) % 3)])});
        }
    }
    return (2.0 - static_cast<double>(vertices.size()) + static_cast<double>(edges.size()) - static_cast<double>(faces)) / 2;
}

// The area of the mesh.
inline double meshArea(const Mesh& mesh) {
    double area = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3d a = widened(mesh.vertices[mesh.indices[t]]), b = widened(mesh.vertices[mesh.indices[t + 1]]),
                    c = widened(mesh.vertices[mesh.indices[t + 2]]);
        area += length(cross(b - a, c - a)) / 2;
    }
    return area;
}

// The float and the vector of three floats at a byte offset of a binary STL file.
inline float fileFloatAt(const std::vector<char>& bytes, std::size_t offset) {
    float value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

inline Vec3d fileVectorAt(const std::vector<char>& bytes, std::size_t offset) {
    return {fileFloatAt(bytes, offset), fileFloatAt(bytes, offset + 4), fileFloatAt(bytes, offset + 8)};
}

// The file holds the mesh as binary STL: its size, header and count, every facet wound
// counter-clockwise about the normal written with it, and read back, the mesh's own triangles in
// its order, their corners bit for bit, each turned over (the mesh winds them clockwise seen from
// outside, a facet counter-clockwise).
inline void expectSoundSTL(const std::filesystem::path& path, const Mesh& mesh) {
    // Read whole by its size: a character at a time through a stream iterator took a tenth of this
    // program's time in the sanitizer build.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)));
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::size_t triangles = mesh.indices.size() / 3;
    ASSERT_EQ(bytes.size(), 84 + 50 * triangles);
    EXPECT_EQ(std::string(bytes.data(), 36), "Binary STL exported from Zintrel CAD");
    EXPECT_TRUE(std::all_of(bytes.begin() + 36, bytes.begin() + 80, [](char b) { return b == 0; }));
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(count, triangles);
    std::size_t clockwise = 0, unlike = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t at = 84 + 50 * t;
        const Vec3d n = fileVectorAt(bytes, at), p = fileVectorAt(bytes, at + 12),
                    q = fileVectorAt(bytes, at + 24), r = fileVectorAt(bytes, at + 36);
        if (dot(cross(q - p, r - p), n) < 0) ++clockwise;
        const std::array<Vec3d, 3> facet{p, q, r};
        const std::array<Vec3d, 3> turned{widened(mesh.vertices[mesh.indices[3 * t]]),
                                          widened(mesh.vertices[mesh.indices[3 * t + 2]]),
                                          widened(mesh.vertices[mesh.indices[3 * t + 1]])};
        const auto same = [](Vec3d a, Vec3d b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        bool found = false;
        for (std::size_t k = 0; k < 3 && !found; ++k)
            found = same(facet[0], turned[k]) && same(facet[1], turned[(k + 1) % 3]) && same(facet[2], turned[(k + 2) % 3]);
        if (!found) ++unlike;
    }
    EXPECT_EQ(clockwise, 0u);
    EXPECT_EQ(unlike, 0u) << "facets that are not their triangle of the mesh";
}

// admesh, reading the file as any STL consumer would, finds nothing to mend: every facet connected,
// none degenerate, removed, added or turned over, no edge to fix or running backwards, and one part
// for each piece of the solid.
inline void expectAdmeshFindsNothingToFix(const std::filesystem::path& path, std::size_t parts = 1) {
    const std::string report = admeshReport(path);
    ASSERT_NE(report.find("Results produced by ADMesh"), std::string::npos) << "admesh did not run:\n"
                                                                            << report;
    EXPECT_EQ(admeshValue(report, "Number of parts"), static_cast<double>(parts)) << report;
    for (const char* label : {"Total disconnected facets", "Degenerate facets", "Edges fixed", "Facets removed",
                              "Facets added", "Facets reversed", "Backwards edges"})
        EXPECT_EQ(admeshValue(report, label), 0) << label << "\n" << report;
}

// How far rounding a mesh's corners to single precision can move the points measured on it.
inline double singlePrecisionSlack(const Mesh& mesh) {
    double largest = 0;
    for (const Vec3f& v : mesh.vertices) largest = std::max({largest, std::abs(double(v.x)), std::abs(double(v.y)), std::abs(double(v.z))});
    return largest * std::ldexp(1.0, -22);
}

// ∬ κ dA of the surface over the box [lo, hi] of its parameters (κ its curvature's magnitude), by
// the middles of a 16 × 16 grid: how much of it bends, for an estimate of the triangles it needs.
inline double bentArea(const NURBSSurface& surface, Vec2d lo, Vec2d hi) {
    constexpr int n = 16;
    const double cell = (hi.x - lo.x) * (hi.y - lo.y) / (n * n);
    double area = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = lo.x + (hi.x - lo.x) * (i + 0.5) / n, v = lo.y + (hi.y - lo.y) * (j + 0.5) / n;
            const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(u, v);
            area += surface.curvatureMagnitude(u, v) * length(cross(d.du, d.dv)) * cell;
        }
    return area;
}

// A face's need, from its geometry alone: each coedge takes the chords its edge needs for half the
// tolerance (by the chordal rule for its length and largest bending, at least a chord per sixth of
// a turn it makes), the region about as many triangles as boundary points and two per hole, and a
// curved face as many triangles as fit in its area, a triangle being at most 2.6 e / κ in area
// where it bends by κ (a chord of its circumcircle then strays e). Area and bending come from a
// grid over the box of the face's (u, v) curves, which holds the face.
class FaceNeed {
public:
    FaceNeed(const BRepSnapshot& snapshot, const FaceID& faceID) {
        const Face face = snapshot.face(faceID);
        std::vector<LoopID> loops{face.outerLoop};
        loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
        holes_ = static_cast<double>(face.holeLoops.size());
        Vec2d lo{1e300, 1e300}, hi{-1e300, -1e300};
        for (const LoopID& loopID : loops)
            for (const CoedgeID& coedgeID : snapshot.loop(loopID).coedges) {
                const Coedge coedge = snapshot.coedge(coedgeID);
                const NURBSCurve curve = snapshot.curveGeometry(coedge.edge);
                const ClosedRange range = curve.parameterRange();
                double bending = 0, turn = 0;
                Vec3d previous{0, 0, 0};
                for (int i = 0; i <= 64; ++i) {
                    const std::vector<Vec3d> d = curve.derivatives(range.lower + (range.upper - range.lower) * i / 64, 2);
                    const double speed = length(d[1]);
                    if (!(speed > 1e-12)) continue;
                    bending = std::max(bending, length(cross(d[1], d[2])) / (speed * speed * speed));
                    const Vec3d tangent = d[1] / speed;
                    if (i > 0 && length(previous) > 0) turn += std::acos(std::clamp(dot(previous, tangent), -1.0, 1.0));
                    previous = tangent;
                }
                edges_.push_back({curve.estimateArcLength(std::nullopt, std::nullopt, 64), bending, turn});
                for (const Vec2d p : snapshot.pcurve(coedge.pcurve).geometry.controlPoints()) {
                    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
                }
            }
        const NURBSSurface surface = snapshot.surfaceGeometry(faceID);
        // The sides of the box as curves on the surface too: a full turn's faces meet along circles
        // their loops leave out (a turned ring's flat faces are bounded by their seam alone).
        for (int side = 0; side < 4; ++side) {
            std::vector<Vec3d> p;
            for (int i = 0; i <= 64; ++i) {
                const double f = i / 64.0;
                const Vec2d uv = side == 0   ? Vec2d{lo.x + (hi.x - lo.x) * f, lo.y}
                                 : side == 1 ? Vec2d{lo.x + (hi.x - lo.x) * f, hi.y}
                                 : side == 2 ? Vec2d{lo.x, lo.y + (hi.y - lo.y) * f}
                                             : Vec2d{hi.x, lo.y + (hi.y - lo.y) * f};
                p.push_back(surface.point(uv.x, uv.y));
            }
            Edge edge{0, 0, 0};
            for (std::size_t i = 1; i < p.size(); ++i) edge.length += length(p[i] - p[i - 1]);
            for (std::size_t i = 1; i + 1 < p.size(); ++i) {
                // The circle through three neighbouring points: κ = 2 sin(angle at the middle) / chord.
                const Vec3d a = p[i] - p[i - 1], b = p[i + 1] - p[i];
                const double la = length(a), lb = length(b), chord = length(p[i + 1] - p[i - 1]);
                if (!(la > 1e-12 && lb > 1e-12 && chord > 1e-12)) continue;
                const double turn = std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0));
                edge.turn += turn;
                edge.bending = std::max(edge.bending, 2 * std::sin(turn) / chord);
            }
            if (edge.length > 0) edges_.push_back(edge);
        }
        bentArea_ = bentArea(surface, lo, hi);
    }

    double triangles(double e) const {
        double count = 2 * holes_ + bentArea_ / (2.6 * e);
        for (const Edge& edge : edges_) {
            const double chords =
                edge.bending > 1e-10 ? std::ceil(edge.length / std::sqrt(8 * (e / 2) / edge.bending)) : 1;
            count += std::max({chords, 2.0, std::ceil(edge.turn / (std::numbers::pi / 3))});
        }
        return count;
    }

private:
    struct Edge {
        double length, bending, turn;
    };
    std::vector<Edge> edges_;
    double holes_ = 0;
    double bentArea_ = 0;  // ∬ κ dA over the face's box
};

inline std::vector<std::pair<FaceID, FaceNeed>> faceNeeds(const BRepSnapshot& snapshot) {
    std::vector<std::pair<FaceID, FaceNeed>> needs;
    for (const auto& entry : snapshot.faces())
        needs.emplace_back(entry.key(), FaceNeed(snapshot, entry.key()));
    return needs;
}

// At most this many times a face's need (the faces of the tests take up to 2.3 times it: a sphere's
// and a thick torus's triangles near their poles and inner side are smaller than their bending asks).
constexpr double faceBudget = 4;

// Each face meshed as the tessellation meshes it takes at most faceBudget times its need.
inline void expectFacesWithinTheirNeed(const BRepSnapshot& snapshot, const std::vector<std::pair<FaceID, FaceNeed>>& needs,
                                       const Triangulation::Options& options) {
    const Triangulation::EdgeDiscretization edges = Triangulation::discretizeEdges(snapshot, options);
    const Triangulation::SeamDiscretization seams = Triangulation::discretizeSeams(snapshot, options);
    int64_t index = 0;
    for (const auto& [faceID, need] : needs) {
        const Triangulation::FaceTriangulationResult result =
            Triangulation::triangulateFaceToResult(faceID, index++, snapshot, options, edges, seams, CancellationToken());
        const double triangles = static_cast<double>(result.indices.size() / 3);
        const double estimate = need.triangles(options.maxError());
        EXPECT_LE(triangles, faceBudget * estimate) << "face " << index - 1 << ": " << triangles << " triangles, "
                                                    << triangles / estimate << " times the estimate " << estimate;
    }
}

// Triangles with two corners at one point: admesh removes them as degenerate.
inline std::size_t collapsedTriangles(const Mesh& mesh) {
    std::size_t collapsed = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3f a = mesh.vertices[mesh.indices[t]], b = mesh.vertices[mesh.indices[t + 1]],
                    c = mesh.vertices[mesh.indices[t + 2]];
        const auto same = [](Vec3f p, Vec3f q) { return p.x == q.x && p.y == q.y && p.z == q.z; };
        if (same(a, b) || same(b, c) || same(c, a)) ++collapsed;
    }
    return collapsed;
}

// What a solid's mesh must be at every quality: closed (faces meeting exactly), no triangle
// collapsed or turned against its face, none passing through another, its volume within the chordal bound of the exact volume,
// every triangle within the setting of the exact surfaces (the solid's faces', with those given for
// faces whose surface the B-rep names no analytic form of), and its binary STL sound and left
// untouched by admesh, one part for each piece of the solid.
// `crossingsUpTo`: the most triangles the check for triangles passing through each other is run on
// (pairs whose boxes overlap are tried, and the thousands of slivers across a large flat cap all
// overlap one another: minutes under the sanitizers for a 5 m part at the finest setting).
inline void expectFaithfulMesh(const BRepDocument& store, const Mesh& mesh, const Triangulation::Options& options,
                               double volume, std::vector<AnalyticSurface> surfaces, const std::filesystem::path& stl,
                               std::size_t crossingsUpTo = std::numeric_limits<std::size_t>::max()) {
    for (const std::string& problem : manifoldProblems(mesh, 0)) ADD_FAILURE() << problem;
    EXPECT_EQ(collapsedTriangles(mesh), 0u);
    EXPECT_EQ(foldedTriangles(mesh), 0u);
    if (mesh.indices.size() / 3 <= crossingsUpTo) {
        EXPECT_EQ(meshcheck::crossingTrianglePairs(mesh), 0u);
    }
    const double e = options.maxError();
    EXPECT_NEAR(enclosedVolume(mesh), volume, meshArea(mesh) * e + volume * 1e-6);
    const BRepSnapshot snapshot = store.snapshot();
    const std::vector<AnalyticSurface> exact = exactSurfaces(snapshot);
    surfaces.insert(surfaces.end(), exact.begin(), exact.end());
    EXPECT_LE(meshDeviation(mesh, surfaces), e + singlePrecisionSlack(mesh));
    STLExporter::exportBinary(mesh, stl);
    expectSoundSTL(stl, mesh);
    expectAdmeshFindsNothingToFix(stl, solidPieces(snapshot));
}

// The export dialog's settings at its quality slider's position (0 to 100; it opens at 67).
inline Triangulation::Options exportSlider(double slider) {
    return Triangulation::Options(0.1 * std::pow(0.01, slider / 100), 4, 1e-6, 0, false, 1.0, 4, 5);
}

// The segments of a sketch drawing the boundary and its holes.
inline std::vector<DOdi::ProfileSegment> sketchSegments(const DOdi::Profile& boundary,
                                                       const std::vector<DOdi::Profile>& holes) {
    std::vector<DOdi::ProfileSegment> segments = boundary.segments;
    for (const DOdi::Profile& hole : holes)
        segments.insert(segments.end(), hole.segments.begin(), hole.segments.end());
    return segments;
}

// A part of one sketch on the plane and one extrude of its chosen boundary with holes.
inline DOdi::PartV1_0 extrudedPart(const DOdi::SketchPlane& plane, const DOdi::Profile& boundary,
                                   const std::vector<DOdi::Profile>& holes, double height,
                                   Angle draft = Angle::zero()) {
    const UUID sketchId = UUID::random();
    const std::vector<DOdi::ProfileSegment> segments = sketchSegments(boundary, holes);
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(sketchId, "Sketch", plane, segments, {}, {}, {}));
    const DOdi::Extrude extrude(UUID::random(), "Extrude", sketchId, height, draft, DOdi::BooleanOperation::none);
    part.cache.setProfile(extrude.id(), {boundary}, holes);
    part.features.emplace_back(extrude);
    return part;
}

// A part of one sketch and one revolve of its chosen boundary with holes about the axis.
inline DOdi::PartV1_0 revolvedPart(const DOdi::SketchPlane& plane, const DOdi::Profile& boundary,
                                   const Axis& axis, Angle angle, const std::vector<DOdi::Profile>& holes = {}) {
    const UUID sketchId = UUID::random();
    const std::vector<DOdi::ProfileSegment> segments = sketchSegments(boundary, holes);
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(sketchId, "Sketch", plane, segments, {}, {}, {}));
    const DOdi::Revolve revolve(UUID::random(), "Revolve", sketchId, axis, angle,
                                DOdi::BooleanOperation::none);
    part.cache.setProfile(revolve.id(), {boundary}, holes);
    part.features.emplace_back(revolve);
    return part;
}

// The 40 × 20 plate of thickness 10 with holes of radius 2.5 near its corners.
inline DOdi::PartV1_0 platePart() {
    return extrudedPart(DOdi::SketchPlane::xy, DOdi::Profile::rectangle({20, 10}, 40, 20),
                        {DOdi::Profile::circle({6, 6}, 2.5), DOdi::Profile::circle({34, 6}, 2.5),
                         DOdi::Profile::circle({34, 14}, 2.5), DOdi::Profile::circle({6, 14}, 2.5)},
                        10);
}

}  // namespace zintrel::tessellationtest
