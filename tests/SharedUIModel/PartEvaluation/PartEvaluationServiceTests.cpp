// The window's part evaluation: one evaluation for as long as the features (and the profiles cached
// for them) stay the same, failures published with their error, and a changed part never served
// the mesh of what it was before.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel {
namespace {

using DOdi::PartV1_0;
using DOdi::Primitives;

PartV1_0 withHeight(PartV1_0 part, double height) {
    part.features[1].extrude()->height = height;
    return part;
}

// The mesh's extent along z: the extrusion's height.
float heightOf(const Mesh& mesh) {
    const auto [low, high] = std::minmax_element(mesh.vertices.begin(), mesh.vertices.end(),
                                                 [](const Vec3f& a, const Vec3f& b) { return a.z < b.z; });
    return high->z - low->z;
}

TEST(PartEvaluationService, EvaluatesAgainOnlyWhenWhatTheEvaluationReadsChanges) {
    struct Case {
        const char* name;
        std::function<void(PartV1_0&)> change;
        bool reused;
    };
    const Case cases[] = {
        {"the same part", [](PartV1_0&) {}, true},
        // The name is no input of the evaluation.
        {"renamed", [](PartV1_0& part) { part.name = "Renamed"; }, true},
        {"a taller extrude", [](PartV1_0& part) { part = withHeight(part, 20); }, false},
        // The hash covers the features only; the profiles they are cut from count too.
        {"profiles dropped", [](PartV1_0& part) { part.cache.featureProfiles.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PartEvaluationService service;
        PartV1_0 part = Primitives::cube(10);
        const std::shared_ptr<const PartEvaluation> first = service.evaluate(part);
        c.change(part);
        const std::shared_ptr<const PartEvaluation> second = service.evaluate(part);
        EXPECT_EQ(second == first, c.reused);
        EXPECT_EQ(service.latest(), second);
    }
}

TEST(PartEvaluationService, FeaturesWithoutAHashAreEvaluatedEveryTime) {
    PartEvaluationService service;
    const PartV1_0 part = withHeight(Primitives::cube(10), std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(part.computeFeatureHash());
    EXPECT_NE(service.evaluate(part), service.evaluate(part));
}

TEST(PartEvaluationService, PublishesTheErrorOfAFailingPart) {
    PartV1_0 noFeatures = Primitives::cube(10);
    noFeatures.features.clear();
    PartV1_0 noProfiles = Primitives::cube(10);
    noProfiles.cache.featureProfiles.clear();
    for (const PartV1_0& part : {noFeatures, noProfiles}) {
        PartEvaluationService service;
        const std::shared_ptr<const PartEvaluation> evaluation = service.evaluate(part);
        EXPECT_EQ(service.latest(), evaluation);
        EXPECT_FALSE(evaluation->store);
        EXPECT_FALSE(evaluation->snapshot);
        ASSERT_TRUE(evaluation->error);
        // The error as the evaluation threw it, and again to whoever asks for the mesh.
        try {
            std::rethrow_exception(evaluation->error);
        } catch (const DOdi::EvaluationError& error) {
            EXPECT_EQ(evaluation->errorText(), error.what());
        }
        EXPECT_THROW(service.evaluateWithMesh(part), DOdi::EvaluationError);
        // Mended, the part is served its solid, not the failure.
        const std::shared_ptr<const PartEvaluation> mended = service.evaluate(Primitives::cube(10));
        EXPECT_TRUE(mended->store && mended->snapshot && !mended->error);
        EXPECT_EQ(mended->errorText(), "");
    }
}

TEST(PartEvaluationService, AChangedPartIsNeverServedTheMeshOfWhatItWas) {
    PartEvaluationService service;
    const PartV1_0 low = Primitives::cube(10);
    const PartV1_0 high = withHeight(low, 20);
    const std::shared_ptr<const PartEvaluation> first = service.evaluateWithMesh(low);
    ASSERT_TRUE(first->mesh);
    EXPECT_FLOAT_EQ(heightOf(*first->mesh), 10);
    // Made once, and published: a plain read sees it.
    EXPECT_EQ(service.evaluateWithMesh(low)->mesh, first->mesh);
    EXPECT_EQ(service.evaluate(low), service.latest());
    EXPECT_EQ(service.latest()->mesh, first->mesh);
    for (const auto& [part, height] : {std::pair{high, 20.0f}, std::pair{low, 10.0f}}) {
        const std::shared_ptr<const PartEvaluation> plain = service.evaluate(part);
        EXPECT_FALSE(plain->mesh);
        const std::shared_ptr<const PartEvaluation> meshed = service.evaluateWithMesh(part);
        EXPECT_EQ(meshed->snapshot, plain->snapshot);
        EXPECT_FLOAT_EQ(heightOf(*meshed->mesh), height);
    }
}

}  // namespace
}  // namespace zintrel
