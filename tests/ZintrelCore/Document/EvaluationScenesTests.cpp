// Parts evaluated as a user meets them: the built-in test documents with the volumes their features
// give in closed form, evaluation that repeats exactly, cached geometry that survives a save and is
// recognised by its hash, hints that invert points on the faces they describe, and damaged parts
// that end in typed errors.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

constexpr double pi = std::numbers::pi;

std::vector<double> bodyVolumes(const EvaluatedPart& result) {
    std::vector<double> volumes;
    for (const ShapeID& body : result.bodies) volumes.push_back(solidtest::signedVolume(*result.store, body));
    return volumes;
}

void expectValidClosed(const EvaluatedPart& result) {
    for (const BRepValidationError& finding : result.store->validate()) ADD_FAILURE() << finding.description();
    EXPECT_EQ(result.store->coedgeCount(), 2 * result.store->edgeCount());
    EXPECT_EQ(result.store->shapeCount(), static_cast<std::int64_t>(result.bodies.size()));
}

struct SceneCase {
    std::string name;
    std::function<PartV1_0()> make;
    // The volumes of the bodies that a check names, by position in the body list (all when empty).
    std::vector<std::pair<std::size_t, double>> volumes;
    std::size_t bodies;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class EvaluationScenes : public ::testing::TestWithParam<SceneCase> {};

TEST_P(EvaluationScenes, BodiesAreValidClosedAndOfTheirVolume) {
    const SceneCase& c = GetParam();
    const EvaluatedPart result = evaluate(c.make());
    expectValidClosed(result);
    ASSERT_EQ(result.bodies.size(), c.bodies);
    const auto volumes = bodyVolumes(result);
    for (const auto& [index, volume] : c.volumes) {
        SCOPED_TRACE(index);
        // Exact solids integrate to rounding; after booleans the cut faces' pcurves are fitted.
        EXPECT_NEAR(volumes.at(index), volume, 1e-4 * volume);
    }
}

// The Test Scene's bodies: the seven primitives, then the six boolean pairs (each base body with its
// tool cut away), the holed ring among the primitives.
std::vector<std::pair<std::size_t, double>> testSceneVolumes(std::size_t count = 13) {
    std::vector<std::pair<std::size_t, double>> volumes{{0, 1000},           {1, 250 * pi},         {2, 523.598776},           {3, 219.324542},
            {4, 261.799388},     {5, 433.012702},       {6, 150.045528},           {7, 887.5},
            {8, 875},            {9, 750},              {10, 906.934639},          {11, 1000 - 31.25 * pi},
            {12, 1000 - 62.5 * pi}};
    volumes.resize(count);
    return volumes;
}

PartV1_0 cell(int row, int col) { return testBooleanSceneCellDocument(row, col); }

// The Boolean Test Scene, cell by cell: a base body (row 0 a cube 10, row 1 a cylinder r5 h10,
// row 2 a sphere r5, row 3 a cone r5 h10 standing on its base) less a tool (column 0 a 5 × 5 box
// through it, 1 a cylinder r2.5 through it, 2 a cylinder of length 14 tilted about the body's
// centre, r1 at 30° in row 0 and r2 at 45° below, whose ends stay inside the cylinder and the
// cone, 3 a sphere r4 two to the side of the centre, 4 a cylinder r2.5 drafted 5° outwards from
// below, whose bottom stays inside the sphere). Each volume is the body's less the part common to
// both, in closed form where one exists; where none does, the common part was integrated apart
// from the kernel to better than 1e-7: as one integral over the height of the closed-form area
// common to both cross-sections (cells 13, 20, 30, 33), or over the tool's cross-section of the
// length of its axis-parallel chord inside the body (cells 12, 32).
constexpr double tanDraft = 0.087488663525924;  // tan 5°

// The cylinder r2.5 drafted 5° between distances d0 and d1 from its base: ∫ π r(d)² with
// r(d) = 2.5 (1 + d tan 5°).
double draftedCylinder(double d0, double d1) {
    const auto cube = [](double d) { return std::pow(1 + tanDraft * d, 3); };
    return pi * 6.25 * (cube(d1) - cube(d0)) / (3 * tanDraft);
}

// The sphere r5 less the drafted cylinder from z = −4 to 4: the tool's wall meets the sphere at the
// height z where 6.25 (c + k z)² = 25 − z² (c = 1 + 4k), below which the tool's section is the
// smaller one.
double sphereLessDraftedCylinder() {
    const double k = tanDraft;
    const double c = 1 + 4 * k;
    const double a2 = 6.25 * k * k + 1, a1 = 12.5 * k * c, a0 = 6.25 * c * c - 25;
    const double z = (-a1 + std::sqrt(a1 * a1 - 4 * a2 * a0)) / (2 * a2);
    const double cap = pi * ((25 * 4 - 64.0 / 3) - (25 * z - z * z * z / 3));
    return 500 * pi / 3 - (draftedCylinder(0, z + 4) + cap);
}

// The cone r5 h10 less the drafted cylinder from z = −1: the sections are equal where
// 5 − z/2 = 2.5 (1 + k (z + 1)); above, the cone's is the smaller one.
double coneLessDraftedCylinder() {
    const double k = tanDraft;
    const double z = (5 - 2.5 * (1 + k)) / (0.5 + 2.5 * k);
    const double tip = pi * std::pow(5 - z / 2, 3) * 2 / 3;  // ∫ π (5 − h/2)² dh from z to 10
    return 250 * pi / 3 - (draftedCylinder(1, z + 1) + tip);
}

// The lens common to spheres of radii R and r whose centres lie d apart.
double lens(double R, double r, double d) {
    return pi * std::pow(R + r - d, 2) * (d * d + 2 * d * r - 3 * r * r + 2 * d * R + 6 * r * R - 3 * R * R) / (12 * d);
}

struct CellCase {
    int row;
    int col;
    double volume;
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << "cell " << c.row << c.col; }

std::vector<CellCase> booleanSceneCells() {
    return {
        {0, 0, 750},
        {0, 1, 1000 - 62.5 * pi},
        {0, 2, 1000 - 20 * pi / std::sqrt(3.0)},  // the tilted cylinder's section across z is an ellipse
        {0, 3, 1000 - 245 * pi / 3},              // the sphere less its cap of height 1 beyond x = 5
        {0, 4, 1000 - draftedCylinder(1, 11)},
        {1, 0, 250 * pi - 250},
        {1, 1, 187.5 * pi},
        {1, 2, 630.97627403},    // integrated
        {1, 3, 536.4143620716},  // integrated
        {1, 4, 250 * pi - draftedCylinder(1, 11)},
        {2, 0, 295.8573138435},                      // integrated
        {2, 1, 4 * pi / 3 * std::pow(18.75, 1.5)},  // the napkin ring of a hole r2.5
        {2, 2, 4 * pi / 3 * std::pow(21.0, 1.5)},   // ... of a hole r2
        {2, 3, 500 * pi / 3 - lens(5, 4, 2)},
        {2, 4, sphereLessDraftedCylinder()},
        {3, 0, 107.4488523572},  // integrated
        {3, 1, 125 * pi / 3},
        {3, 2, 171.48220484},    // integrated
        {3, 3, 152.6213042808},  // integrated
        {3, 4, coneLessDraftedCylinder()},
    };
}

// Traced and marched cuts are fitted to a hundred-thousandth of their size.
constexpr double cellVolumeTolerance = 1e-5;

class BooleanSceneCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(BooleanSceneCells, BodyIsValidClosedAndOfItsVolume) {
    const CellCase& c = GetParam();
    const EvaluatedPart result = evaluate(cell(c.row, c.col));
    expectValidClosed(result);
    ASSERT_EQ(result.bodies.size(), 1u);
    EXPECT_NEAR(bodyVolumes(result).at(0), c.volume, cellVolumeTolerance * c.volume);
}

INSTANTIATE_TEST_SUITE_P(TestDocuments, BooleanSceneCells, ::testing::ValuesIn(booleanSceneCells()),
                         [](const ::testing::TestParamInfo<CellCase>& param) {
                             return "Cell" + std::to_string(param.param.row) + std::to_string(param.param.col);
                         });

// The whole scene at once: every tool meets only its own cell's body.
TEST(EvaluationScenes, BooleanTestSceneGivesEveryCellsBody) {
    const EvaluatedPart result = evaluate(testBooleanSceneDocument());
    expectValidClosed(result);
    const std::vector<CellCase> cells = booleanSceneCells();
    ASSERT_EQ(result.bodies.size(), cells.size());
    const auto volumes = bodyVolumes(result);
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_NEAR(volumes[i], cells[i].volume, cellVolumeTolerance * cells[i].volume) << "cell " << i;
}

// The Test Scene's first seven pairs: the primitives and the holed ring, no boolean operation.
PartV1_0 testScenePrimitives() {
    PartV1_0 part = testSceneDocument();
    part.features.erase(part.features.begin() + 14, part.features.end());
    return part;
}

INSTANTIATE_TEST_SUITE_P(
    TestDocuments, EvaluationScenes,
    ::testing::Values(
        SceneCase{"SimpleBoolTest", testSimpleBoolDocument, {{0, 218.75 * pi}}, 1},
        SceneCase{"TestScene", testSceneDocument, testSceneVolumes(), 13},
        SceneCase{"TestScenePrimitives", testScenePrimitives, testSceneVolumes(7), 7}),
    [](const auto& tested) { return tested.param.name; });

TEST(Evaluation, EvaluatingTwiceGivesTheSameTopologyInOrder) {
    const PartV1_0 part = cell(0, 1);
    const auto first = evaluate(part);
    const auto second = evaluate(part);
    EXPECT_EQ(first.store->faceCount(), second.store->faceCount());
    EXPECT_EQ(first.store->edgeCount(), second.store->edgeCount());
    EXPECT_EQ(first.store->vertexCount(), second.store->vertexCount());
    const auto kinds = [](const BRepDocument& store) {
        std::vector<std::string> result;
        for (const FaceID& face : store.allFaceIDs()) {
            const auto& hint = store.surface(store.face(face).surface).geometryHint;
            result.push_back(hint ? std::string(SurfaceGeometry::caseNames[hint->value().index()]) : "none");
        }
        return result;
    };
    EXPECT_EQ(kinds(*first.store), kinds(*second.store));
    EXPECT_NEAR(bodyVolumes(first).at(0), bodyVolumes(second).at(0), 1e-12);
}

TEST(Evaluation, CachedGeometrySurvivesASaveAndIsRecognisedByItsHash) {
    PartV1_0 part = cell(0, 1);
    const auto result = evaluate(part);
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.indices = {0, 1, 2};
    part.cache.storeGeometry(std::make_shared<BRepSnapshot>(result.store->snapshot()),
                             std::make_shared<Mesh>(mesh), part.computeFeatureHash());

    const DocumentV1_0 document{newDocumentMetadata("Cell"), part};
    const Bytes payload = PayloadEncoder().encode(document);
    const auto read = std::get<PartV1_0>(PayloadDecoder().decode<DocumentV1_0>(payload).content);
    ASSERT_TRUE(read.cache.cachedBRep && read.cache.cachedMesh);
    EXPECT_EQ(*read.cache.cachedMesh, mesh);
    EXPECT_TRUE(read.cache.holdsGeometryFor(read.computeFeatureHash()));
    const BRepDocument cached(*read.cache.cachedBRep, 1e-9);
    EXPECT_NEAR(solidtest::signedVolume(cached, result.bodies[0]), bodyVolumes(evaluate(read)).at(0), 1e-12);

    PartV1_0 edited = read;
    edited.features[3].extrude()->height = 13;
    EXPECT_FALSE(edited.cache.holdsGeometryFor(edited.computeFeatureHash()));
    edited.features[3].extrude()->height = std::nan("");
    EXPECT_FALSE(edited.computeFeatureHash().has_value());
    EXPECT_FALSE(edited.cache.holdsGeometryFor(edited.computeFeatureHash()));
}

// A rectangle drawn clockwise with a filleted corner around a triangle hole drawn counterclockwise:
// both loops are reversed for the extrusion, and every side face's hint must still name the
// surface's own parameters of its points.
TEST(Evaluation, SideFaceHintsInvertPointsToTheirOwnParameters) {
    using Seg = ProfileSegment;
    PartV1_0 part = Primitives::cube(1);
    Profile boundary;
    boundary.segments = {Seg::line({0, 0}, {0, 6}), Seg::line({0, 6}, {8, 6}),
                         Seg::fillet({8, 6}, {10, 4}, 2, ArcDirection::clockwise), Seg::line({10, 4}, {10, 0}),
                         Seg::line({10, 0}, {0, 0})};
    Profile hole;
    hole.segments = {Seg::line({3, 2}, {6, 2}), Seg::line({6, 2}, {4, 4}), Seg::line({4, 4}, {3, 2})};
    part.cache.featureProfiles.begin()->second = {{boundary}, {hole}, false};
    const auto result = evaluate(part);
    expectValidClosed(result);
    EXPECT_NEAR(bodyVolumes(result).at(0), (60 - (4 - pi) - 3) * 1.0, 1e-9);

    int lineFaces = 0;
    int arcFaces = 0;
    for (const FaceID& id : result.store->allFaceIDs()) {
        const Surface surface = result.store->surface(result.store->face(id).surface);
        ASSERT_TRUE(surface.geometryHint.has_value());
        const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&surface.geometryHint->value());
        if (extruded == nullptr) continue;
        (extruded->profile.line() ? lineFaces : arcFaces) += 1;
        const ClosedRange u = surface.geometry.parameterRangeU();
        const ClosedRange v = surface.geometry.parameterRangeV();
        for (const double fu : {0.1, 0.5, 0.9}) {
            for (const double fv : {0.2, 0.7}) {
                const Vec2d uv{u.lower + fu * (u.upper - u.lower), v.lower + fv * (v.upper - v.lower)};
                const auto inverted =
                    invertPointAnalytical(surface.geometry, surface.geometry.point(uv.x, uv.y), surface.geometryHint, 1e-9);
                ASSERT_TRUE(inverted.has_value());
                EXPECT_NEAR(inverted->x, uv.x, 1e-9);
                EXPECT_NEAR(inverted->y, uv.y, 1e-9);
            }
        }
    }
    EXPECT_EQ(lineFaces, 7);
    EXPECT_EQ(arcFaces, 1);
}

// Parts damaged on disk or by a faulty editor: each evaluation ends in a typed error or in finite,
// valid bodies, never in a crash, hang or non-finite body.
TEST(Evaluation, DamagedPartsEndInTypedErrorsOrFiniteBodies) {
    struct Case {
        const char* name;
        std::function<void(PartV1_0&)> damage;
    };
    const auto entry = [](PartV1_0& part) -> DocCache::CachedFeatureProfile& {
        return part.cache.featureProfiles.begin()->second;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"NaN height", [](PartV1_0& part) { part.features[1].extrude()->height = std::nan(""); }},
        {"infinite height", [&](PartV1_0& part) { part.features[1].extrude()->height = inf; }},
        {"NaN draft", [&](PartV1_0& part) { part.features[1].extrude()->draftAngle = Angle::rad(nan); }},
        {"NaN corner", [&](PartV1_0& part) { entry(part).boundaryProfiles[0].segments[1] =
                                                 ProfileSegment::line({nan, 5}, {-5, -5}); }},
        {"infinite corner", [&](PartV1_0& part) { entry(part).boundaryProfiles[0].segments[1] =
                                                      ProfileSegment::line({-inf, 5}, {-5, -5}); }},
        {"negative circle radius", [&](PartV1_0& part) { entry(part).boundaryProfiles = {Profile::circle({0, 0}, -5)}; }},
        {"NaN circle radius", [&](PartV1_0& part) { entry(part).boundaryProfiles = {Profile::circle({0, 0}, nan)}; }},
        {"negative arc radius",
         [&](PartV1_0& part) {
             Profile slot;
             slot.segments = {ProfileSegment::line({0, 0}, {4, 0}),
                              ProfileSegment::arc({4, 0}, {4, 2}, -1, ArcDirection::counterclockwise),
                              ProfileSegment::line({4, 2}, {0, 2}), ProfileSegment::line({0, 2}, {0, 0})};
             entry(part).boundaryProfiles = {slot};
         }},
        {"source indices out of range",
         [&](PartV1_0& part) {
             entry(part).boundaryProfiles[0].sourceSegmentIndices = std::vector<std::int64_t>{-5, 99, INT64_MAX};
             entry(part).isStale = true;
             part.cache.regenerateStaleProfiles(part.features);
         }},
        {"duplicate feature ids",
         [&](PartV1_0& part) {
             part.features.push_back(part.features[0]);
             part.features.push_back(part.features[1]);
         }},
        {"NaN sketch plane", [&](PartV1_0& part) { part.features[0].sketch()->plane.normal = {nan, 0, 1}; }},
        {"zero sketch normal", [&](PartV1_0& part) { part.features[0].sketch()->plane.normal = {0, 0, 0}; }},
        {"NaN revolve axis",
         [&](PartV1_0& part) {
             part = Primitives::torus(4, 1);
             part.features[1].revolve()->axis.direction = {nan, 0, 1};
         }},
        {"NaN revolve angle",
         [&](PartV1_0& part) {
             part = Primitives::torus(4, 1);
             part.features[1].revolve()->angle = Angle::rad(nan);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartV1_0 part = Primitives::cube(10);
        c.damage(part);
        try {
            const auto result = evaluate(part);
            expectValidClosed(result);
            for (const double volume : bodyVolumes(result)) EXPECT_TRUE(std::isfinite(volume));
            for (const VertexID& id : result.store->allVertexIDs()) {
                const Vec3d p = result.store->vertex(id).position;
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            }
        } catch (const EvaluationError&) {
        }
    }
}

}  // namespace
}  // namespace zintrel::DOdi
