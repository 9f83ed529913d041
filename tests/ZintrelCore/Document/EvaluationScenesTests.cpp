// Parts evaluated as a user meets them: the built-in test documents with the volumes their features
// give in closed form, evaluation that repeats exactly, cached geometry that survives a save and is
// recognised by its hash, hints that invert points on the faces they describe, and damaged parts
// that end in typed errors.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../Support/SolidTestSupport.hpp"
#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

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
    // Set while the boolean operations cannot yet make this case; the reason is reported as a skip.
    const char* booleanGap = nullptr;
};

void PrintTo(const SceneCase& c, std::ostream* os) { *os << c.name; }

class EvaluationScenes : public ::testing::TestWithParam<SceneCase> {};

TEST_P(EvaluationScenes, BodiesAreValidClosedAndOfTheirVolume) {
    const SceneCase& c = GetParam();
    if (c.booleanGap != nullptr) GTEST_SKIP() << "boolean operations cannot make this part yet: " << c.booleanGap;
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
        SceneCase{"TestScenePrimitives", testScenePrimitives, testSceneVolumes(7), 7},
        SceneCase{"Cell00", [] { return cell(0, 0); }, {{0, 750}}, 1},
        SceneCase{"Cell01", [] { return cell(0, 1); }, {{0, 1000 - 62.5 * pi}}, 1},
        SceneCase{"Cell11", [] { return cell(1, 1); }, {{0, 187.5 * pi}}, 1},
        SceneCase{"Cell21", [] { return cell(2, 1); }, {{0, 340.087381}}, 1},
        SceneCase{"Cell31", [] { return cell(3, 1); }, {{0, 130.899694}}, 1}),
    [](const auto& info) { return info.param.name; });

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
