#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/internal/STLAssembly.hpp"

namespace zintrel {
namespace {

float floatAt(const Bytes& bytes, std::size_t offset) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t(bytes[offset + i]) << (8 * i);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Vec3f vectorAt(const Bytes& bytes, std::size_t offset) {
    return {floatAt(bytes, offset), floatAt(bytes, offset + 4), floatAt(bytes, offset + 8)};
}

Mesh triangle(Vec3f firstNormal, Vec3f r = {0, 1, 0}) {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, r};
    mesh.normals = {firstNormal, {9, 9, 9}, {8, 8, 8}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

TEST(STLExporterTest, LayoutCountAndWinding) {
    const Bytes empty = STLExporter::binaryBytes(Mesh{});
    ASSERT_EQ(empty.size(), 84u);
    EXPECT_EQ(std::string(empty.begin(), empty.begin() + 36), "Binary STL exported from Zintrel CAD");
    EXPECT_TRUE(std::all_of(empty.begin() + 36, empty.end(), [](std::uint8_t b) { return b == 0; }));

    Mesh seven = triangle({0, 0, 1});
    seven.indices = {0, 1, 2, 2, 1, 0, 1};
    const Bytes two = STLExporter::binaryBytes(seven);
    ASSERT_EQ(two.size(), 184u);
    EXPECT_EQ(two[80], 2);
    EXPECT_EQ(two[132], 0);
    EXPECT_EQ(two[133], 0);

    // The mesh winds (0,0,0), (1,0,0), (0,1,0) clockwise seen from outside, so outside is −z: the
    // facet runs the other way round with the normal −z, whatever the vertex normals say (they used
    // to decide the order, so a triangle whose first normal disagreed with the others was written
    // inside out).
    struct Case {
        Vec3f firstNormal;
        Vec3f r;
        Vec3f normal, second, third;
    };
    const std::vector<Case> cases = {
        {{0, 0, -1}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, {0, -1, 0}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 0, -1}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},  // no area: no normal
    };
    for (const Case& c : cases) {
        const Bytes bytes = STLExporter::binaryBytes(triangle(c.firstNormal, c.r));
        EXPECT_EQ(vectorAt(bytes, 84), c.normal);
        EXPECT_EQ(vectorAt(bytes, 96), (Vec3f{0, 0, 0}));
        EXPECT_EQ(vectorAt(bytes, 108), c.second);
        EXPECT_EQ(vectorAt(bytes, 120), c.third);
    }
}

// Triangles over the whole range of single precision, with the quantity that says how far rounding
// in the cross product can turn the normal of each: a needle or a sliver has a cross product much
// smaller than the product of its edges.
struct RandomTriangles {
    Mesh mesh;
    std::vector<bool> noArea;  // per triangle: its corners lie exactly on one line
};

Vec3f roundedToFloat(double x, double y, double z) { return {float(x), float(y), float(z)}; }

RandomTriangles randomTriangles(std::size_t count) {
    std::mt19937_64 rng{20261216};
    const auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
    const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    const auto direction = [&] {
        const double x = uniform(-1, 1), y = uniform(-1, 1), z = uniform(-1, 1);
        return std::array<double, 3>{x, y, z};
    };
    RandomTriangles table;
    for (std::size_t t = 0; t < count; ++t) {
        // How far from the origin the triangle lies, from 2^-149 (the smallest subnormal) to 2^110,
        // and its size, from 2^8 times that down to 2^-30 times it (the corners' last bits).
        const double place = std::ldexp(1.0, integer(-149, 110)), size = std::ldexp(place, integer(-30, 8));
        const auto base = direction(), e = direction(), g = direction();
        std::array<double, 3> p{}, q{}, r{};
        bool noArea = false;
        switch (t % 6) {
            case 0:  // any triangle
            case 1:
                for (int i = 0; i < 3; ++i) {
                    p[i] = place * base[i];
                    q[i] = p[i] + size * e[i];
                    r[i] = p[i] + size * g[i];
                }
                break;
            case 2: {  // a sliver: the third corner barely off the first edge
                const double along = uniform(-2, 2), off = std::ldexp(1.0, -integer(8, 45));
                for (int i = 0; i < 3; ++i) {
                    p[i] = place * base[i];
                    q[i] = p[i] + size * e[i];
                    r[i] = p[i] + size * (along * e[i] + off * g[i]);
                }
                break;
            }
            case 3: {  // a needle: one edge far shorter than the others
                const double shortSide = std::ldexp(size, -integer(8, 45));
                for (int i = 0; i < 3; ++i) {
                    p[i] = place * base[i];
                    q[i] = p[i] + size * e[i];
                    r[i] = p[i] + shortSide * g[i];
                }
                break;
            }
            case 4: {  // in a plane of two axes: the exact normal is an axis
                const int axis = integer(0, 2);
                for (int i = 0; i < 3; ++i) {
                    p[i] = place * base[i];
                    q[i] = i == axis ? p[i] : p[i] + size * e[i];
                    r[i] = i == axis ? p[i] : p[i] + size * g[i];
                }
                break;
            }
            default: {  // no area: small whole numbers times a power of two, every step exact
                const double unit = std::ldexp(1.0, integer(-120, 100));
                const int steps = integer(-3, 3);  // 0 repeats the first corner
                const int start[3] = {integer(-50, 50), integer(-50, 50), integer(-50, 50)};
                const int step[3] = {integer(-9, 9), integer(-9, 9), integer(-9, 9)};
                for (int i = 0; i < 3; ++i) {
                    p[i] = unit * start[i];
                    q[i] = unit * (start[i] + step[i]);
                    r[i] = unit * (start[i] + steps * step[i]);
                }
                noArea = true;
                break;
            }
        }
        // Corners are kept once each, in a shuffled list, so that indices jump about as in a mesh.
        const std::uint32_t first = std::uint32_t(table.mesh.vertices.size());
        table.mesh.vertices.push_back(roundedToFloat(p[0], p[1], p[2]));
        table.mesh.vertices.push_back(roundedToFloat(q[0], q[1], q[2]));
        table.mesh.vertices.push_back(roundedToFloat(r[0], r[1], r[2]));
        // The mesh winds clockwise seen from outside: the facet (p, q, r) is the triangle (p, r, q).
        table.mesh.indices.insert(table.mesh.indices.end(), {first, first + 2, first + 1});
        table.noArea.push_back(noArea);
    }
    std::vector<std::uint32_t> place(table.mesh.vertices.size());
    for (std::uint32_t i = 0; i < place.size(); ++i) place[i] = i;
    std::shuffle(place.begin(), place.end(), rng);
    std::vector<Vec3f> shuffled(place.size());
    for (std::size_t i = 0; i < place.size(); ++i) shuffled[place[i]] = table.mesh.vertices[i];
    table.mesh.vertices = std::move(shuffled);
    for (std::uint32_t& index : table.mesh.indices) index = place[index];
    table.mesh.normals.assign(table.mesh.vertices.size(), Vec3f{0, 0, 1});
    return table;
}

// The file as its layout says, built plainly, with zeros where the normals go.
Bytes plainlyAssembled(const Mesh& mesh) {
    Bytes bytes;
    const std::string_view header = "Binary STL exported from Zintrel CAD";
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.resize(80, 0);
    const std::size_t triangles = mesh.indices.size() / 3;
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(triangles >> (8 * i)));
    const auto append = [&](float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(bits >> (8 * i)));
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        bytes.resize(bytes.size() + 12, 0);
        for (const std::size_t corner : {0, 2, 1})
            for (const float value : {mesh.vertices[mesh.indices[3 * t + corner]].x,
                                      mesh.vertices[mesh.indices[3 * t + corner]].y,
                                      mesh.vertices[mesh.indices[3 * t + corner]].z})
                append(value);
        bytes.push_back(0);
        bytes.push_back(0);
    }
    return bytes;
}

// The facets' normals, checked against the unit normal of the facet's corners worked out in long
// double: within two float ulps of a unit component, plus what rounding in a double-precision cross
// product can do to a facet whose cross product is much shorter than its edges' product (a needle
// or a sliver); of unit length; zero exactly for a facet of no area. Everything else in the file is
// byte for byte the plain layout.
TEST(STLExporterTest, NormalsAreUnitAndTrueOverTheWholeFloatRange) {
    const RandomTriangles table = randomTriangles(100'003);  // not a whole number of pairs or blocks
    const Bytes bytes = STLExporter::binaryBytes(table.mesh);
    Bytes withoutNormals = bytes;
    const std::size_t triangles = table.noArea.size();
    for (std::size_t t = 0; t < triangles; ++t) std::fill_n(withoutNormals.begin() + 84 + 50 * t, 12, 0);
    EXPECT_TRUE(withoutNormals == plainlyAssembled(table.mesh));

    using Exact = long double;
    std::size_t checked = 0, wellConditioned = 0, failures = 0;
    for (std::size_t t = 0; t < triangles && failures < 10; ++t) {
        const Vec3f p = table.mesh.vertices[table.mesh.indices[3 * t]];
        const Vec3f q = table.mesh.vertices[table.mesh.indices[3 * t + 2]];
        const Vec3f r = table.mesh.vertices[table.mesh.indices[3 * t + 1]];
        const Exact ex = Exact(q.x) - p.x, ey = Exact(q.y) - p.y, ez = Exact(q.z) - p.z;
        const Exact fx = Exact(r.x) - p.x, fy = Exact(r.y) - p.y, fz = Exact(r.z) - p.z;
        const Exact cx = ey * fz - ez * fy, cy = ez * fx - ex * fz, cz = ex * fy - ey * fx;
        const Exact length = std::sqrt(cx * cx + cy * cy + cz * cz);
        const Exact edges = std::sqrt(ex * ex + ey * ey + ez * ez) * std::sqrt(fx * fx + fy * fy + fz * fz);
        const Vec3f n = vectorAt(bytes, 84 + 50 * t);
        const Exact written = std::sqrt(Exact(n.x) * n.x + Exact(n.y) * n.y + Exact(n.z) * n.z);
        ++checked;
        if (table.noArea[t]) {
            if (n != Vec3f(0, 0, 0)) ++failures, ADD_FAILURE() << "triangle " << t << ": a facet of no area has a normal";
            continue;
        }
        // The double cross product's components are off by at most a few units of 2^-53 times the
        // edges' product; turned into an angle that is that much over the cross product's length.
        const Exact turn = length > 0 ? 0x1p-48L * edges / length : 1;
        if (turn >= 0.5L) {  // the direction is lost in rounding: a unit normal or none
            if (n != Vec3f(0, 0, 0) && std::fabs(written - 1) > 0x1p-22L)
                ++failures, ADD_FAILURE() << "triangle " << t << ": normal of length " << double(written);
            continue;
        }
        ++wellConditioned;
        const Exact bound = 0x1p-23L + turn;
        const Exact error = std::max({std::fabs(n.x - cx / length), std::fabs(n.y - cy / length), std::fabs(n.z - cz / length)});
        if (error > bound || std::fabs(written - 1) > 0x1p-22L)
            ++failures, ADD_FAILURE() << "triangle " << t << ": normal " << n.x << " " << n.y << " " << n.z << " is "
                                      << double(error) << " from the exact one (bound " << double(bound)
                                      << "), length " << double(written);
    }
    EXPECT_EQ(checked, triangles);
    EXPECT_GT(wellConditioned, triangles / 2);
}

// A facet's bytes are its own: written alone, in any place of a larger mesh, or into a file, they
// are the same; and a triangle wound the other way gives the facet with its last two corners
// swapped and its normal exactly negated (the cross product changes sign and nothing else).
TEST(STLExporterTest, FacetsDoNotDependOnTheirPlaceOrOnTheirNeighbours) {
    const Mesh mesh = randomTriangles(1'001).mesh;
    const Bytes bytes = STLExporter::binaryBytes(mesh);
    const std::size_t triangles = mesh.indices.size() / 3;
    const auto facet = [](const Bytes& file, std::size_t t) {
        return Bytes(file.begin() + 84 + 50 * t, file.begin() + 84 + 50 * (t + 1));
    };

    Mesh shifted = mesh;  // every triangle one place earlier, the first one last
    std::rotate(shifted.indices.begin(), shifted.indices.begin() + 3, shifted.indices.end());
    const Bytes shiftedBytes = STLExporter::binaryBytes(shifted);
    Mesh reversed = mesh;
    for (std::size_t t = 0; t < triangles; ++t) std::swap(reversed.indices[3 * t + 1], reversed.indices[3 * t + 2]);
    const Bytes reversedBytes = STLExporter::binaryBytes(reversed);
    for (std::size_t t = 0; t < triangles; ++t) {
        ASSERT_EQ(facet(shiftedBytes, (t + triangles - 1) % triangles), facet(bytes, t)) << "triangle " << t;
        EXPECT_EQ(vectorAt(reversedBytes, 84 + 50 * t), -vectorAt(bytes, 84 + 50 * t)) << "triangle " << t;
        EXPECT_EQ(vectorAt(reversedBytes, 84 + 50 * t + 12), vectorAt(bytes, 84 + 50 * t + 12));
        EXPECT_EQ(vectorAt(reversedBytes, 84 + 50 * t + 24), vectorAt(bytes, 84 + 50 * t + 36));
        EXPECT_EQ(vectorAt(reversedBytes, 84 + 50 * t + 36), vectorAt(bytes, 84 + 50 * t + 24));
    }
    for (std::size_t t = 0; t < triangles; t += 37) {
        Mesh alone = mesh;
        alone.indices.assign(mesh.indices.begin() + 3 * t, mesh.indices.begin() + 3 * t + 3);
        EXPECT_EQ(facet(STLExporter::binaryBytes(alone), 0), facet(bytes, t)) << "triangle " << t;
    }

    const auto path = std::filesystem::temp_directory_path() / ("zintrel-stl-facets-" + std::to_string(::getpid()) + ".stl");
    STLExporter::exportBinary(mesh, path);
    std::ifstream file(path, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    EXPECT_TRUE(written == bytes);
}

// The writer makes facets several at a time with the vector instructions the processor has, and
// one at a time around them (the last facet, a group that uses the last vertex or an index it
// must check); every way gives the bytes of the plain one, for meshes of every length up to a few
// groups and for random triangles over the whole float range, wherever the last vertex is used.
TEST(STLExporterTest, EveryVectorPathGivesThePlainBytes) {
    using STLExporter::detail::Vectors;
    const std::vector<Vectors> paths = STLExporter::detail::availableVectors();
    std::vector<Mesh> meshes;
    const RandomTriangles table = randomTriangles(10'007);
    for (std::size_t triangles = 0; triangles <= 13; ++triangles) {
        Mesh mesh = table.mesh;
        mesh.indices.resize(3 * triangles);
        meshes.push_back(mesh);
    }
    meshes.push_back(table.mesh);
    const auto last = std::uint32_t(table.mesh.vertices.size() - 1);
    for (const std::size_t corner : {0, 1, 2, 3, 8, 13, 3 * 1000 + 1, 3 * 10'006 + 2}) {  // the last vertex used
        Mesh mesh = table.mesh;
        mesh.indices[corner] = last;
        meshes.push_back(mesh);
    }
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const Bytes plain = STLExporter::detail::binaryBytes(meshes[m], Vectors::none);
        for (const Vectors path : paths)
            EXPECT_TRUE(STLExporter::detail::binaryBytes(meshes[m], path) == plain) << "mesh " << m << ", path " << int(path);
        EXPECT_TRUE(STLExporter::binaryBytes(meshes[m]) == plain) << "mesh " << m;
    }
}

// An index past the vertices is refused wherever it stands: in the first, a middle or the last
// facet, at any corner, just past the list or far beyond it (the top bit set), on every path.
TEST(STLExporterTest, AnIndexPastTheVerticesIsRefusedWhereverItStands) {
    using STLExporter::detail::Vectors;
    const Mesh good = randomTriangles(23).mesh;
    const auto path = std::filesystem::temp_directory_path() / ("zintrel-stl-index-" + std::to_string(::getpid()) + ".stl");
    const auto past = std::uint32_t(good.vertices.size());
    for (const std::size_t triangle : {0, 5, 10, 21, 22})
        for (const std::size_t corner : {0, 1, 2})
            for (const std::uint32_t index : {past, past + 1, 0x7fff'ffffu, 0x8000'0000u, 0xffff'ffffu}) {
                Mesh bad = good;
                bad.indices[3 * triangle + corner] = index;
                const ExportError::Case refused = ExportError::InvalidMesh{"Index out of range"};
                for (const Vectors vectors : STLExporter::detail::availableVectors())
                    EXPECT_EQ(errortest::thrownCase<ExportError>([&] { STLExporter::detail::binaryBytes(bad, vectors); }), refused)
                        << "triangle " << triangle << ", corner " << corner << ", index " << index << ", path " << int(vectors);
                EXPECT_EQ(errortest::thrownCase<ExportError>([&] { STLExporter::exportBinary(bad, path); }), refused);
                EXPECT_FALSE(std::filesystem::exists(path));
            }
}

TEST(STLExporterTest, IndicesOutsideTheListsAreRefusedBeforeWriting) {
    const auto path = std::filesystem::temp_directory_path() / ("zintrel-stl-" + std::to_string(::getpid()) + ".stl");
    std::vector<Mesh> bad(3, triangle({0, 0, 1}));
    bad[0].indices = {0, 1, 3};      // past the vertices
    bad[1].normals.resize(1);
    bad[1].indices = {1, 0, 2};      // first index past the normals
    bad[2].vertices.clear();         // every index past the vertices
    for (const Mesh& mesh : bad) {
        EXPECT_EQ(errortest::thrownCase<ExportError>([&] { STLExporter::exportBinary(mesh, path); }),
                  ExportError::Case(ExportError::InvalidMesh{"Index out of range"}));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    STLExporter::exportBinary(triangle({0, 0, 1}), path);
    EXPECT_EQ(std::filesystem::file_size(path), 134u);
    std::filesystem::remove(path);

    try {
        STLExporter::exportBinary(triangle({0, 0, 1}), "/nonexistent-folder/x.stl");
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const ExportError& error) {
        EXPECT_EQ(error.description(), "Failed to write file: No such file or directory");
    }
    EXPECT_EQ(ExportError(ExportError::InvalidMesh{"m"}).description(), "Invalid mesh: m");
    EXPECT_EQ(ExportError(ExportError::UnsupportedFormat{ExportFormat::stl}).description(),
              "Unsupported export format: STL");
    EXPECT_EQ(ExportError(ExportError::EmptyMesh{}).description(), "Cannot export an empty mesh");
}

}  // namespace
}  // namespace zintrel
