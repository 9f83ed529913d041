// Parts evaluated into solids: closed valid bodies of the right volume, and the failures with their
// exact texts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::DOdi::evaluationtests {
namespace {

// Evaluates parts into solids and measures what comes out, then checks that evaluation errors
// survive JSON. The parts come from primitives, where feature 0 is a sketch and feature 1 the
// solid made from it, and a test edits its own copy. The outline of a solid is taken from the
// part's cache under the solid's id, not from the sketch, so a test that adds a solid must also
// add a cache entry. Resulting bodies are looked up in result.store, which is why volumes and
// counts are read through that store.
constexpr double pi = std::numbers::pi;
using solidtest::signedVolume;

struct VolumeCase {
    const char* name;
    PartV1_0 part;
    double volume;
};

TEST(Evaluation, PrimitivesHaveTheirClosedFormVolumes) {
    // The pyramid is a straight prism on an equilateral triangle: side 10 gives an area of
    // 43.30127, and height 10 gives 433.0127, with no division by three. The torus is 2 * pi^2 * 4
    // * (5/3)^2 = 219.3245.
    const VolumeCase cases[] = {
        {"cube 10", Primitives::cube(10), 1000},
        {"cylinder 5/10", Primitives::cylinder(5, 10), 250 * pi},
        {"pyramid 10/10", Primitives::pyramid(10, 10), 433.012702},
        {"sphere 5", Primitives::sphere(5), 523.598776},
        {"torus 4 and 5/3", Primitives::torus(4, 5.0 / 3), 219.324542},
        {"cone 5/10", Primitives::cone(5, 10), 261.799388},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EvaluatedPart result = evaluate(c.part);
        // Fatal, because bodies[0] is read below.
        ASSERT_EQ(result.bodies.size(), 1u);
        // Valid and closed: every edge used twice.
        for (const BRepValidationError& finding : result.store->validate()) ADD_FAILURE() << finding.description();
        EXPECT_EQ(result.store->coedgeCount(), 2 * result.store->edgeCount());
        // The tolerance is relative, one part in a million: 0.001 for the cube of 1000.
        EXPECT_NEAR(signedVolume(*result.store, result.bodies[0]), c.volume, 1e-6 * c.volume);
    }
}

TEST(Evaluation, EvaluatingTwiceGivesTheSameVolume) {
    const PartV1_0 part = Primitives::torus(4, 5.0 / 3);
    const auto first = evaluate(part);
    const auto second = evaluate(part);
    // Doubles near 219 lie about 2.8e-14 apart, so this absolute tolerance leaves room for some 35
    // steps of rounding and no more.
    EXPECT_NEAR(signedVolume(*first.store, first.bodies[0]), signedVolume(*second.store, second.bodies[0]), 1e-12);
}

// Swaps the feature list but keeps the cache, so the cube's cached profile is still there when its
// extrude is gone.
PartV1_0 withFeatures(PartV1_0 part, std::vector<Feature> features) {
    part.features = std::move(features);
    return part;
}

TEST(Evaluation, FailuresCarryTheirTexts) {
    const PartV1_0 cube = Primitives::cube(10);
    // The whole text, or its start where the rest is the builder's own reason.
    const auto expectError = [](const PartV1_0& part, EvaluationError::Kind kind, const std::string& text,
                                bool startOnly = false) {
        // Caught by hand because both the kind and the text are compared. An exception of another
        // type escapes and fails the test.
        try {
            evaluate(part);
            ADD_FAILURE() << "evaluated";
        } catch (const EvaluationError& error) {
            EXPECT_EQ(error.kind(), kind);
            // substr stops at the end of a shorter description, so that case compares unequal
            // instead of throwing.
            EXPECT_EQ(startOnly ? error.description().substr(0, text.size()) : error.description(), text);
        }
    };
    expectError(withFeatures(cube, {}), EvaluationError::Kind::noBodyFeatures,
                "Document has no body-producing features (extrude, revolve, etc.)");
    // Only the sketch: nothing makes a body.
    expectError(withFeatures(cube, {cube.features[0]}), EvaluationError::Kind::noBodyFeatures,
                "Document has no body-producing features (extrude, revolve, etc.)");

    const Sketch& sketch = *cube.features[0].sketch();
    PartV1_0 noEntry = cube;
    // The sketch still has its four lines, yet evaluation fails: the profile must come from the
    // cache.
    noEntry.cache.featureProfiles.clear();
    expectError(noEntry, EvaluationError::Kind::invalidSketch,
                "Invalid sketch " + sketch.id().uuidString() +
                    ": No profile resolved for sketch \u2014 select a region first");

    PartV1_0 unknown = cube;
    const UUID other = *UUID::fromString("00000000-0000-0000-0000-00000000ABCD");
    // The cache entry is keyed by the extrude's id and stays valid, so the missing sketch is the
    // one thing wrong here.
    unknown.features[1].extrude()->sketchId = other;
    expectError(unknown, EvaluationError::Kind::sketchNotFound, "Sketch not found: 00000000-0000-0000-0000-00000000ABCD");

    PartV1_0 revolveAxis = Primitives::sphere(5);
    // The direction is not exactly zero: a length of 1e-10 already counts as zero length.
    revolveAxis.features[1].revolve()->axis.direction = {0, 0, 1e-10};
    expectError(revolveAxis, EvaluationError::Kind::revolveFailed,
                "Revolve \"" + revolveAxis.features[1].name() +
                    "\" failed: The axis of revolution is invalid or has zero length.");

    // A draft that closes the profile before the height is the extrusion's refusal.
    PartV1_0 drafted = cube;
    // At 60 degrees the walls move in by 1.73 per unit of height. The half width of 5 is used up
    // at a height of about 2.9, well before 10.
    drafted.features[1].extrude()->draftAngle = Angle::deg(-60);
    expectError(drafted, EvaluationError::Kind::extrudeFailed,
                "Extrude \"" + drafted.features[1].name() + "\" failed: ", true);

    PartV1_0 stale = cube;
    // A stale mark on the profile does not stop evaluation; the cached outline is still used.
    stale.cache.featureProfiles.begin()->second.isStale = true;
    EXPECT_EQ(evaluate(stale).bodies.size(), 1u);
}

TEST(Evaluation, JoinedBodiesStayTwoShapes) {
    PartV1_0 part = Primitives::cube(10);
    Extrude second = *part.features[1].extrude();
    // A new id is needed because the cache is keyed by it; keeping the first extrude's id would
    // make both share one entry.
    second = Extrude(*UUID::fromString("00000000-0000-0000-0000-0000000000EE"), "Second", second.sketchId, 5,
                     Angle::zero(), BooleanOperation::join);
    // The right side of an assignment is evaluated first, so begin() finds the cube's entry before
    // operator[] inserts the new one.
    part.cache.featureProfiles[second.id()] = part.cache.featureProfiles.begin()->second;
    part.features.push_back(second);
    const auto result = evaluate(part);
    ASSERT_EQ(result.bodies.size(), 2u);
    // Both extrudes start from the same 10 by 10 sketch and overlap, but join does not merge them:
    // 10 * 10 * 10 and 10 * 10 * 5 are reported separately.
    EXPECT_NEAR(signedVolume(*result.store, result.bodies[0]), 1000, 1e-6);
    EXPECT_NEAR(signedVolume(*result.store, result.bodies[1]), 500, 1e-6);
}

TEST(Evaluation, TwoBoundariesWithAHoleInTheSecond) {
    PartV1_0 part = Primitives::cube(10);
    const UUID extrudeId = part.features[1].id();
    auto& entry = part.cache.featureProfiles[extrudeId];
    entry.boundaryProfiles = {Profile::rectangle({-20, 0}, 4, 4), Profile::rectangle({20, 0}, 10, 10)};
    // Holes are not paired with boundaries by index: hole 0 lies inside boundary 1, which spans x
    // from 15 to 25, and is cut from that one.
    entry.holeProfiles = {Profile::circle({20, 0}, 2)};
    const auto result = evaluate(part);
    ASSERT_EQ(result.bodies.size(), 2u);
    EXPECT_NEAR(signedVolume(*result.store, result.bodies[0]), 160, 1e-6 * 160);
    // Bodies follow the order of the boundaries. The hole of radius 2 through height 10 removes 40
    // * pi, leaving about 874.3.
    EXPECT_NEAR(signedVolume(*result.store, result.bodies[1]), 1000 - 40 * pi, 1e-6 * 1000);
}

}  // namespace
}  // namespace zintrel::DOdi::evaluationtests

namespace zintrel::DOdi::evaluationtests {
namespace {

TEST(EvaluationErrorCoding, EveryCaseReadsBackEqual) {
    const UUID sketchId = doctest::fixedId(7);
    const EvaluationError errors[] = {
        EvaluationError::sketchNotFound(sketchId),
        EvaluationError::invalidSketch(sketchId, SketchError::noProfile()),
        EvaluationError::invalidSketch(sketchId, SketchError::invalidHole(2, ProfileError::notClosed(0.5))),
        EvaluationError::profileConversionFailed("Cube 1", "r"),
        EvaluationError::extrudeFailed("Cube 1", "r"),
        EvaluationError::revolveFailed("Sphere 1", "r"),
        EvaluationError::booleanFailed("Cut", "Subtract failed for shape 0: x"),
        EvaluationError::noBodyFeatures(),
    };
    for (const auto& error : errors) {
        const std::string json = doctest::toJSON(error);
        SCOPED_TRACE(json);
        EXPECT_EQ(doctest::fromJSON<EvaluationError>(json), error);
        // Compares the text too, so a nested sketch or profile error must come back with its
        // details.
        EXPECT_EQ(doctest::fromJSON<EvaluationError>(json).description(), error.description());
    }
    EXPECT_EQ(doctest::toJSON(EvaluationError::extrudeFailed("A", "b")),
              R"({"extrudeFailed":{"featureName":"A","reason":"b"}})");
    // A case without values still writes an empty object under its name.
    EXPECT_EQ(doctest::toJSON(EvaluationError::noBodyFeatures()), R"({"noBodyFeatures":{}})");
    // Exactly one case name is accepted: two names are refused, and so is none.
    EXPECT_THROW(doctest::fromJSON<EvaluationError>(R"({"noBodyFeatures":{},"extrudeFailed":{}})"), DecodingError);
    EXPECT_THROW(doctest::fromJSON<EvaluationError>(R"({})"), DecodingError);
}

}  // namespace
}  // namespace zintrel::DOdi::evaluationtests

namespace zintrel::DOdi::evaluationtests {
namespace {

TEST(EvaluationBooleans, AMissedToolAndASwallowedBody) {
    // A tool that misses keeps the body's shape and removes the tool from the store.
    PartV1_0 part = Primitives::cube(10);
    Extrude cut(doctest::fixedId(0xEE), "Cut", part.features[1].extrude()->sketchId, 5, Angle::zero(),
                BooleanOperation::subtract);
    // One boundary, no holes, not stale. The tool sits around x = 100 while the cube ends at x =
    // 5.
    part.cache.featureProfiles[cut.id()] = {{Profile::rectangle({100, 0}, 2, 2)}, {}, false};
    part.features.push_back(cut);
    const auto first = evaluate(Primitives::cube(10));
    const auto missed = evaluate(part);
    ASSERT_EQ(missed.bodies.size(), 1u);
    EXPECT_EQ(missed.store->shapeCount(), 1);
    EXPECT_NEAR(solidtest::signedVolume(*missed.store, missed.bodies[0]), 1000, 1e-6);
    EXPECT_EQ(missed.store->faceCount(), first.store->faceCount());

    // A tool swallowing the whole body leaves nothing: no body features remain.
    part.cache.featureProfiles[cut.id()] = {{Profile::rectangle({0, 0}, 40, 40)}, {}, false};
    // push_back stored a copy, so the height is changed on the part's feature and not on cut. The
    // tool is now 40 by 40 by 30 around a cube of 10.
    part.features.back().extrude()->height = 30;
    try {
        evaluate(part);
        ADD_FAILURE();
    } catch (const EvaluationError& error) {
        // The same kind reports a part that never had a solid and one whose solids were all cut
        // away.
        EXPECT_EQ(error.kind(), EvaluationError::Kind::noBodyFeatures);
    }
}

}  // namespace
}  // namespace zintrel::DOdi::evaluationtests
