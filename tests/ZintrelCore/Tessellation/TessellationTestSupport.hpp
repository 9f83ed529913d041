// Checks of tessellated solids as a reader of the exported file would make them: vertices welded,
// every edge of a triangle with area used exactly twice and in opposite directions, the enclosed
// volume, and admesh's report on the STL file. Also the parts of the tests: the primitives and plates
// with holes, extruded or revolved from sketches on the XY and XZ planes.
#pragma once

#include <gtest/gtest.h>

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

namespace zintrel::tessellationtest {

inline Vec3d widened(Vec3f v) { return {v.x, v.y, v.z}; }

struct TripleHash {
    template <class T>
    std::size_t operator()(const std::array<T, 3>& a) const noexcept {
        std::size_t h = 0;
        for (const T& x : a) h = h * 1000003u ^ std::hash<T>()(x);
        return h;
    }
};
struct PairHash {
    std::size_t operator()(const std::pair<int64_t, int64_t>& p) const noexcept {
        return std::hash<int64_t>()(p.first) * 1000003u ^ std::hash<int64_t>()(p.second);
    }
};

// Vertex ids after merging positions closer than the tolerance (a grid of cells of that size, each
// position compared with the ones already in its own and neighbouring cells); a tolerance of 0
// merges only equal coordinates.
inline std::vector<int64_t> weldedIds(const Mesh& mesh, double tolerance) {
    if (tolerance <= 0) {
        std::unordered_map<std::array<float, 3>, int64_t, TripleHash> exact;
        std::vector<int64_t> ids(mesh.vertices.size());
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            const Vec3f v = mesh.vertices[i];
            ids[i] = exact.emplace(std::array<float, 3>{v.x, v.y, v.z}, static_cast<int64_t>(exact.size())).first->second;
        }
        return ids;
    }
    std::unordered_map<std::array<int64_t, 3>, std::vector<int64_t>, TripleHash> cells;
    std::vector<Vec3d> representatives;
    std::vector<int64_t> ids(mesh.vertices.size());
    const auto cellOf = [tolerance](Vec3d p) {
        return std::array<int64_t, 3>{static_cast<int64_t>(std::floor(p.x / tolerance)),
                                      static_cast<int64_t>(std::floor(p.y / tolerance)),
                                      static_cast<int64_t>(std::floor(p.z / tolerance))};
    };
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Vec3d p = widened(mesh.vertices[i]);
        const auto cell = cellOf(p);
        int64_t found = -1;
        for (int64_t dx = -1; dx <= 1 && found < 0; ++dx)
            for (int64_t dy = -1; dy <= 1 && found < 0; ++dy)
                for (int64_t dz = -1; dz <= 1 && found < 0; ++dz) {
                    const auto near = cells.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
                    if (near == cells.end()) continue;
                    for (const int64_t id : near->second)
                        if (length(representatives[static_cast<std::size_t>(id)] - p) < tolerance) found = id;
                }
        if (found < 0) {
            found = static_cast<int64_t>(representatives.size());
            representatives.push_back(p);
            cells[cell].push_back(found);
        }
        ids[i] = found;
    }
    return ids;
}

inline double diagonal(const Mesh& mesh) {
    Vec3d lo(1e300), hi(-1e300);
    for (const Vec3f& v : mesh.vertices) {
        lo = {std::min(lo.x, double(v.x)), std::min(lo.y, double(v.y)), std::min(lo.z, double(v.z))};
        hi = {std::max(hi.x, double(v.x)), std::max(hi.y, double(v.y)), std::max(hi.z, double(v.z))};
    }
    return length(hi - lo);
}

// Problems of the welded mesh as a closed, consistently oriented 2-manifold: a directed edge of a
// triangle with area that is used more than once or has no opposite use. Empty when sound.
inline std::vector<std::string> manifoldProblems(const Mesh& mesh, double weldTolerance) {
    const std::vector<int64_t> ids = weldedIds(mesh, weldTolerance);
    std::unordered_map<std::pair<int64_t, int64_t>, int, PairHash> uses;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const int64_t a = ids[mesh.indices[t]], b = ids[mesh.indices[t + 1]], c = ids[mesh.indices[t + 2]];
        if (a == b || b == c || c == a) continue;
        ++uses[{a, b}];
        ++uses[{b, c}];
        ++uses[{c, a}];
    }
    std::vector<std::string> problems;
    for (const auto& [edge, count] : uses) {
        const auto opposite = uses.find({edge.second, edge.first});
        if (count != 1 || opposite == uses.end() || opposite->second != 1)
            problems.push_back("edge " + std::to_string(edge.first) + "-" + std::to_string(edge.second) + " used " +
                               std::to_string(count) + " times, opposite " +
                               std::to_string(opposite == uses.end() ? 0 : opposite->second));
        if (problems.size() > 10) break;
    }
    return problems;
}

// The volume the triangles enclose, wound clockwise seen from outside as the tessellation winds them.
inline double enclosedVolume(const Mesh& mesh) {
    double sixTimes = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Vec3d p = widened(mesh.vertices[mesh.indices[t]]);
        const Vec3d q = widened(mesh.vertices[mesh.indices[t + 1]]);
        const Vec3d r = widened(mesh.vertices[mesh.indices[t + 2]]);
        sixTimes -= dot(p, cross(q, r));
    }
    return sixTimes / 6;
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
        std::string pattern = (std::filesystem::temp_directory_path() / "zintrel-tessellation-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A part of one sketch on the plane and one extrude of its chosen boundary with holes.
inline DOdi::PartV1_0 extrudedPart(const DOdi::SketchPlane& plane, const DOdi::Profile& boundary,
                                   const std::vector<DOdi::Profile>& holes, double height) {
    const UUID sketchId = UUID::random();
    std::vector<DOdi::ProfileSegment> segments = boundary.segments;
    for (const DOdi::Profile& hole : holes) segments.insert(segments.end(), hole.segments.begin(), hole.segments.end());
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(sketchId, "Sketch", plane, segments, {}, {}, {}));
    const DOdi::Extrude extrude(UUID::random(), "Extrude", sketchId, height, Angle::zero(), DOdi::BooleanOperation::none);
    part.cache.setProfile(extrude.id(), {boundary}, holes);
    part.features.emplace_back(extrude);
    return part;
}

// A part of one sketch and one revolve of its chosen boundary about the axis.
inline DOdi::PartV1_0 revolvedPart(const DOdi::SketchPlane& plane, const DOdi::Profile& boundary, const Axis& axis,
                                   Angle angle) {
    const UUID sketchId = UUID::random();
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{});
    part.features.emplace_back(DOdi::Sketch(sketchId, "Sketch", plane, boundary.segments, {}, {}, {}));
    const DOdi::Revolve revolve(UUID::random(), "Revolve", sketchId, axis, angle, DOdi::BooleanOperation::none);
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
