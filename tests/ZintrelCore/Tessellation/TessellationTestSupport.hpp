// Checks of tessellated solids as a reader of the exported file would make them (the mesh checks of
// Support/MeshChecks.hpp, the deviation from the exact surfaces of Support/MeshDeviation.hpp, and
// admesh's report on the STL file). Also the parts of the tests: the primitives and plates with
// holes, extruded or revolved from sketches on the XY and XZ planes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Mesh/Mesh.hpp"
#include "ZintrelCore/Support/MeshChecks.hpp"
#include "ZintrelCore/Support/MeshDeviation.hpp"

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
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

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

// A part of one sketch on the plane and one extrude of its chosen boundary with holes.
inline DOdi::PartV1_0 extrudedPart(const DOdi::SketchPlane& plane, const DOdi::Profile& boundary,
                                   const std::vector<DOdi::Profile>& holes, double height,
                                   Angle draft = Angle::zero()) {
    const UUID sketchId = UUID::random();
    std::vector<DOdi::ProfileSegment> segments = boundary.segments;
    for (const DOdi::Profile& hole : holes)
        segments.insert(segments.end(), hole.segments.begin(), hole.segments.end());
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(sketchId, "Sketch", plane, segments, {}, {}, {}));
    const DOdi::Extrude extrude(UUID::random(), "Extrude", sketchId, height, draft, DOdi::BooleanOperation::none);
    part.cache.setProfile(extrude.id(), {boundary}, holes);
    part.features.emplace_back(extrude);
    return part;
}

// A part of one sketch and one revolve of its chosen boundary about the axis.
inline DOdi::PartV1_0 revolvedPart(const DOdi::SketchPlane& plane, const DOdi::Profile& boundary,
                                   const Axis& axis, Angle angle) {
    const UUID sketchId = UUID::random();
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs,
                        DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(sketchId, "Sketch", plane, boundary.segments, {}, {}, {}));
    const DOdi::Revolve revolve(UUID::random(), "Revolve", sketchId, axis, angle,
                                DOdi::BooleanOperation::none);
    part.cache.setProfile(revolve.id(), {boundary}, {});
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
